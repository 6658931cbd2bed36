#include "ui/mainform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <new>

#include "generation/crop.h"
#include "generation/descriptor.h"
#include "generation/progress.h"
#include "generation/plan.h"
#include "generation/run.h"
#include "generation/settings.h"
#include "maps/verify.h"
#include "generation/version.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "ui/picker.h"
#include "points/pointlist.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/hyperlink.h"
#include "ui/map_viewer.h"
#include "ui/memo.h"
#include "ui/output_folder.h"
#include "ui/run_preview.h"
#include "ui/trackbar.h"

namespace {

// The items of a choice's list, in the table's order.
template <class T, std::size_t N>
QStringList ChoiceLabels(const TChoice<T> (&table)[N])
{
    QStringList items;
    for (const TChoice<T>& c : table)
        items << QString::fromUtf8(c.Label);
    return items;
}

template <class T, std::size_t N>
int ChoiceIndex(const TChoice<T> (&table)[N], T value)
{
    return static_cast<int>(&ChoiceOf(table, value) - table);
}

QStringList TileSizeItems()
{
    QStringList items;
    for (int size : kTileSizes)
        items << QString::number(size);
    return items;
}

int TileSizeIndex(int size)
{
    return static_cast<int>(std::find(std::begin(kTileSizes), std::end(kTileSizes), size) - std::begin(kTileSizes));
}

// Geometry is given for the client area; the outer size of 847 x 368 holds a
// client area of 839 x 341 inside the frames the design was made with. The
// window is taller by the rows added below the progress bar (the time line,
// the finished run's summary) and may grow; the point lists grow with it.
constexpr int kClientWidth = 839;
constexpr int kClientHeight = 436;
// Below the point-list group, as in the design.
constexpr int kBottomMargin = 20;

// Code pages offered in the list; any other iconv name of a one-byte code
// page may be typed, as --codepage takes it.
const char* const kOfferedCodePages[] = {
    kDefaultCodePage, "WINDOWS-1250", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1257",
    "ISO-8859-1",     "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-15",  "KOI8-R",       "KOI8-U",
    "CP866",          "CP437",        "CP850",
};
// Before the progress text, which names no unit.
const QString kStoredPrefix = QStringLiteral("Stored: ");

// Space kept between a label and the control it names.
constexpr int kLabelGap = 3;

QLabel* NewLabel(const QString& text, QWidget* parent, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(x, y);
    return label;
}

// A right-aligned label keeps its place unless its text, in a face wider than
// the design's, would reach the control it names: then it grows to the left.
QLabel* NewLabelBefore(const QString& text, QWidget* parent, int x, int y, int controlLeft)
{
    QLabel* label = NewLabel(text, parent, x, y);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    if (x + label->width() > controlLeft - kLabelGap)
        label->move(std::max(0, controlLeft - kLabelGap - label->width()), y);
    return label;
}

QComboBox* NewComboBox(const QStringList& items, int selected, QWidget* parent, int x, int y, int width)
{
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    box->addItems(items);
    box->setCurrentIndex(selected);
    box->setGeometry(x, y, width, box->sizeHint().height());
    return box;
}

QLineEdit* NewEdit(const QString& text, QWidget* parent, int x, int y, int width, int height)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(x, y, width, height);
    return edit;
}

QPushButton* NewButton(const QString& text, QWidget* parent, int x, int y, int width, int height)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setGeometry(x, y, width, height);
    return button;
}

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

// The default name of a map of the picture at `path`.
QString MapNameOf(const QString& path)
{
    return QString::fromStdString(DefaultMapName(path.toStdString()));
}

}  // namespace

class TForm1::TWindowObserver final : public TRunObserver {
public:
    explicit TWindowObserver(TForm1& form) : FForm(form) {}

    void RunStarted(int total) override
    {
        QMetaObject::invokeMethod(&FForm, [form = &FForm, total] { form->RunStarted(total); }, Qt::QueuedConnection);
    }

    void TileEncoded() override { ++FForm.FEncoded; }

    void FormatsCounted(int png, int jpeg) override
    {
        FForm.FPng = png;
        FForm.FJpeg = jpeg;
    }

    void TileStored(int count, const std::string& progressText) override
    {
        FForm.FStored = count;
        const QString text = QString::fromStdString(progressText);
        QMetaObject::invokeMethod(&FForm, [form = &FForm, count, text] { form->TileStored(count, text); },
                                  Qt::QueuedConnection);
        if (FForm.FTileStoredHook)
            FForm.FTileStoredHook(count);
    }

    // Read as each tile is encoded: the slider's latest position.
    int Quality() override { return FForm.FQuality.load(); }
    bool CancelRequested() override { return FForm.FCancel.load(); }

private:
    TForm1& FForm;
};

