/*
 * Asks for a title and a code page in a modal box placed beside a point on the screen.
 * RunTitlePrompt builds the box from the query, runs it and copies the answers back through Take
 * only when it was accepted. The constructor fills the fields, then fixes the width, then the size
 * and last the position, because PlaceNear works from the final size.
 */
#include "ui/title_prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Room the desktop's frame and title-bar buttons take beside a caption.
constexpr int kTitleBarRoom = 160;
// Estimates of the window frame: the side and bottom borders, and the title bar above.
constexpr int kFrameSide = 8;
constexpr int kFrameTop = 30;
// The box keeps this far from the place clicked, so the place stays in view.
constexpr int kGap = 24;
constexpr int kMinimumWidth = 360;

}  // namespace

TTitlePrompt::TTitlePrompt(QWidget* parent, const TTitleQuery& query) : QDialog(parent)
{
    setObjectName(QStringLiteral("TitlePrompt"));
    setWindowTitle(query.Caption);
    auto* layout = new QVBoxLayout(this);
    PromptLabel = new QLabel(query.Prompt, this);
    PromptLabel->setTextFormat(Qt::PlainText);
    // A long reason wraps rather than being cut.
    PromptLabel->setWordWrap(true);
    // A hidden label takes no room in the layout, so an empty prompt leaves no gap above the
    // title.
    PromptLabel->setVisible(!query.Prompt.isEmpty());
    layout->addWidget(PromptLabel);
    TitleEdit = new QLineEdit(this);
    TitleEdit->setMaxLength(query.MaxLength);
    TitleEdit->setText(query.Title);
    // With the old title selected, typing replaces it at once.
    TitleEdit->selectAll();
    layout->addWidget(TitleEdit);
    CodePageBox = new QComboBox(this);
    CodePageBox->setEditable(true);
    // Pressing Enter on a typed code page must not add it to the list.
    CodePageBox->setInsertPolicy(QComboBox::NoInsert);
    CodePageBox->addItems(query.CodePages);
    // The match ignores case, so "CP1251" finds "cp1251" and no second entry is added. A code page
    // absent from the list is appended, so the current one can be chosen again.
    if (CodePageBox->findText(query.CodePage, Qt::MatchFixedString) < 0)
        CodePageBox->addItem(query.CodePage);
    CodePageBox->setCurrentText(query.CodePage);
    CodePageBox->setToolTip(QStringLiteral("The code page the map's titles are written in: the main window's "
                                           "\"Code page\", changed there too"));
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    auto* codePageLabel = new QLabel(QStringLiteral("&Code page"), this);
    codePageLabel->setBuddy(CodePageBox);
    form->addRow(codePageLabel, CodePageBox);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The caption whole in the title bar.
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    // The title bar may use either font, so the wider measure counts: a caption of 300 pixels asks
    // for 460, while one of 100 stays at the minimum of 360.
    setMinimumWidth(std::max({kMinimumWidth, titleFont.horizontalAdvance(query.Caption) + kTitleBarRoom,
                              fontMetrics().horizontalAdvance(query.Caption) + kTitleBarRoom}));
    adjustSize();
    PlaceNear(query.Near);
}

// Copies the fields as they stand, without checking that the code page exists or can hold the
// title. Only the code page is trimmed; spaces around the title are kept.
void TTitlePrompt::Take(TTitleQuery& query) const
{
    query.Title = TitleEdit->text();
    query.CodePage = CodePageBox->currentText().trimmed();
}

void TTitlePrompt::PlaceNear(QPoint place)
{
    // No screen contains a place in a gap between monitors; the parent's screen, or the primary
    // one without a parent, is used then. With no screen at all the box keeps its default
    // position.
    const QScreen* screen = QGuiApplication::screenAt(place);
    if (!screen)
        screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame's size before the box is shown, as desktops commonly draw it.
    const QSize outer = size() + QSize(2 * kFrameSide, kFrameTop + kFrameSide);
    // Right of and below the place, else left of or above it.
    int x = place.x() + kGap;
    // QRect::right() is the last pixel inside, hence the + 1. On a screen 1920 wide with a box of
    // 376 and a click at 1800, 1824 + 376 passes 1920, so x becomes 1800 - 24 - 376 = 1400.
    if (x + outer.width() > free.right() + 1)
        x = place.x() - kGap - outer.width();
    int y = place.y() + kGap;
    if (y + outer.height() > free.bottom() + 1)
        y = place.y() - kGap - outer.height();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A box larger than the free area thus starts at its left or top edge.
    x = std::clamp(x, free.left(), std::max(free.left(), free.right() + 1 - outer.width()));
    y = std::clamp(y, free.top(), std::max(free.top(), free.bottom() + 1 - outer.height()));
    move(x, y);
}

// On Cancel the query is left untouched, so the caller still holds the values it passed in.
bool RunTitlePrompt(QWidget* parent, TTitleQuery& query)
{
    TTitlePrompt box(parent, query);
    if (box.exec() != QDialog::Accepted)
        return false;
    box.Take(query);
    return true;
}
