#include "ui/mainform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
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

#include "generation/run.h"
#include "generation/settings.h"
#include "generation/version.h"
#include "ui/picker.h"
#include "points/pointlist.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/hyperlink.h"
#include "ui/map_viewer.h"
#include "ui/memo.h"
#include "ui/output_folder.h"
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
// client area of 839 x 341 inside the frames the design was made with.
constexpr int kClientWidth = 839;
constexpr int kClientHeight = 341;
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
    memo->setGeometry(0, 32, 345, 209);
    return memo;
}

// The file name part of a path, less its last 4 characters (an extension
// such as ".bmp") or 5 for ".tiff" and ".jpeg"; a name of 3 characters or
// fewer stays whole.
QString MapNameOf(const QString& path)
{
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QList<uint> chars = file.toUcs4();
    qsizetype cut = 4;
    for (const char* ext : kFiveCharacterExtensions)
        if (file.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            cut = 5;
    if (chars.size() >= cut)
        chars.resize(chars.size() - cut);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());
}

}  // namespace

class TForm1::TWindowObserver final : public TRunObserver {
public:
    explicit TWindowObserver(TForm1& form) : FForm(form) {}

    void RunStarted(int total) override
    {
        QMetaObject::invokeMethod(&FForm, [form = &FForm, total] { form->RunStarted(total); }, Qt::QueuedConnection);
    }

    void TileStored(int count, const std::string& progressText) override
    {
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
    // The controls are placed for one size: the window keeps it, and offers
    // no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(WindowFont());
    CreateControls();
    SetTabOrder();
    setFixedSize(kClientWidth, kClientHeight);
    move(153, 145);
    FormCreate();
    FObserver = std::make_unique<TWindowObserver>(*this);
    FForm2 = new TForm2(FDialogs, this);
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
    Label1 = NewLabel(QStringLiteral("source BMP"), this, 8, 0);
    Edit1 = NewEdit(QString(), this, 8, 16, 433, 21);
    Button2 = NewButton(QStringLiteral("..."), this, 436, 16, 29, 21);

    const GenerationSettings defaults;
    ComboBox2 = NewComboBox(TileSizeItems(), TileSizeIndex(defaults.TileWidth), this, 47, 45, 90);
    Label2 = NewLabelBefore(QStringLiteral("tileW"), this, 18, 48, ComboBox2->x());
    Label13 = NewLabel(QString(), this, 144, 48);
    ComboBox3 = NewComboBox(TileSizeItems(), TileSizeIndex(defaults.TileHeight), this, 47, 69, 90);
    Label3 = NewLabelBefore(QStringLiteral("tileH"), this, 19, 74, ComboBox3->x());

    Edit2 = NewEdit(QStringLiteral("ы"), this, 47, 93, 240, 21);
    Edit2->setMaxLength(32);
    Label5 = NewLabelBefore(QStringLiteral("Caption"), this, 9, 96, Edit2->x());
    Edit4 = NewEdit(QString(), this, 48, 118, 121, 21);
    Label15 = NewLabelBefore(QStringLiteral("Name"), this, 12, 122, Edit4->x());
    Edit3 = NewEdit(QString(), this, 48, 149, 401, 21);
    Label6 = NewLabelBefore(QStringLiteral("save to"), this, 6, 152, Edit3->x());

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
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(0, 288, 465, 17);

    Label7 = NewLabel(QStringLiteral("Обратная связь:"), this, 3, 316);
    HyperLink1 = new THyperLink(
        QStringLiteral("mailto:%1?subject=tessellor").arg(QString::fromUtf8(kFeedbackAddress)), this);
    QFont linkFont = WindowFontPixels(11);
    linkFont.setUnderline(true);
    HyperLink1->setFont(linkFont);
    HyperLink1->adjustSize();
    HyperLink1->move(99, 316);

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
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int value) {
        FQuality = value;
        TrackBar1Change();
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(HyperLink1, &THyperLink::clicked, this, [this] { HyperLink1Click(); });

    // Below the point-list group, right-aligned with it: the row beside the
    // link is the link's.
    OpenMapButton = NewButton(QStringLiteral("Open map..."), this, 741, 322, 90, 19);
    OpenMapButton->setObjectName(QStringLiteral("OpenMapButton"));
    ShowMapButton = NewButton(QStringLiteral("Show map"), this, 646, 322, 90, 19);
    ShowMapButton->setObjectName(QStringLiteral("ShowMapButton"));
    ShowMapButton->hide();
    // Outside the design's Tab order, which stays as it is.
    OpenMapButton->setFocusPolicy(Qt::ClickFocus);
    ShowMapButton->setFocusPolicy(Qt::ClickFocus);
    connect(OpenMapButton, &QPushButton::clicked, this, [this] { Guarded([this] { OpenMapClick(); }); });
    connect(ShowMapButton, &QPushButton::clicked, this, [this] { ShowMap(FLastMap); });
}

// The progress text of a large adaptive run must fit between the button and
// the point-list group. In a face wider than the design's the letters close
// up a little; a longer text still takes a second line, which the space
// above the progress bar holds.
void TForm1::FitProgressLabel()
{
    static const QString longest = QStringLiteral("Processed 123456, PNG 66.67%, JPEG 33.33%");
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
    GroupBox2->setGeometry(470, 4, 361, 317);
    Label9 = NewLabel(QStringLiteral("Format:"), GroupBox2, 8, 20);
    // Moved right when "Format:" needs it (from 48 to 54 in DejaVu Sans).
    const int boxLeft = std::max(48, Label9->x() + Label9->width() + kLabelGap);
    ComboBox5 = NewComboBox({"plain text", "binary"}, 0, GroupBox2, boxLeft, 16, 145);
    ComboBox5->setEnabled(false);

    PageControl1 = new QTabWidget(GroupBox2);
    PageControl1->setGeometry(5, 40, 353, 273);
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
    const QList<QWidget*> order = {Edit1,     Button1,   Edit2, Edit3, Button2, ComboBox2, ComboBox3, ComboBox1,
                                   ComboBox4, tabs,      MemoW, MemoP, Button4, Button3,   Button5,   TrackBar1,
                                   ComboBox6, Edit4};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    for (QWidget* passive : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(HyperLink1)})
        passive->setFocusPolicy(Qt::NoFocus);
}

