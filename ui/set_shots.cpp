/*
 * Drives the main window through a run of a set and an attempt to close it, saving pictures on the
 * way. The steps are a chain of timers, each set off by the one before, because a modal box holds
 * up the code that opened it while timers go on firing. A wait has no time limit: if its condition
 * is never met, the chain stays there.
 */
#include "ui/set_shots.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "ui/mainform.h"
#include "ui/memo.h"

namespace {

void SaveScreen(const QString& path)
{
    // Window 0 is the whole screen, so a box is caught together with the window behind it. A
    // failure is reported and the chain goes on.
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
        std::fprintf(stderr, "tessellor: cannot save %s\n", qPrintable(path));
}

// Calls `then` once `ready` holds, looking ten times a second.
void When(QObject* owner, std::function<bool()> ready, std::function<void()> then)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, ready, then] {
        if (!ready())
            return;
        // Stopped before the delay below, so that `then` runs once only.
        poll->stop();
        poll->deleteLater();
        // A moment for the window to paint what it shows.
        QTimer::singleShot(400, then);
    });
    poll->start(100);
}

QDialog* OpenBox()
{
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

}  // namespace

void TakeSetScreenshots(TForm1& form, const QString& dir, const QStringList& pictures)
{
    QDir().mkpath(dir);
    // The steps share the scratch folder by capturing it: it is deleted with the last of them, not
    // when this function returns.
    auto out = std::make_shared<QTemporaryDir>();
    auto file = [dir](const char* name) { return QDir(dir).filePath(QLatin1String(name)); };
    form.Edit3->setText(out->path() + QLatin1Char('/'));
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
    form.ComboBox4->setCurrentIndex(2);
    form.SetSources(pictures);
    QTimer::singleShot(500, &form, [&form, file, out] {
        form.Button1->click();
        When(&form, [] { return OpenBox() != nullptr; }, [&form, file, out] {
            SaveScreen(file("set-box.png"));
            if (QDialog* box = OpenBox())
                box->accept();
            When(&form, [&form] { return !form.Running() && !OpenBox(); }, [&form, file, out] {
                form.grab().save(file("set-summary.png"));
                form.resize(1300, 700);
                QTimer::singleShot(400, &form, [&form, file, out] {
                    form.grab().save(file("set-summary-large.png"));
                    AppendMemoLine(*form.MemoW, QStringLiteral("Église Saint-Pierre:120,45"));
                    // Closing opens the question and may not return until it is answered, so it is
                    // put off until the wait below is set up.
                    QTimer::singleShot(0, &form, [&form] { form.close(); });
                    When(&form, [] { return OpenBox() != nullptr; }, [file, out] {
                        SaveScreen(file("close-question.png"));
                        if (QDialog* box = OpenBox())
                            box->reject();
                        QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
                    });
                });
            });
        });
    });
}