TForm1::TForm1(TDialogs& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    setFont(WindowFont());
    CreateControls();
    SetTabOrder();
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    move(153, 145);
    setAcceptDrops(true);
    FTicker = new QTimer(this);
    FTicker->setInterval(100);
    connect(FTicker, &QTimer::timeout, this, [this] { UpdateProgress(); });
    FormCreate();
    FObserver = std::make_unique<TWindowObserver>(*this);
    FForm2 = new TForm2(FDialogs, this);
    FForm2->SetLists(MemoW, MemoP, Edit5);
    // Shift+drag in the picker sets the crop, as --crop would take it.
    FForm2->SetCropHandler([this](QRect r) {
        Edit5->setText(QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    });
}

TForm1::~TForm1()
{
    // A window destroyed during a run stops it and waits: the store is
    // completed before the objects it reports to are gone.
    if (FWorker.joinable()) {
        FCancel = true;
        FWorker.join();
    }
}

void TForm1::CreateControls()
{
    Label1 = NewLabel(QStringLiteral("source picture (BMP, PNG, JPEG, TIFF)"), this, 8, 0);
    Edit1 = NewEdit(QString(), this, 8, 16, 433, 21);
    Button2 = NewButton(QStringLiteral("..."), this, 436, 16, 29, 21);

    const GenerationSettings defaults;
    ComboBox2 = NewComboBox(TileSizeItems(), TileSizeIndex(defaults.TileWidth), this, 47, 45, 90);
    Label2 = NewLabelBefore(QStringLiteral("tileW"), this, 18, 48, ComboBox2->x());
    Label13 = NewLabel(QString(), this, 144, 48);
    ComboBox3 = NewComboBox(TileSizeItems(), TileSizeIndex(defaults.TileHeight), this, 47, 69, 90);
    Label3 = NewLabelBefore(QStringLiteral("tileH"), this, 19, 74, ComboBox3->x());

    Edit2 = NewEdit(QStringLiteral("ы"), this, 47, 93, 240, 21);
    Edit2->setMaxLength(kMaxCaptionCharacters);
    Label5 = NewLabelBefore(QStringLiteral("Caption"), this, 9, 96, Edit2->x());
    // Wider than the design's 121: long file names are the rule for maps.
    Edit4 = NewEdit(QString(), this, 48, 118, 195, 21);
    Label15 = NewLabelBefore(QStringLiteral("Name"), this, 12, 122, Edit4->x());
    Edit3 = NewEdit(QString(), this, 48, 149, 385, 21);
    Label6 = NewLabelBefore(QStringLiteral("save to"), this, 6, 152, Edit3->x());
    Button6 = NewButton(QStringLiteral("..."), this, 436, 149, 29, 21);

    ComboBox7 = new QComboBox(this);
    ComboBox7->setEditable(true);
    ComboBox7->setInsertPolicy(QComboBox::NoInsert);
    for (const char* name : kOfferedCodePages)
        ComboBox7->addItem(QString::fromLatin1(name));
    ComboBox7->setCurrentText(QString::fromLatin1(defaults.CodePage.c_str()));
    ComboBox7->setGeometry(320, 118, 145, ComboBox7->sizeHint().height());
    Label16 = NewLabelBefore(QStringLiteral("Code page"), this, 250, 122, ComboBox7->x());
    Edit5 = NewEdit(QString(), this, 320, 69, 145, 21);
    Edit5->setPlaceholderText(QStringLiteral("X,Y,W,H"));
    Label17 = NewLabelBefore(QStringLiteral("Crop"), this, 250, 74, Edit5->x());

    // "Storage type" and the two-line "Compression algorithm:" are wider in
    // this face than in the design's: their boxes move right as far as the
    // longest word needs (from 66 to 80 in DejaVu Sans at 8 points), keeping
    // their right edges, and so the gap to the slider, where they were.
    const QFontMetrics metrics(font());
    const int label8Width =
        std::max({60, metrics.horizontalAdvance(QStringLiteral("Compression")) + 2,
                  metrics.horizontalAdvance(QStringLiteral("algorithm:")) + 2});
    const int label4Width = metrics.horizontalAdvance(QStringLiteral("Storage type")) + 2;
    const int boxLeft = std::max({66, 1 + label4Width + kLabelGap, 3 + label8Width + kLabelGap});
    const int boxWidth = 66 + 119 - boxLeft;
    ComboBox1 = NewComboBox(ChoiceLabels(kStoreKinds), ChoiceIndex(kStoreKinds, defaults.StoreKind), this, boxLeft, 173, boxWidth);
    Label4 = NewLabelBefore(QStringLiteral("Storage type"), this, 1, 176, ComboBox1->x());
    ComboBox4 = NewComboBox(ChoiceLabels(kCompressions), ChoiceIndex(kCompressions, defaults.Compression), this, boxLeft, 198, boxWidth);
    Label8 = new QLabel(QStringLiteral("Compression algorithm:"), this);
    Label8->setTextFormat(Qt::PlainText);
    Label8->setWordWrap(true);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label8->setGeometry(std::min(3, boxLeft - kLabelGap - label8Width), 195, label8Width,
                        std::max(26, 2 * metrics.lineSpacing()));

    Label10 = NewLabel(QStringLiteral("JPEG quality(0..100)"), this, 208, 185);
    Label12 = NewLabel(QStringLiteral("<...>"), this, 364, 184);
    TrackBar1 = new TTrackBar(this);
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(70);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->SetSelection(30, 70);
    TrackBar1->setGeometry(200, 200, 265, 33);

    ComboBox6 = NewComboBox(ChoiceLabels(kDepthHints), ChoiceIndex(kDepthHints, defaults.DepthHint), this, 64, 224, 121);
    Label14 = NewLabelBefore(QStringLiteral("Quality"), this, 27, 227, ComboBox6->x());

    Button1 = NewButton(QStringLiteral("Generate!"), this, 0, 256, 217, 25);
    // 3 pixels left of its place, so that five-digit counts with both shares
    // fit before the point-list group in DejaVu Sans.
    Label11 = NewLabel(QStringLiteral("<...>"), this, 221, 258);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The count shows from the first run on.
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFormat(QStringLiteral("%v of %m tiles, %p%"));
    ProgressBar1->setGeometry(0, 288, 465, 17);
    Label18 = NewLabel(QString(), this, 0, 308);
    Label18->resize(465, Label18->height());

    // The end of the last run: what it made, where, and what to do next.
    Summary = new QWidget(this);
    Summary->setGeometry(0, 326, 465, 84);
    Label19 = new QLabel(Summary);
    Label19->setTextFormat(Qt::PlainText);
    Label19->setWordWrap(true);
    Label19->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label19->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label19->setGeometry(0, 0, 465, 54);
    // Four in a row, clear of "Open map..." at the row's right end.
    Button7 = NewButton(QStringLiteral("Open folder"), Summary, 0, 57, 85, 25);
    Button8 = NewButton(QStringLiteral("Verify"), Summary, 88, 57, 85, 25);
    // Shown once a map viewer is at hand (SetShowMapHandler).
    Button9 = NewButton(QStringLiteral("Show map"), Summary, 176, 57, 85, 25);
    Button9->hide();
    // Shown only for an incomplete map the run left.
    Button10 = NewButton(QStringLiteral("Remove"), Summary, 264, 57, 85, 25);
    Button10->hide();
    Summary->hide();

    Label7 = NewLabel(QStringLiteral("Обратная связь:"), this, 3, 414);
    HyperLink1 = new THyperLink(
        QStringLiteral("mailto:%1?subject=tessellor").arg(QString::fromUtf8(kFeedbackAddress)), this);
    QFont linkFont = WindowFontPixels(11);
    linkFont.setUnderline(true);
    HyperLink1->setFont(linkFont);
    HyperLink1->adjustSize();
    HyperLink1->move(99, 414);

    CreatePointListGroup();
    NameControls();

    // Labels written later get room for their longest texts.
    Label13->resize(300, Label1->height());
    Label12->resize(96, Label1->height());
    FitProgressLabel();

    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(ComboBox6, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this] { ComboBox4Change(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int value) {
        FQuality = value;
        TrackBar1Change();
    });
    // The button is "Stop" during a run; Ctrl+G and Enter only ever start one.
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (FRunning)
            StopClick();
        else
            Guarded([this] { Button1Click(); });
    });
    connect(Button10, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveClick(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { Guarded([this] { Button6Click(); }); });
    connect(Button7, &QPushButton::clicked, this, [this] { Guarded([this] { OpenFolderClick(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { Guarded([this] { VerifyClick(); }); });
    connect(Button9, &QPushButton::clicked, this, [this] {
        if (FShowMap && !SummaryMap().isEmpty())
            FShowMap(SummaryMap());
    });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { SourceChanged(); });
    for (QLineEdit* edit : {Edit3, Edit4})
        connect(edit, &QLineEdit::textChanged, this, [this] { ClearSummary(); });
    // Typed by the user: the name is theirs; emptied, it follows again.
    connect(Edit4, &QLineEdit::textEdited, this, [this](const QString& text) { FNameEdited = !text.isEmpty(); });

    // Shortcuts of the window, wherever the focus is.
    auto shortcut = [this](const QKeySequence& keys, auto handler) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, handler);
        return s;
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { Guarded([this] { Button2Click(); }); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), [this] { Guarded([this] { Button1Click(); }); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    // Only during a run, so that Esc stays free otherwise.
    FStopShortcut = shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (FRunning)
            StopClick();
    });
    FStopShortcut->setEnabled(false);
    // Enter in a one-line field generates, as the default button would.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5})
        connect(edit, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Button1Click(); }); });
    SetToolTips();
    connect(HyperLink1, &THyperLink::clicked, this, [this] { HyperLink1Click(); });

    // At the right end of the summary's row of actions, there before any run.
    OpenMapButton = NewButton(QStringLiteral("Open map..."), this, 365, 383, 100, 25);
    OpenMapButton->setObjectName(QStringLiteral("OpenMapButton"));
    OpenMapButton->setToolTip(QStringLiteral("Look at a map made earlier (its maps/NAME.map): its tiles at any zoom, "
                                             "which are PNG or JPEG, and its places."));
    // Outside the design's Tab order, which stays as it is.
    OpenMapButton->setFocusPolicy(Qt::ClickFocus);
    connect(OpenMapButton, &QPushButton::clicked, this, [this] { Guarded([this] { OpenMapClick(); }); });
    Preview = new TRunPreview([this] { return Request(); }, [this] { return TrackBar1->value(); }, this);
    Preview->setGeometry(0, 326, 362, 86);
    Preview->SetCompressionBox(ComboBox4);
    Preview->ShareWith(Summary);
    Preview->Watch({Edit1, ComboBox2, ComboBox3, Edit5, ComboBox7, ComboBox4, TrackBar1, MemoW, MemoP});
    // "Show map" shows the map of the last run, read in that run's code page.
    SetShowMapHandler([this](const QString& path) { ShowMap(path, FLastMapCodePage); });
}

