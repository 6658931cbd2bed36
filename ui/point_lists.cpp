#include "ui/point_lists.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "generation/settings.h"
#include "platform/error.h"
#include "points/pointlist.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/list_marks.h"
#include "ui/memo.h"
#include "ui/picker.h"

namespace {

QPlainTextEdit* NewMemo(QWidget* page)
{
    auto* memo = new QPlainTextEdit(page);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the memo, as in every other field of the window.
    memo->setTabChangesFocus(true);
    // Below the strip that the buttons lie over; the memo grows with the page.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 32, 0, 0);
    layout->addWidget(memo);
    return memo;
}

}  // namespace

TPointLists::TPointLists(TDialogs& dialogs, TForm2& picker, std::function<std::string()> codePage,
                         std::function<QString()> source, QWidget* parent)
    : QGroupBox(QStringLiteral("Point lists"), parent),
      FDialogs(dialogs),
      FPicker(picker),
      FCodePage(std::move(codePage)),
      FSource(std::move(source))
{
    Label9 = NewLabel(QStringLiteral("Format:"), this, 8, 20);
    // Moved right when "Format:" needs it (from 48 to 54 in DejaVu Sans).
    const int boxLeft = std::max(48, Label9->x() + Label9->width() + kLabelGap);
    ComboBox5 = NewComboBox({"plain text", "binary"}, 0, this, boxLeft, 16, 145);
    ComboBox5->setEnabled(false);

    PageControl1 = new QTabWidget(this);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    MemoW = NewMemo(TabSheet1);
    MemoP = NewMemo(TabSheet2);
    for (QPlainTextEdit* memo : {MemoW, MemoP})
        new TListLineMarks(memo->document());
    PageControl1->addTab(TabSheet1, QStringLiteral("Waymarks"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Points"));
    PageControl1->setCurrentIndex(0);

    // The buttons serve whichever page is on show: they belong to the group
    // and lie over the strip between the tabs and the memo.
    Button3 = NewButton(QStringLiteral("Load..."), this, 8, 72, 75, 25);
    Button4 = NewButton(QStringLiteral("Save..."), this, 88, 72, 75, 25);
    Button5 = NewButton(QStringLiteral("Add points..."), this, 168, 72, 75, 25);
    for (QPushButton* button : {Button3, Button4, Button5})
        button->raise();

    const std::pair<QWidget*, const char*> names[] = {
        {this, "GroupBox2"},      {Label9, "Label9"}, {ComboBox5, "ComboBox5"}, {PageControl1, "PageControl1"},
        {TabSheet1, "TabSheet1"}, {TabSheet2, "TabSheet2"}, {MemoW, "MemoW"}, {MemoP, "MemoP"},
        {Button3, "Button3"},     {Button4, "Button4"}, {Button5, "Button5"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
    const std::pair<QWidget*, const char*> tips[] = {
        {MemoW, "Waymarks: one place a line, title:X,Y in pixels of the source picture."},
        {MemoP, "Points: one place a line, title:X,Y in pixels of the source picture."},
        {Button3, "Load the list on show from a text file (UTF-8 or the code page)."},
        {Button4, "Save the list on show to a text file in the code page."},
        {Button5, "Open the source picture and add places by clicking on it."},
        {ComboBox5, "The lists are plain text."},
        {PageControl1, "The two point lists of the map."},
    };
    for (const auto& [control, tip] : tips)
        control->setToolTip(QString::fromUtf8(tip));

    connect(Button3, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { Button4Click(); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { Button5Click(); }); });
}

void TPointLists::SetFileHints(std::function<QString()> mapsFolder, std::function<QString()> mapName)
{
    FMapsFolder = std::move(mapsFolder);
    FMapName = std::move(mapName);
}

void TPointLists::SetLists(const QString& waymarks, const QString& points)
{
    SetMemoText(*MemoW, waymarks);
    SetMemoText(*MemoP, points);
    MemoW->document()->setModified(false);
    MemoP->document()->setModified(false);
}

void TPointLists::Place(const QRect& geometry)
{
    setGeometry(geometry);
    PageControl1->setGeometry(5, 40, width() - 8, height() - 44);
}

QPlainTextEdit* TPointLists::ActiveMemo() const
{
    return PageControl1->currentIndex() == 0 ? MemoW : MemoP;
}

int TPointLists::Format() const
{
    return ComboBox5->currentIndex();
}

const char* TPointLists::ListName(const QPlainTextEdit* memo) const
{
    return memo == MemoW ? "waymark list" : "point list";
}

void TPointLists::SetRunning(bool running)
{
    Button3->setEnabled(!running);
}

void TPointLists::Button3Click()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("text files (*.txt);;all files (*)"), FMapsFolder());
    if (path.isEmpty())
        return;
    QPlainTextEdit* memo = ActiveMemo();
    const std::string codepage = FCodePage();
    const std::string text = LoadListFile(path.toStdString(), codepage);
    SetMemoText(*memo, QString::fromStdString(text));
    // As the file holds it: nothing to lose on close.
    memo->document()->setModified(false);
    // A list read as UTF-8 may hold what the code page cannot: said now, not
    // at "Generate!". The list stays loaded, to be mended or kept for another
    // code page.
    try {
        ListTextToFileBytes(text, codepage, ListName(memo));
    } catch (const ESettingError& e) {
        FDialogs.ShowError(this, QString::fromStdString(e.what()) + CodePageHint(QString::fromStdString(codepage)));
    }
}

void TPointLists::Button4Click()
{
    SaveList(ActiveMemo());
}

bool TPointLists::SaveList(QPlainTextEdit* memo)
{
    // NAME-waymarks.txt or NAME-points.txt in maps/.
    const QString name = (FMapName().isEmpty() ? QString() : FMapName() + QLatin1Char('-')) +
                         (memo == MemoW ? QStringLiteral("waymarks.txt") : QStringLiteral("points.txt"));
    const QString folder = FMapsFolder();
    const QString path = FDialogs.SaveFile(this, folder.isEmpty() ? name : QDir(folder).filePath(name));
    if (path.isEmpty())
        return false;
    const std::string codepage = FCodePage();
    try {
        SaveListFile(path.toStdString(), MemoText(*memo).toStdString(), codepage, ListName(memo));
    } catch (const ESettingError& e) {
        FDialogs.ShowError(this, QString::fromStdString(e.what()) + CodePageHint(QString::fromStdString(codepage)));
        return false;
    }
    memo->document()->setModified(false);
    return true;
}

bool TPointLists::Unsaved(const QPlainTextEdit* memo) const
{
    return memo->document()->isModified() && !MemoText(*memo).trimmed().isEmpty();
}

bool TPointLists::Unsaved() const
{
    return Unsaved(MemoW) || Unsaved(MemoP);
}

bool TPointLists::MayClose()
{
    QStringList lists;
    for (const QPlainTextEdit* memo : {MemoW, MemoP}) {
        if (Unsaved(memo))
            lists << (memo == MemoW ? QStringLiteral("Waymarks") : QStringLiteral("Points"));
    }
    if (lists.isEmpty())
        return true;
    const QString text =
        QStringLiteral("The %1 changes not saved to a file; the window does not keep the lists.\n\n"
                       "Save them before closing?")
            .arg(lists.size() == 1 ? QStringLiteral("list \"%1\" has").arg(lists.first())
                                   : QStringLiteral("lists \"Waymarks\" and \"Points\" have"));
    switch (FDialogs.AskSave(this, text)) {
    case TSaveAnswer::Discard:
        return true;
    case TSaveAnswer::Cancel:
        return false;
    case TSaveAnswer::Save:
        break;
    }
    for (QPlainTextEdit* memo : {MemoW, MemoP}) {
        if (!Unsaved(memo))
            continue;
        // The page on show is the one the file box saves.
        PageControl1->setCurrentIndex(memo == MemoW ? 0 : 1);
        if (!SaveList(memo))
            return false;
    }
    return true;
}

void TPointLists::Button5Click()
{
    FPicker.SetCodePage(FCodePage());
    if (FPicker.ShowPoints(FSource(), ActiveMemo()))
        FDialogs.ShowModal(FPicker);
}