void TForm1::FormCreate()
{
    Edit3->setText(DefaultOutputRoot(QCoreApplication::applicationDirPath(), QDir::homePath()));
    ComboBox2Change();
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

void TForm1::TrackBar1Change()
{
    Label12->setText(QString::number(TrackBar1->value()));
}

void TForm1::Button2Click()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("pictures and maps (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.map);;bitmaps (*.bmp);;maps (*.map);;all files (*)"));
    if (path.isEmpty())
        return;
    Edit1->setText(path);
    Edit4->setText(MapNameOf(Edit1->text()));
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
    const std::string text = LoadListFile(path.toStdString(), kDefaultCodePage);
    SetMemoText(*memo, QString::fromStdString(text));
}

void TForm1::Button4Click()
{
    const QString path = FDialogs.SaveFile(this);
    if (path.isEmpty())
        return;
    QPlainTextEdit* memo = ActiveMemo();
    SaveListFile(path.toStdString(), MemoText(*memo).toStdString(), kDefaultCodePage,
                 memo == MemoW ? "waymark list" : "point list");
}

void TForm1::Button5Click()
{
    if (FForm2->ShowPoints(Edit1->text(), ActiveMemo()))
        FDialogs.ShowModal(*FForm2);
}

void TForm1::OpenMapClick()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("maps (*.map);;all files (*)"));
    if (!path.isEmpty())
        ShowMap(path);
}

void TForm1::ShowMap(const QString& path)
{
    ShowMapViewer(FDialogs, path, this);
}

void TForm1::HyperLink1Click()
{
    FDialogs.OpenUrl(HyperLink1->text());
}

void TForm1::Button1Click()
{
    // One run at a time: a press during a run starts nothing.
    if (FRunning)
        return;
    GenerationSettings s;
    s.SourcePath = Edit1->text().toStdString();
    s.MapName = Edit4->text().toStdString();
    s.MapCaption = Edit2->text().toStdString();
    s.OutputRoot = Edit3->text().toStdString();
    s.TileWidth = ComboBox2->currentText().toInt();
    s.TileHeight = ComboBox3->currentText().toInt();
    s.StoreKind = kStoreKinds[ComboBox1->currentIndex()].Value;
    s.Compression = kCompressions[ComboBox4->currentIndex()].Value;
    s.DepthHint = kDepthHints[ComboBox6->currentIndex()].Value;
    s.PointListFormat = ComboBox5->currentIndex();
    s.WaymarkLines = ListTextToFileBytes(MemoText(*MemoW).toStdString(), s.CodePage, "waymark list");
    s.PointLines = ListTextToFileBytes(MemoText(*MemoP).toStdString(), s.CodePage, "point list");

    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    FRunMap = QString::fromStdString(NormalizedOutputRoot(s.OutputRoot) + "maps/" + s.MapName + ".map");
    FCancel = false;
    FQuality = TrackBar1->value();
    FRunning = true;
    try {
        FWorker = std::thread([this, s, threads] {
            QString failure, stopped;
            try {
                const TRunResult result = RunGeneration(s, *FObserver, threads);
                if (result.Cancelled)
                    stopped = QString::fromStdString(StoppedRunText(result));
            } catch (const std::bad_alloc&) {
                failure = QStringLiteral("Out of memory while generating the map");
            } catch (const std::exception& e) {
                failure = QString::fromStdString(e.what());
            } catch (...) {
                failure = QStringLiteral("The run failed for an unknown reason");
            }
            QMetaObject::invokeMethod(
                this, [this, failure, stopped] { RunFinished(failure, stopped); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {  // no thread to be had: nothing has started
        FRunning = false;
        FDialogs.ShowError(this, QStringLiteral("Cannot start the run: ") + QString::fromStdString(e.what()));
    }
}

void TForm1::RunStarted(int total)
{
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar1->setRange(0, std::max(1, total));
    ProgressBar1->setValue(0);
}

void TForm1::TileStored(int count, const QString& text)
{
    ProgressBar1->setValue(count);
    Label11->setText(text);
}

void TForm1::RunFinished(const QString& failure, const QString& stopped)
{
    FWorker.join();
    FRunning = false;
    ProgressBar1->setValue(0);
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
    // A whole map can be looked at at once.
    if (failure.isEmpty() && stopped.isEmpty()) {
        FLastMap = FRunMap;
        ShowMapButton->show();
    }
    FDialogs.ShowMessage(this, QStringLiteral("Done!"));
    if (!failure.isEmpty())
        FDialogs.ShowError(this, failure);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (FRunning) {
        // Stop after the tile in progress; the window closes when the store
        // is complete.
        FCancel = true;
        FClosing = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        FDialogs.ShowError(this, QString::fromStdString(e.what()));
    }
}