// The progress text of a large adaptive run must fit between the button and
// the point-list group. In a face wider than the design's the letters close
// up a little; a longer text still takes a second line, which the space
// above the progress bar holds.
void TForm1::FitProgressLabel()
{
    static const QString longest = kStoredPrefix + QStringLiteral("Processed 123456, PNG 66.67%, JPEG 33.33%");
    const int width = GroupBox2->x() - 1 - Label11->x();
    QFont font = Label11->font();
    for (int spacing = 99; spacing >= 90 && QFontMetrics(font).horizontalAdvance(longest) > width; --spacing)
        font.setLetterSpacing(QFont::PercentageSpacing, spacing);
    Label11->setFont(font);
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label11->resize(width, std::min(2 * QFontMetrics(font).lineSpacing(), ProgressBar1->y() - Label11->y()));
}

void TForm1::CreatePointListGroup()
{
    GroupBox2 = new QGroupBox(QStringLiteral("Point lists"), this);
    GroupBox2->setGeometry(470, 4, 361, kClientHeight - 4 - kBottomMargin);
    Label9 = NewLabel(QStringLiteral("Format:"), GroupBox2, 8, 20);
    // Moved right when "Format:" needs it (from 48 to 54 in DejaVu Sans).
    const int boxLeft = std::max(48, Label9->x() + Label9->width() + kLabelGap);
    ComboBox5 = NewComboBox({"plain text", "binary"}, 0, GroupBox2, boxLeft, 16, 145);
    ComboBox5->setEnabled(false);

    PageControl1 = new QTabWidget(GroupBox2);
    PageControl1->setGeometry(5, 40, 353, GroupBox2->height() - 44);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    MemoW = NewMemo(TabSheet1);
    MemoP = NewMemo(TabSheet2);
    PageControl1->addTab(TabSheet1, QStringLiteral("Waymarks"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Points"));
    PageControl1->setCurrentIndex(0);

    // The buttons serve whichever page is on show: they belong to the group
    // and lie over the strip between the tabs and the memo.
    Button3 = NewButton(QStringLiteral("Load..."), GroupBox2, 8, 72, 75, 25);
    Button4 = NewButton(QStringLiteral("Save..."), GroupBox2, 88, 72, 75, 25);
    Button5 = NewButton(QStringLiteral("Add points..."), GroupBox2, 168, 72, 75, 25);
    for (QPushButton* button : {Button3, Button4, Button5})
        button->raise();

    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { Guarded([this] { Button5Click(); }); });
}

// The designer names, which tests and style sheets find the controls by.
void TForm1::NameControls()
{
    const std::pair<QWidget*, const char*> names[] = {
        {Label1, "Label1"},       {Edit1, "Edit1"},         {Button2, "Button2"},     {Label2, "Label2"},
        {ComboBox2, "ComboBox2"}, {Label13, "Label13"},     {Label3, "Label3"},       {ComboBox3, "ComboBox3"},
        {Label5, "Label5"},       {Edit2, "Edit2"},         {Label15, "Label15"},     {Edit4, "Edit4"},
        {Label6, "Label6"},       {Edit3, "Edit3"},         {Label4, "Label4"},       {ComboBox1, "ComboBox1"},
        {Label8, "Label8"},       {ComboBox4, "ComboBox4"}, {Label10, "Label10"},     {Label12, "Label12"},
        {TrackBar1, "TrackBar1"}, {Label14, "Label14"},     {ComboBox6, "ComboBox6"}, {Button1, "Button1"},
        {Label11, "Label11"},     {ProgressBar1, "ProgressBar1"}, {Label7, "Label7"}, {HyperLink1, "HyperLink1"},
        {GroupBox2, "GroupBox2"}, {Label9, "Label9"},       {ComboBox5, "ComboBox5"}, {PageControl1, "PageControl1"},
        {TabSheet1, "TabSheet1"}, {TabSheet2, "TabSheet2"}, {MemoW, "MemoW"},         {MemoP, "MemoP"},
        {Button3, "Button3"},     {Button4, "Button4"},     {Button5, "Button5"},
        {Label16, "Label16"},     {ComboBox7, "ComboBox7"}, {Label17, "Label17"},     {Edit5, "Edit5"},
        {Button6, "Button6"},     {Label18, "Label18"},     {Summary, "Summary"},     {Label19, "Label19"},
        {Button7, "Button7"},     {Button8, "Button8"},     {Button9, "Button9"},     {Button10, "Button10"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
}

void TForm1::SetTabOrder()
{
    // The page control takes the focus on its tab bar. The bar itself is
    // chained, without the control as its proxy, so that the memos inside
    // the control follow it and the control is not visited a second time.
    // The hidden memo of the other page is skipped by the focus chain.
    QWidget* tabs = PageControl1->findChild<QTabBar*>();
    PageControl1->setFocusProxy(nullptr);
    PageControl1->setFocusPolicy(Qt::NoFocus);
    tabs->setFocusPolicy(Qt::StrongFocus);
    // Top to bottom, left to right: the settings column, then the lists.
    const QList<QWidget*> order = {Edit1,     Button2,   ComboBox2, ComboBox3, Edit5,   Edit2,   Edit4,
                                   ComboBox7, Edit3,     Button6,   ComboBox1, ComboBox4, TrackBar1, ComboBox6,
                                   Button1,   Button7,   Button8,   Button9,   Button10,  tabs,    MemoW,   MemoP,
                                   Button3,   Button4,   Button5};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    for (QWidget* passive : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(HyperLink1)})
        passive->setFocusPolicy(Qt::NoFocus);
}

void TForm1::SetToolTips()
{
    const std::pair<QWidget*, const char*> tips[] = {
        {Edit1, "The picture to make the map of: BMP, PNG, JPEG or TIFF, told by its content. "
                "Several pictures (chosen or dropped together) make one map each. Ctrl+O chooses."},
        {Button2, "Choose the source picture, or several (Ctrl+O)."},
        {ComboBox2, "Tile width in pixels. Larger tiles make fewer files, but the phone holds a whole tile "
                    "to show part of it: see the memory needed beside it. 192 or 256 suit older phones."},
        {ComboBox3, "Tile height in pixels; as the width, it sets the memory the phone needs."},
        {Edit5, "Make the map of a rectangle of the picture only: X,Y,W,H in pixels (left, top, width, "
                "height). Empty: the whole picture. The places of the lists move with it; those outside "
                "are left out. Shift+drag in \"Add points...\" draws it."},
        {Edit2, "The map's caption, shown by the viewer (at most 32 characters, in the code page)."},
        {Edit4, "The map's name: its files are maps/NAME.map and data/NAME. Follows the source picture "
                "until you type a name of your own."},
        {ComboBox7, "The code page of the descriptor and the lists, as the phone reads them: WINDOWS-1251 "
                    "for Cyrillic, WINDOWS-1252 for Western names (é, ü, ß), WINDOWS-1250 for Central "
                    "European. Any one-byte iconv code page may be typed."},
        {Edit3, "The folder the map is written under (maps/, data/, marks/, points/): copy these to the "
                "phone's map folder."},
        {Button6, "Choose the folder the maps are written under."},
        {ComboBox1, "How tiles are stored. block64: files of 64 tiles, right for almost every map. dir: one "
                    "file a tile, slow to copy for large maps. solid: one file, fastest to copy, up to 2 GiB."},
        {ComboBox4, "<adaptive>: every tile both ways, the smaller kept: PNG's time and JPEG's together, "
                    "often ten times JPEG's alone; worth it for maps mixing flat areas and photos. PNG: exact "
                    "pixels, small for plans and charts of few colours, slow. JPEG: fast and small for photos "
                    "and scans. \"What the run will do\" below weighs all three for the picture."},
        {TrackBar1, "JPEG quality: higher keeps more detail in larger tiles; 30 to 70 is the usual range. "
                    "A change during a run applies to the tiles encoded after it."},
        {ComboBox6, "Colour-depth hint for the viewer: <auto> lets it choose; 16 bit doubles the memory "
                    "the phone needs. It does not change the tiles."},
        {Button1, "Make the map (Ctrl+G or Enter). An earlier map of the name is replaced only when you agree. "
                  "During a run the button is \"Stop\" (or press Esc): the tiles stored so far are kept."},
        {ProgressBar1, "During a run: tiles encoded of all tiles of the map. At the end: tiles stored in the map."},
        {Label11, "Tiles stored in the map so far, and how often PNG and JPEG won (adaptive)."},
        {Button7, "Open the output folder in the file manager."},
        {Button8, "Check every tile and index of the map just made, as tessellor-cli verify does."},
        {Button9, "Show the map just made."},
        {Button10, "Delete the incomplete map this run left: its descriptor, store folder and lists."},
        {MemoW, "Waymarks: one place a line, title:X,Y in pixels of the source picture."},
        {MemoP, "Points: one place a line, title:X,Y in pixels of the source picture."},
        {Button3, "Load the list on show from a text file (UTF-8 or the code page)."},
        {Button4, "Save the list on show to a text file in the code page."},
        {Button5, "Open the source picture and add places by clicking on it."},
        {ComboBox5, "The lists are plain text."},
        {HyperLink1, "Write to the author."},
    };
    for (const auto& [control, tip] : tips)
        control->setToolTip(QString::fromUtf8(tip));
    PageControl1->setToolTip(QStringLiteral("The two point lists of the map."));
}

void TForm1::FormCreate()
{
    Edit3->setText(DefaultOutputRoot(QCoreApplication::applicationDirPath(), QDir::homePath()));
    LoadSettings();
    TrackBar1Change();
    ComboBox2Change();
    ComboBox4Change();
    const QString version = QString::fromUtf8(kVersion);
    setWindowTitle(QStringLiteral("Tessellor for Roamly_v%1 v%2").arg(version, version) + QLatin1Char(' ') +
                   QString::fromUtf8(kAuthorNotice));
}

void TForm1::ComboBox2Change()
{
    const int width = ComboBox2->currentText().toInt();
    const int height = ComboBox3->currentText().toInt();
    const int factor = kDepthHints[ComboBox6->currentIndex()].Value == TDepthHint::Bit16 ? 2 : 1;
    // The default rounding mode rounds ties to the even neighbour.
    const long long kb = std::llrint(static_cast<double>(factor * width * height * 5) / 1024.0);
    Label13->setText(QStringLiteral("Min %1kb free RAM required on phone").arg(kb));
}

void TForm1::ComboBox4Change()
{
    const bool jpeg = kCompressions[ComboBox4->currentIndex()].Value != TCompression::PNG;
    for (QWidget* w : std::initializer_list<QWidget*>{TrackBar1, Label10, Label12})
        w->setEnabled(jpeg);
}

void TForm1::TrackBar1Change()
{
    Label12->setText(QString::number(TrackBar1->value()));
}

namespace {

// The picture filter of the source boxes: the formats read and written maps,
// then BMP alone as before, maps alone, then everything (a picture is told by
// its content, not its name).
const QString kPictureFilter = QStringLiteral(
    "pictures and maps (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.map);;bitmaps (*.bmp);;maps (*.map);;all files (*)");

QString CodePageHint(const QString& codepage)
{
    return QStringLiteral("\n\nThe code page is %1; choose another under \"Code page\" in the main window.")
        .arg(codepage);
}

QString MapFolderOf(const GenerationSettings& s)
{
    return QString::fromStdString(NormalizedOutputRoot(s.OutputRoot));
}

// The tile count of an earlier map, from its descriptor; -1 when it cannot
// be read.
long long EarlierTileCount(const QString& descriptor)
{
    QFile file(descriptor);
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kMaxDescriptorBytes))
        return -1;
    const QByteArray bytes = file.readAll();
    try {
        const TMapDescriptor map = ParseMapDescriptor(bytes.toStdString(), descriptor.toStdString());
        return static_cast<long long>(map.NW) * map.NH;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

void TForm1::Button2Click()
{
    const QStringList paths = FDialogs.OpenFiles(this, kPictureFilter);
    if (paths.isEmpty())
        return;
    SetSources(paths);
}

void TForm1::SetSources(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        FSources.clear();
        Edit1->setText(paths.first());
        Edit4->setEnabled(true);
        return;
    }
    // A set: one map each, named after its file, as "generate SOURCE..." does.
    ClearSummary();
    FSources = paths;
    const QSignalBlocker block(Edit1);
    QStringList quoted;
    for (const QString& path : paths)
        quoted << QLatin1Char('"') + path + QLatin1Char('"');
    Edit1->setText(quoted.join(QLatin1Char(' ')));
    Edit4->setText(QString());
    Edit4->setPlaceholderText(QStringLiteral("each map is named after its picture"));
    Edit4->setEnabled(false);
}

// The name follows the source, whichever way the source came (chosen, typed,
// pasted, dropped), until the user types a name of their own.
void TForm1::SourceChanged()
{
    ClearSummary();
    if (!FSources.isEmpty()) {
        // The set's text was edited: it is one path again.
        FSources.clear();
        Edit4->setEnabled(true);
        Edit4->setPlaceholderText(QString());
    }
    if (!FNameEdited)
        Edit4->setText(MapNameOf(Edit1->text()));
}

void TForm1::SetShowMapHandler(std::function<void(const QString&)> handler)
{
    FShowMap = std::move(handler);
    Button9->setVisible(FShowMap && !SummaryMap().isEmpty());
}

std::string TForm1::CodePage() const
{
    const QString text = ComboBox7->currentText().trimmed();
    return text.isEmpty() ? std::string(kDefaultCodePage) : text.toStdString();
}

QPlainTextEdit* TForm1::ActiveMemo() const
{
    return PageControl1->currentIndex() == 0 ? MemoW : MemoP;
}

void TForm1::Button3Click()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("text files (*.txt);;all files (*)"));
    if (path.isEmpty())
        return;
    QPlainTextEdit* memo = ActiveMemo();
    const std::string codepage = CodePage();
    const std::string text = LoadListFile(path.toStdString(), codepage);
    SetMemoText(*memo, QString::fromStdString(text));
    // A list read as UTF-8 may hold what the code page cannot: said now, not
    // at "Generate!". The list stays loaded, to be mended or kept for another
    // code page.
    try {
        ListTextToFileBytes(text, codepage, memo == MemoW ? "waymark list" : "point list");
    } catch (const ESettingError& e) {
        FDialogs.ShowError(this, QString::fromStdString(e.what()) + CodePageHint(QString::fromStdString(codepage)));
    }
}

