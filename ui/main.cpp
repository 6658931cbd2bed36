// tessellor: the window of the map generator.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "ui/picker.h"
#include "ui/dialogs.h"
#include "ui/main_menu.h"
#include "ui/mainform.h"
#include "ui/map_viewer.h"
#include "maps/map_reader.h"
#include "ui/memo.h"
#include "ui/set_shots.h"
#include "ui/trackbar.h"

namespace {

// --screenshot DIR [PICTURE]: shows the main window and, with a picture, the
// point picker on it, saves what they draw as DIR/main.png, DIR/points.png,
// DIR/picker.png (1:1) and DIR/picker-fit.png (the whole picture), then makes
// a JPEG map of the picture in a scratch folder and saves the window with the
// run's summary as DIR/summary.png, and quits. For checking the layout under
// a real X server.
void TakeScreenshots(TForm1& form, const QString& dir, const QString& picture)
{
    QDir().mkpath(dir);
    auto save = [&dir](QWidget& window, const QString& name) {
        const QString path = QDir(dir).filePath(name);
        if (!window.grab().save(path))
            std::fprintf(stderr, "tessellor: cannot save %s\n", qPrintable(path));
    };
    QTimer::singleShot(700, &form, [&form, save, picture] {
        save(form, QStringLiteral("main.png"));
        AppendMemoLine(*form.MemoP, QStringLiteral("Home:120,45"));
        form.PageControl1->setCurrentIndex(1);
        form.TrackBar1->setValue(85);
        form.Label11->setText(QStringLiteral("Processed 123456, PNG 66.67%, JPEG 33.33%"));
        form.ProgressBar1->setRange(0, 200);
        form.ProgressBar1->setValue(120);
        QTimer::singleShot(300, &form, [&form, save, picture] {
            save(form, QStringLiteral("points.png"));
            if (picture.isEmpty()) {
                QCoreApplication::exit(0);  // the scratch lists are not asked about
                return;
            }
            form.Edit1->setText(picture);
            AppendMemoLine(*form.MemoP, QStringLiteral("Gate:10,10"));
            AppendMemoLine(*form.MemoP, QStringLiteral("no position"));
            // Both lists and a crop: the picker draws them all.
            AppendMemoLine(*form.MemoW, QStringLiteral("Tower:300,200"));
            form.Edit5->setText(QStringLiteral("100,100,500,400"));
            bool shown = false;
            try {
                shown = form.Form2().ShowPoints(picture, form.MemoP);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tessellor: %s\n", e.what());
            }
            if (!shown) {
                QCoreApplication::exit(0);  // the scratch lists are not asked about
                return;
            }
            form.Form2().show();
            QTimer::singleShot(700, &form, [&form, save] {
                // It opens on the whole picture; then 1:1 at its top-left.
                save(form.Form2(), QStringLiteral("picker-fit.png"));
                TForm2& picker = form.Form2();
                picker.ZoomBy(picker.Zoom().Step(), QPoint(0, 0));
                picker.ScrollBox1->PlaceChild(QPoint(0, 0));
                QTimer::singleShot(700, &form, [&form, save] {
                    save(form.Form2(), QStringLiteral("picker.png"));
                    form.Form2().hide();
                    form.Edit5->clear();  // the summary of the whole picture
                    static QTemporaryDir out;
                    form.Edit3->setText(out.path() + QLatin1Char('/'));
                    form.ComboBox4->setCurrentIndex(2);
                    form.Button1->click();
                    auto* wait = new QTimer(&form);
                    QObject::connect(wait, &QTimer::timeout, &form, [&form, save, wait] {
                        if (form.Running())
                            return;
                        wait->stop();
                        QTimer::singleShot(300, &form, [&form, save] {
                            save(form, QStringLiteral("summary.png"));
                            QCoreApplication::exit(0);  // the scratch lists are not asked about
                        });
                    });
                    wait->start(100);
                });
            });
        });
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessellor"));
    // Where the window's settings are kept: ~/.config/Tessellor/tessellor.conf.
    QApplication::setOrganizationName(QStringLiteral("Tessellor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessellor"));
    // The installed menu entry, so that desktops match the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tessellor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tessellor.png")));
    const QStringList args = QApplication::arguments();
    // Screenshots show the defaults and leave the user's settings alone.
    QTemporaryDir scratchSettings;
    if (args.value(1) == QLatin1String("--screenshot") || args.value(1) == QLatin1String("--map-screenshots") ||
        args.value(1) == QLatin1String("--set-screenshots") || args.value(1) == QLatin1String("--menu-screenshots"))
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratchSettings.path());
    TQtDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    if (args.size() >= 3 && args[1] == QLatin1String("--screenshot")) {
        TakeScreenshots(form, args[2], args.value(3));
    } else if (args.size() >= 5 && args[1] == QLatin1String("--set-screenshots")) {
        // --set-screenshots DIR PICTURE PICTURE...: a set's summary and the close question.
        QStringList pictures;
        for (const QString& arg : args.mid(3))
            pictures << QFileInfo(arg).absoluteFilePath();
        TakeSetScreenshots(form, args[2], pictures);
    } else if (args.size() >= 3 && args[1] == QLatin1String("--menu-screenshots")) {
        TakeMenuScreenshots(form, args[2], args.value(3));
    } else if (args.size() >= 4 && args[1] == QLatin1String("--map-screenshots")) {
        TakeMapViewerScreenshots(dialogs, args[2], args[3], args.value(4));
    } else if (args.size() >= 3 && args[1] == QLatin1String("--map-bench")) {
        RunMapViewerBench(dialogs, args[2]);
    } else if (args.size() == 2 && IsMapDescriptorFile(args[1].toStdString())) {
        // A map descriptor opens in the viewer, over the window.
        form.ShowMap(args[1]);
    } else if (args.size() >= 2) {
        // tessellor PICTURE...: "Open with" from a file manager, or the
        // pictures of a set.
        QStringList pictures;
        for (const QString& arg : args.mid(1))
            pictures << QFileInfo(arg).absoluteFilePath();
        form.SetSources(pictures);
    }
    return app.exec();
}
