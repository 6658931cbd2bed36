#include "ui/main_shots.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <exception>

#include "ui/mainform.h"
#include "ui/memo.h"
#include "ui/picker.h"
#include "ui/trackbar.h"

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
                    // The lists were for the picker: a line that is no place, or
                    // a place outside a smaller picture, would have the run ask
                    // before it starts, and wait for an answer that never comes.
                    form.MemoP->clear();
                    form.MemoW->clear();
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