void TForm1::Button4Click()
{
    const QString path = FDialogs.SaveFile(this);
    if (path.isEmpty())
        return;
    QPlainTextEdit* memo = ActiveMemo();
    const std::string codepage = CodePage();
    try {
        SaveListFile(path.toStdString(), MemoText(*memo).toStdString(), codepage,
                     memo == MemoW ? "waymark list" : "point list");
    } catch (const ESettingError& e) {
        FDialogs.ShowError(this, QString::fromStdString(e.what()) + CodePageHint(QString::fromStdString(codepage)));
    }
}

void TForm1::Button5Click()
{
    FForm2->SetCodePage(CodePage());
    if (FForm2->ShowPoints(Edit1->text(), ActiveMemo()))
        FDialogs.ShowModal(*FForm2);
}

void TForm1::OpenMapClick()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("maps (*.map);;all files (*)"));
    if (!path.isEmpty())
        ShowMap(path);
}

void TForm1::ShowMap(const QString& path, const QString& codePage)
{
    ShowMapViewer(FDialogs, path, codePage.isEmpty() ? CodePage() : codePage.toStdString(), this);
}

void TForm1::Button6Click()
{
    const QString folder = FDialogs.ChooseFolder(this, Edit3->text());
    if (!folder.isEmpty())
        Edit3->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void TForm1::HyperLink1Click()
{
    FDialogs.OpenUrl(HyperLink1->text());
}

TMapRequest TForm1::Request() const
{
    TMapRequest r;
    if (FSources.isEmpty()) {
        r.Sources = {Edit1->text().toStdString()};
        r.Name = Edit4->text().toStdString();
    } else {
        for (const QString& source : FSources)
            r.Sources.push_back(source.toStdString());
    }
    GenerationSettings& s = r.Settings;
    s.OutputRoot = Edit3->text().toStdString();
    s.TileWidth = ComboBox2->currentText().toInt();
    s.TileHeight = ComboBox3->currentText().toInt();
    s.StoreKind = kStoreKinds[ComboBox1->currentIndex()].Value;
    s.Compression = kCompressions[ComboBox4->currentIndex()].Value;
    s.PointListFormat = ComboBox5->currentIndex();
    s.CodePage = CodePage();
    const QString crop = Edit5->text().trimmed();
    if (!crop.isEmpty())
        s.Crop = ParseCrop(crop.toStdString());
    // The box starts with the default caption and "<auto>": left so, a map read
    // as the source keeps its own caption and depth hint, as without
    // --caption and --depth. So does an empty list page keep its list.
    if (Edit2->text() != QString::fromUtf8(kDefaultCaption))
        r.Caption = Edit2->text().toStdString();
    if (kDepthHints[ComboBox6->currentIndex()].Value != TDepthHint::Auto)
        r.DepthHint = kDepthHints[ComboBox6->currentIndex()].Value;
    const QString waymarks = MemoText(*MemoW), points = MemoText(*MemoP);
    if (!waymarks.isEmpty())
        r.Waymarks = TGivenList{waymarks.toStdString(), {}};
    if (!points.isEmpty())
        r.Points = TGivenList{points.toStdString(), {}};
    return r;
}

bool TForm1::MayReplace(const TPlannedMap& m)
{
    const GenerationSettings& s = m.Settings;
    const QString descriptor = QString::fromStdString(m.Descriptor);
    const QString store = QString::fromStdString(m.Store);
    if (!QFileInfo::exists(descriptor) && !QFileInfo::exists(store))
        return true;
    const long long tiles = EarlierTileCount(descriptor);
    const QString count = tiles < 0 ? QStringLiteral("tiles unknown")
                                     : QStringLiteral("%1 %2").arg(tiles).arg(tiles == 1 ? "tile" : "tiles");
    return FDialogs.Ask(this, QStringLiteral("The map \"%1\" in %2 already exists (%3).\n\n"
                                             "Replace it with the new map?")
                                  .arg(QString::fromStdString(s.MapName), MapFolderOf(s), count));
}

void TForm1::Button1Click()
{
    // One run at a time: a press during a run starts nothing.
    if (FRunning)
        return;
    std::vector<TMapRun> maps;
    QStringList notes, leftOut;
    try {
        const TMapPlan plan = PlanMaps(Request());
        for (const TPlannedMap& m : plan.Maps)
            maps.push_back({m});
        for (const TCropNote& n : plan.CropNotes)
            notes << QString::fromStdString(CropNoteText(n));
        leftOut = LeftOutNotesOf(plan);
    } catch (const ESettingError& e) {
        // Text the code page cannot hold: say where another is chosen.
        if (QString::fromUtf8(e.what()).contains(QStringLiteral("code page"), Qt::CaseInsensitive))
            throw ESettingError(e.what() + CodePageHint(QString::fromStdString(CodePage())).toStdString());
        throw;
    }
    if (!MayGoOnLeavingOut(FDialogs, this, leftOut))
        return;
    for (const TMapRun& m : maps) {
        if (!MayReplace(m.Map))
            return;
    }
    FPlanNotes = notes;
    SaveSettings();
    ClearSummary();
    FMaps = std::move(maps);
    FCurrent = 0;
    FCancel = false;
    FQuality = TrackBar1->value();
    FRunning = true;
    SetRunControls(true);
    StartNext();
}

void TForm1::StopClick()
{
    if (!FRunning || FCancel)
        return;
    FCancel = true;
    // Pressed once is enough: the run ends after the tiles in hand.
    Button1->setText(QStringLiteral("Stopping..."));
    Button1->setEnabled(false);
}

void TForm1::SetRunControls(bool running)
{
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Button2, ComboBox2, ComboBox3, Edit5, Edit2, ComboBox7,
                                                      Edit3, Button6, ComboBox1, ComboBox4, ComboBox6, Button3})
        w->setEnabled(!running);
    // A set's maps are named after their pictures.
    Edit4->setEnabled(!running && FSources.isEmpty());
    Preview->SetPaused(running);
    Button1->setText(running ? QStringLiteral("Stop") : QStringLiteral("Generate!"));
    Button1->setEnabled(true);
    FStopShortcut->setEnabled(running);
}

