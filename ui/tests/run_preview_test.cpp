// "What the run will do": weighed in the background as the settings change,
// superseded and stopped as they change again or the window closes, and the
// question before a run that will leave places out.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/mainform.h"
#include "ui/run_preview.h"
#include "ui/trackbar.h"

namespace {

QString RealMap()
{
    return TestData(QStringLiteral("bluemarble-world-2700x1350.jpg"));
}

bool WaitForEstimate(TForm1& form)
{
    return QTest::qWaitFor([&] { return !form.Preview->Busy() && !form.Preview->Lines().isEmpty() &&
                                        form.Preview->Lines().size() > 1; },
                           120000);
}

}  // namespace

class RunPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }
    void ShowsShapeAndAllThreeCompressions();
    void CompressionChangeMovesTheMarkAndTheTooltip();
    void NewSettingsSupersedeTheWeighingInHand();
    void ClosingStopsTheWeighing();
    void RefusedSettingsAreSaid();
    void RunAsksBeforeLeavingPlacesOut_data();
    void RunAsksBeforeLeavingPlacesOut();
};

void RunPreviewTest::ShowsShapeAndAllThreeCompressions()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.ComboBox2->setCurrentText(QStringLiteral("256"));
    form.ComboBox3->setCurrentText(QStringLiteral("256"));
    form.Edit1->setText(RealMap());
    QVERIFY(WaitForEstimate(form));
    const QStringList lines = form.Preview->Lines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("2700 x 1350 pixels, 11 x 6 = 66 tiles of 256 x 256"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("> adaptive at quality 70: about ")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("  png: about ")), qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith(QStringLiteral("  jpeg at quality 70: about ")), qPrintable(lines[3]));
    QVERIFY2(lines[4].contains(QStringLiteral("of 66 tiles, spread over the map")), qPrintable(lines[4]));
    QVERIFY(form.Preview->isVisible() || !form.isVisible());
    QVERIFY(form.ComboBox4->toolTip().contains(QStringLiteral("For this picture, about:")));
}

void RunPreviewTest::CompressionChangeMovesTheMarkAndTheTooltip()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(RealMap());
    QVERIFY(WaitForEstimate(form));
    // The sample is kept: from here on only encoding, counted per tile.
    std::atomic<int> steps{0};
    form.Preview->SetStepHook([&] { ++steps; });
    QSignalSpy weighed(form.Preview, &TRunPreview::Weighed);
    form.ComboBox4->setCurrentIndex(2);  // JPEG
    QVERIFY(weighed.wait(120000));
    const QStringList lines = form.Preview->Lines();
    QVERIFY2(lines[3].startsWith(QStringLiteral("> jpeg")), qPrintable(lines[3]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("  adaptive")), qPrintable(lines[1]));
    // Three compressions of the kept tiles; no band of rows read again.
    const int tiles = lines[4].section(QLatin1Char(' '), 2, 2).toInt();
    QVERIFY(tiles > 0);
    QCOMPARE(steps.load(), 3 * tiles);
}

void RunPreviewTest::NewSettingsSupersedeTheWeighingInHand()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    std::atomic<bool> hold{true};
    std::atomic<int> steps{0};
    form.Preview->SetStepHook([&] {
        ++steps;
        while (hold)
            std::this_thread::yield();
    });
    form.Edit1->setText(RealMap());
    QVERIFY(QTest::qWaitFor([&] { return steps > 0; }, 60000));
    form.Preview->SetStepHook({});
    form.Edit5->setText(QStringLiteral("0,0,640,640"));
    QVERIFY(QTest::qWaitFor([&] { return form.Preview->Weighings() >= 2; }, 60000));
    hold = false;
    QVERIFY(WaitForEstimate(form));
    QVERIFY2(form.Preview->Lines()[0].startsWith(QStringLiteral("640 x 640 pixels (crop 0,0,640,640 of 2700 x 1350)")),
             qPrintable(form.Preview->Lines()[0]));
}

