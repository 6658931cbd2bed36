// Where the screenshot modes keep their settings, and the --screenshot mode
// end to end on the offscreen platform. The latter ends with
// QCoreApplication::exit, after which no event loop of this process runs
// again: hence a program of its own, with that test last.
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/main_shots.h"
#include "ui/mainform.h"
#include "ui/scratch_settings.h"

class MainShotsTest : public QObject {
    Q_OBJECT
private slots:
    // The screenshot modes' settings: a file in the folder given, on every
    // system (on Windows QSettings would otherwise be the user's registry).
    void settingsAreAFileInTheFolderGiven()
    {
        static QTemporaryDir folder;  // the later test keeps writing there
        QVERIFY(folder.isValid());
        KeepSettingsIn(folder.path());
        QSettings settings;
        QCOMPARE(settings.format(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("out"), QStringLiteral("somewhere/"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY2(settings.fileName().startsWith(folder.path() + QLatin1Char('/')), qPrintable(settings.fileName()));
        QVERIFY(QFileInfo::exists(settings.fileName()));
        QCOMPARE(QSettings().value(QStringLiteral("out")).toString(), QStringLiteral("somewhere/"));
    }

    // With a picture it goes as far as the run's summary and quits by
    // itself: a question on the way would wait for a hand that never comes.
    void withAPictureEndsWithoutAQuestion()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TFakeDialogs dialogs;
        TForm1 form(dialogs);
        form.show();
        const QString shots = dir.filePath(QStringLiteral("shots"));
        TakeScreenshots(form, shots, TestData(QStringLiteral("bmp/osm-300x200-24bpp.bmp")));
        QEventLoop loop;
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(dialogs.Questions.join(QLatin1Char('\n')), QString());
        QCOMPARE(dialogs.ErrorMessages, QStringList());
        for (const char* name : {"main.png", "points.png", "picker-fit.png", "picker.png", "summary.png"}) {
            const QImage shot(QDir(shots).filePath(QLatin1String(name)));
            QVERIFY2(!shot.isNull(), name);
        }
    }
};

QTEST_MAIN(MainShotsTest)
#include "main_shots_test.moc"