void TForm1::ClearSummary()
{
    if (FRunning)
        return;
    FLastMap.clear();
    FIncompleteMap.clear();
    Label19->clear();
    Button9->hide();
    Button10->hide();
    Summary->hide();
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Label18->clear();
}

QString TForm1::SummaryMap() const
{
    return FLastMap.isEmpty() ? FIncompleteMap : FLastMap;
}

void TForm1::StartNext()
{
    const TPlannedMap planned = FMaps[FCurrent].Map;
    // What the run leaves of a new map differs from one over an earlier map.
    FMaps[FCurrent].Earlier = QFileInfo::exists(QString::fromStdString(planned.Descriptor)) ||
                              QFileInfo::exists(QString::fromStdString(planned.Store));
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    FEncoded = 0;
    FStored = 0;
    FPng = 0;
    FJpeg = 0;
    FTotal = 0;
    FClock.start();
    try {
        FWorker = std::thread([this, planned, threads] {
            QString failure, stopped;
            TRunResult result;
            QStringList notes;
            try {
                result = RunPlannedMap(planned, *FObserver, threads, [&notes](const TPlannedMap& m) {
                    for (const TCropNote& n : m.CropNotes)
                        notes << QString::fromStdString(CropNoteText(n));
                    for (const auto* list : {&m.PictureNotes, &m.ShapeNotes})
                        for (const std::string& note : *list)
                            notes << QString::fromStdString(note);
                });
                if (result.Cancelled)
                    stopped = QString::fromStdString(StoppedRunText(result));
                for (const std::string& note : result.Notes)
                    notes << QString::fromStdString(note);
            } catch (const std::bad_alloc&) {
                failure = QStringLiteral("Out of memory while generating the map");
            } catch (const std::exception& e) {
                failure = QString::fromStdString(e.what());
            } catch (...) {
                failure = QStringLiteral("The run failed for an unknown reason");
            }
            QMetaObject::invokeMethod(
                this,
                [this, failure, stopped, result, notes] {
                    TMapRun& m = FMaps[FCurrent];
                    m.Notes << notes;
                    // A failure returns no result: the tiles stored are those last reported.
                    m.Tiles = failure.isEmpty() ? result.TilesStored : FStored.load();
                    m.Png = result.PngTiles;
                    m.Jpeg = result.JpegTiles;
                    m.Bytes = result.BytesStored;
                    RunFinished(failure, stopped);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {  // no thread to be had: nothing has started
        FRunning = false;
        FDialogs.ShowError(this, QStringLiteral("Cannot start the run: ") + QString::fromStdString(e.what()));
        return;
    }
    ProgressBar1->setFormat(QStringLiteral("%v of %m tiles encoded, %p%"));
    FTicker->start();
}

void TForm1::RunStarted(int total)
{
    FTotal = total;
    ProgressBar1->setTextVisible(true);
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar1->setRange(0, std::max(1, total));
    ProgressBar1->setValue(0);
    FClock.restart();
    UpdateProgress();
}

void TForm1::TileStored(int count, const QString& text)
{
    (void)count;
    // The run's own text, said to count the tiles stored (the bar counts those encoded).
    Label11->setText(kStoredPrefix + text);
    UpdateProgress();
}

void TForm1::UpdateProgress()
{
    TRunProgress p;
    p.Total = FTotal;
    // Tiles are counted as they are encoded, so that the bar moves for a
    // picture read in order too; a tile encoded again after a split is not
    // counted twice past the total.
    p.Done = std::min(FTotal, std::max(FEncoded.load(), FStored.load()));
    p.Seconds = FClock.isValid() ? FClock.elapsed() / 1000.0 : 0;
    p.Ended = !FRunning;
    ProgressBar1->setValue(p.Done);
    QString text = QString::fromStdString(TimesText(p));
    if (FMaps.size() > 1)
        text = QStringLiteral("Map %1 of %2: ").arg(FCurrent + 1).arg(FMaps.size()) + text;
    Label18->setText(text);
}

void TForm1::RunFinished(const QString& failure, const QString& stopped)
{
    FWorker.join();
    TMapRun& m = FMaps[FCurrent];
    m.Seconds = FClock.elapsed() / 1000.0;
    m.Total = FTotal;
    m.Done = failure.isEmpty() && stopped.isEmpty();
    m.Failure = failure;
    m.Stopped = stopped;
    if (m.Done)
        FLastMap = QString::fromStdString(m.Map.Descriptor), FLastMapCodePage = QString::fromStdString(m.Map.Settings.CodePage);
    // A new map stopped or failed after some tiles is put in place for the
    // tiles stored (the run's rule): the user is told, and may look at it or remove it.
    m.Incomplete = !m.Done && !m.Earlier && QFileInfo::exists(QString::fromStdString(m.Map.Descriptor));
    // The next map of a set, unless the user stopped the set.
    if (stopped.isEmpty() && !FCancel && FCurrent + 1 < FMaps.size()) {
        if (!failure.isEmpty() && !FClosing)
            Label19->setText(QStringLiteral("FAILED %1: %2").arg(QString::fromStdString(m.Map.Settings.SourcePath), failure));
        ++FCurrent;
        StartNext();
        return;
    }
    FTicker->stop();
    FRunning = false;
    SetRunControls(false);
    if (FClosing) {
        // On the way out, a box only for what the user must know: the failure,
        // or what the stopped run left (its tiles, or the earlier map kept).
        if (!failure.isEmpty())
            FDialogs.ShowError(this, failure);
        else if (!stopped.isEmpty())
            FDialogs.ShowMessage(this, stopped);
        close();
        return;
    }
    ShowSummary();
}

// The end of a run in the window and in a box: the summary of a map made,
// the failure of one that failed (never "Done!" for it), or a set's list.
void TForm1::ShowSummary()
{
    const TMapRun& last = FMaps[FCurrent];
    TRunProgress p;
    p.Total = FTotal;
    p.Done = last.Tiles;
    p.Seconds = last.Seconds;
    p.Ended = true;
    p.Compression = last.Map.Settings.Compression;
    p.Png = last.Png;
    p.Jpeg = last.Jpeg;
    // What a stopped or failed run left of a new map, in the same count as the bar.
    auto incomplete = [](const TMapRun& m, int total) {
        return QStringLiteral("An incomplete map was left: \"%1\" holds %2 of its %3 tiles.")
            .arg(QString::fromStdString(m.Map.Descriptor))
            .arg(m.Tiles)
            .arg(total);
    };
    QString text;
    QString note;
    bool anyFailed = false;
    FIncompleteMap.clear();
    if (FMaps.size() == 1) {
        if (!last.Failure.isEmpty()) {
            text = QStringLiteral("Failed: ") + last.Failure;
            anyFailed = true;
        } else if (!last.Stopped.isEmpty()) {
            text = QStringLiteral("The run was stopped. ") + last.Stopped;
        } else {
            text = QString::fromStdString(SummaryLine(p, last.Bytes, last.Map.Descriptor));
            if (AdaptiveIsWasted(p))
                note = QString::fromStdString(AdaptiveNote(p, true, "the compression \"JPEG\""));
        }
        if (last.Incomplete) {
            FIncompleteMap = QString::fromStdString(last.Map.Descriptor);
            FIncompleteSettings = last.Map.Settings;
            FLastMapCodePage = QString::fromStdString(last.Map.Settings.CodePage);
            text += QLatin1Char('\n') + incomplete(last, last.Total) +
                    QStringLiteral(" \"Verify\" checks it, \"Show map\" shows it, \"Remove\" deletes it.");
        }
        for (const QString& n : FPlanNotes + last.Notes)
            text += QLatin1Char('\n') + n;
    } else {
        QStringList lines;
        int made = 0, failed = 0;
        for (const TMapRun& m : FMaps) {
            const QString source = QString::fromStdString(m.Map.Settings.SourcePath);
            if (m.Done) {
                ++made;
                lines << QStringLiteral("made %1: %2 tiles, %3, %4; %5")
                             .arg(source)
                             .arg(m.Tiles)
                             .arg(QString::fromStdString(FormatBytes(m.Bytes)),
                                  QString::fromStdString(FormatSeconds(m.Seconds)),
                                  QString::fromStdString(m.Map.Descriptor));
            } else if (!m.Failure.isEmpty()) {
                ++failed;
                lines << QStringLiteral("FAILED %1: %2").arg(source, m.Failure);
            } else if (!m.Stopped.isEmpty()) {
                lines << QStringLiteral("stopped %1: %2").arg(source, m.Stopped);
            } else {
                lines << QStringLiteral("not made %1: stopped before it").arg(source);
            }
            if (m.Incomplete)
                lines << QStringLiteral("  ") + incomplete(m, m.Total);
            for (const QString& n : m.Notes)
                lines << QStringLiteral("  ") + n;
        }
        anyFailed = failed > 0;
        text = QStringLiteral("%1 of %2 maps made, %3 failed.").arg(made).arg(FMaps.size()).arg(failed);
        lines = FPlanNotes + lines;
        lines.prepend(text);
        FDialogs.ShowMessage(this, lines.join(QLatin1Char('\n')));
        text = lines.join(QLatin1Char('\n'));
    }
    // The bar ends on the tiles stored, the count the messages give.
    ProgressBar1->setFormat(QStringLiteral("%v of %m tiles stored, %p%"));
    ProgressBar1->setValue(!anyFailed && last.Done ? ProgressBar1->maximum() : std::min(last.Tiles, ProgressBar1->maximum()));
    Label18->setText(QString::fromStdString(TimesText(p)));
    Label19->setText(note.isEmpty() ? text : text + QLatin1Char('\n') + note);
    Button7->setEnabled(!SummaryMap().isEmpty());
    Button8->setEnabled(!SummaryMap().isEmpty());
    Button9->setVisible(FShowMap && !SummaryMap().isEmpty());
    Button10->setVisible(!FIncompleteMap.isEmpty());
    Button10->setEnabled(true);
    Summary->show();
    if (FMaps.size() == 1) {
        const QString incompleteLine = FIncompleteMap.isEmpty() ? QString() : QLatin1Char('\n') + incomplete(last, last.Total);
        if (anyFailed)
            FDialogs.ShowError(this, last.Failure + incompleteLine);
        else
            FDialogs.ShowMessage(this, note.isEmpty() ? text : text + QLatin1Char('\n') + note);
    }
}

void TForm1::RemoveClick()
{
    if (FIncompleteMap.isEmpty() || FRunning)
        return;
    if (!FDialogs.Ask(this, QStringLiteral("Remove the incomplete map \"%1\": its descriptor, its store folder "
                                           "and its lists?")
                                .arg(FIncompleteMap)))
        return;
    RemoveMapOf(FIncompleteSettings);
    Label19->setText(Label19->text() + QStringLiteral("\nThe incomplete map was removed."));
    FIncompleteMap.clear();
    Button7->setEnabled(!SummaryMap().isEmpty());
    Button8->setEnabled(!SummaryMap().isEmpty());
    Button9->setVisible(FShowMap && !SummaryMap().isEmpty());
    Button10->hide();
}

void TForm1::OpenFolderClick()
{
    if (SummaryMap().isEmpty())
        return;
    // The output folder: the map's four folders, as they go to the phone.
    const QString root = QFileInfo(QFileInfo(SummaryMap()).absolutePath()).absolutePath();
    FDialogs.OpenUrl(QUrl::fromLocalFile(root).toString());
}

void TForm1::VerifyClick()
{
    if (SummaryMap().isEmpty())
        return;
    const TVerifyReport report = VerifyMap(SummaryMap().toStdString(), FLastMapCodePage.toStdString());
    if (report.Faults.empty()) {
        QString text = QString::fromStdString(VerifySummary(report));
        const std::string unused = VerifyUnusedNote(report);
        if (!unused.empty())
            text += QLatin1Char('\n') + QString::fromStdString(unused);
        FDialogs.ShowMessage(this, text);
        return;
    }
    QStringList lines{QString::fromStdString(VerifyFaultHeading(report))};
    for (std::size_t i = 0; i < report.Faults.size() && i < 10; ++i)
        lines << QString::fromStdString(report.Faults[i]);
    FDialogs.ShowError(this, lines.join(QLatin1Char('\n')));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (FRunning && !FClosing) {
        // Stop after the tile in progress; the window closes when the store
        // is complete. What a stopped run leaves is the run's rule.
        if (!FDialogs.Ask(this, QStringLiteral("A map is being made. Stop the run and close the window?\n\n"
                                               "A stopped run keeps an earlier map of the name as it was."))) {
            event->ignore();
            return;
        }
        FCancel = true;
        FClosing = true;
        event->ignore();
        return;
    }
    if (FRunning) {
        event->ignore();
        return;
    }
    SaveSettings();
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The point lists take what the window grows by.
    GroupBox2->setGeometry(470, 4, std::max(361, width() - 478), std::max(317, height() - 4 - kBottomMargin));
    PageControl1->setGeometry(5, 40, GroupBox2->width() - 8, GroupBox2->height() - 44);
}

namespace {

QStringList DroppedFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FRunning && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedFiles(event->mimeData());
    if (FRunning || paths.isEmpty())
        return;
    SetSources(paths);
    event->acceptProposedAction();
}

void TForm1::SaveSettings() const
{
    QSettings settings;
    settings.setValue(QStringLiteral("source"), FSources.isEmpty() ? QStringList{Edit1->text()} : FSources);
    settings.setValue(QStringLiteral("name"), FNameEdited ? Edit4->text() : QString());
    settings.setValue(QStringLiteral("caption"), Edit2->text());
    settings.setValue(QStringLiteral("out"), Edit3->text());
    settings.setValue(QStringLiteral("tileWidth"), ComboBox2->currentText());
    settings.setValue(QStringLiteral("tileHeight"), ComboBox3->currentText());
    settings.setValue(QStringLiteral("store"), ComboBox1->currentIndex());
    settings.setValue(QStringLiteral("compression"), ComboBox4->currentIndex());
    settings.setValue(QStringLiteral("quality"), TrackBar1->value());
    settings.setValue(QStringLiteral("depth"), ComboBox6->currentIndex());
    settings.setValue(QStringLiteral("codepage"), ComboBox7->currentText());
    settings.setValue(QStringLiteral("crop"), Edit5->text());
}

void TForm1::LoadSettings()
{
    const QSettings settings;
    auto index = [&settings](const char* key, QComboBox* box) {
        const int i = settings.value(QLatin1String(key), box->currentIndex()).toInt();
        if (i >= 0 && i < box->count())
            box->setCurrentIndex(i);
    };
    auto text = [&settings](const char* key, QComboBox* box) {
        const int i = box->findText(settings.value(QLatin1String(key), box->currentText()).toString());
        if (i >= 0)
            box->setCurrentIndex(i);
    };
    if (settings.contains(QStringLiteral("out")))
        Edit3->setText(settings.value(QStringLiteral("out")).toString());
    if (settings.contains(QStringLiteral("caption")))
        Edit2->setText(settings.value(QStringLiteral("caption")).toString());
    text("tileWidth", ComboBox2);
    text("tileHeight", ComboBox3);
    index("store", ComboBox1);
    index("compression", ComboBox4);
    index("depth", ComboBox6);
    if (settings.contains(QStringLiteral("quality")))
        TrackBar1->setValue(std::clamp(settings.value(QStringLiteral("quality")).toInt(), 0, 100));
    if (settings.contains(QStringLiteral("codepage")))
        ComboBox7->setCurrentText(settings.value(QStringLiteral("codepage")).toString());
    Edit5->setText(settings.value(QStringLiteral("crop")).toString());
    SetSources(settings.value(QStringLiteral("source")).toStringList());
    const QString name = settings.value(QStringLiteral("name")).toString();
    if (!name.isEmpty() && FSources.isEmpty()) {
        Edit4->setText(name);
        FNameEdited = true;
    }
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        FDialogs.ShowError(this, QString::fromStdString(e.what()));
    }
}