void RunPreviewTest::ClosingStopsTheWeighing()
{
    TFakeDialogs dialogs;
    auto form = std::make_unique<TForm1>(dialogs);
    std::atomic<bool> hold{true};
    std::atomic<int> steps{0};
    form->Preview->SetStepHook([&] {
        ++steps;
        while (hold)
            std::this_thread::yield();
    });
    form->Edit1->setText(TestData(QStringLiteral("osm-europe-z6-2048x1536.png")));
    QVERIFY(QTest::qWaitFor([&] { return steps > 0; }, 60000));
    QVERIFY(form->Preview->Busy());
    // What closing the window does first: the weighing ends at its next step.
    form->Preview->Stop();
    hold = false;
    form.reset();  // joins it; nothing arrives for the gone window
    QCOMPARE(steps.load(), 1);
    QCoreApplication::processEvents();

    // Closed while weighing freely: it ends, and the window goes.
    auto again = std::make_unique<TForm1>(dialogs);
    std::atomic<int> more{0};
    again->Preview->SetStepHook([&] { ++more; });
    again->Edit1->setText(TestData(QStringLiteral("osm-europe-z6-2048x1536.png")));
    QVERIFY(QTest::qWaitFor([&] { return more > 0; }, 60000));
    again.reset();
    QCoreApplication::processEvents();
}

void RunPreviewTest::RefusedSettingsAreSaid()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(RealMap());
    form.Edit5->setText(QStringLiteral("1,2,3"));
    QSignalSpy weighed(form.Preview, &TRunPreview::Weighed);
    QVERIFY(weighed.wait(60000));
    QVERIFY2(form.Preview->Lines().value(0).contains(QStringLiteral("is not X,Y,W,H")),
             qPrintable(form.Preview->Lines().value(0)));
}

void RunPreviewTest::RunAsksBeforeLeavingPlacesOut_data()
{
    QTest::addColumn<QString>("waymarks");
    QTest::addColumn<QString>("crop");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QString>("kept");
    QTest::newRow("a line that is no place") << QStringLiteral("Pier:10,20\nBad line\n") << QString()
                                             << QStringList{QStringLiteral("line 2 (\"Bad line\") is no place")}
                                             << QStringLiteral("Pier:10,20\r\nBad line\r\n");
    QTest::newRow("outside the picture")
        << QStringLiteral("Pier:10,20\nFar:5000,20\n") << QString()
        << QStringList{QStringLiteral("1 of 2 places lie outside the map's picture of 2700 x 1350 pixels")}
        << QStringLiteral("Pier:10,20\r\n");
    QTest::newRow("outside the crop") << QStringLiteral("Pier:10,20\nFar:2000,20\n") << QStringLiteral("0,0,1000,1000")
                                      << QStringList{QStringLiteral("1 of 2 places lie outside the crop 0,0,1000,1000")}
                                      << QStringLiteral("Pier:10,20\r\n");
}

void RunPreviewTest::RunAsksBeforeLeavingPlacesOut()
{
    QFETCH(QString, waymarks);
    QFETCH(QString, crop);
    QFETCH(QStringList, named);
    QFETCH(QString, kept);
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(RealMap());
    form.Edit4->setText(QStringLiteral("m"));
    form.Edit3->setText(dir.path() + QLatin1Char('/'));
    form.Edit5->setText(crop);
    form.ComboBox4->setCurrentIndex(2);  // JPEG: a quick run
    form.MemoW->setPlainText(waymarks);
    // The panel names them first.
    QVERIFY(QTest::qWaitFor([&] { return form.Preview->Lines().join(QLatin1Char('\n')).contains(named.first()); },
                            120000));
    QVERIFY(form.Preview->toolTip().contains(named.first()));

    dialogs.AskAnswers = {false};
    form.Button1Click();
    QCOMPARE(dialogs.Questions.size(), 1);
    for (const QString& n : named)
        QVERIFY2(dialogs.Questions[0].contains(n), qPrintable(dialogs.Questions[0]));
    QVERIFY(!form.Running());
    QVERIFY2(FilesUnder(dir.path()).isEmpty(), "No: nothing written");

    dialogs.AskAnswers = {true};
    form.Button1Click();
    // Nothing is weighed during the run; the quality stays live for the run.
    const int weighings = form.Preview->Weighings();
    form.TrackBar1->setValue(50);
    QVERIFY(QTest::qWaitFor([&] { return !form.Running(); }, 120000));
    QCOMPARE(form.Preview->Weighings(), weighings);
    QVERIFY(form.Summary->isVisibleTo(&form));
    QVERIFY(!form.Preview->isVisibleTo(&form));
    QCOMPARE(QString::fromLatin1(ReadBytes(dir.filePath(QStringLiteral("marks/m.txt")))), kept);
    QVERIFY2(form.Label19->text().contains(named.first().left(20)), qPrintable(form.Label19->text()));
    // A change of a setting brings the preview back in the summary's place.
    form.Edit4->setText(QStringLiteral("m2"));
    QVERIFY(!form.Summary->isVisibleTo(&form));
    QVERIFY(form.Preview->isVisibleTo(&form));
}

QTEST_MAIN(RunPreviewTest)
#include "run_preview_test.moc"
