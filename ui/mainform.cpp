#include "ui/mainform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "generation/map_settings.h"
#include "generation/progress.h"
#include "generation/version.h"
#include "platform/error.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/hyperlink.h"
#include "ui/main_menu.h"
#include "ui/map_viewer.h"
#include "ui/memo.h"
#include "ui/messages.h"
#include "ui/output_folder.h"
#include "ui/picker.h"
#include "ui/recent_maps.h"
#include "ui/point_lists.h"
#include "ui/replace_question.h"
#include "ui/run_controller.h"
#include "ui/run_preview.h"
#include "ui/run_summary.h"
#include "ui/settings_panel.h"
#include "ui/trackbar.h"

namespace {

// Geometry is given for the client area; the outer size of 847 x 368 holds a
// client area of 839 x 341 inside the frames the design was made with. The
// window is taller by the rows added below the progress bar (the time line,
// the finished run's summary) and may grow; the point lists grow with it.
constexpr int kClientWidth = 839;
constexpr int kClientHeight = 436;
// Below the point-list group, as in the design.
constexpr int kBottomMargin = 20;

// Before the progress text, which names no unit.
const QString kStoredPrefix = QStringLiteral("Stored: ");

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

TForm1::TForm1(TDialogs& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    setFont(WindowFont());
    FForm2 = new TForm2(FDialogs, this);
    CreateControls();
    SetTabOrder();
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    // Before the remembered place and size, which include the bar.
    FMainMenu = new TMainMenu(*this, FDialogs);
    PlaceMenuBar();
    move(153, 145);
    setAcceptDrops(true);
    FormCreate();
    FForm2->SetLists(MemoW, MemoP, Edit5);
    // Shift+drag in the picker sets the crop, as --crop would take it.
    FForm2->SetCropHandler([this](QRect r) {
        Edit5->setText(QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    });
    FForm2->SetCodePageBox(ComboBox7);
}

// The run controller, a child, stops a run in hand and waits for its store.
TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    Settings = new TSettingsPanel(FDialogs, this);
    TSettingsPanel& s = *Settings;
    Label1 = s.Label1, Edit1 = s.Edit1, Button2 = s.Button2, Label2 = s.Label2, ComboBox2 = s.ComboBox2;
    Label13 = s.Label13, Label3 = s.Label3, ComboBox3 = s.ComboBox3, Label5 = s.Label5, Edit2 = s.Edit2;
    Label15 = s.Label15, Edit4 = s.Edit4, Label6 = s.Label6, Edit3 = s.Edit3, Label4 = s.Label4;
    ComboBox1 = s.ComboBox1, Label8 = s.Label8, ComboBox4 = s.ComboBox4, Label10 = s.Label10;
    Label12 = s.Label12, TrackBar1 = s.TrackBar1, Label14 = s.Label14, ComboBox6 = s.ComboBox6;
    Label16 = s.Label16, ComboBox7 = s.ComboBox7, Label17 = s.Label17, Edit5 = s.Edit5, Button6 = s.Button6;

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

    Summary = new TRunSummary(FDialogs, this);
    Label19 = Summary->Label19, Button7 = Summary->Button7, Button8 = Summary->Button8;
    Button9 = Summary->Button9, Button10 = Summary->Button10;

    Label7 = NewLabel(QStringLiteral("Обратная связь:"), this, 3, 414);
    HyperLink1 = new THyperLink(
        QStringLiteral("mailto:%1?subject=tessellor").arg(QString::fromUtf8(kFeedbackAddress)), this);
    QFont linkFont = WindowFontPixels(11);
    linkFont.setUnderline(true);
    HyperLink1->setFont(linkFont);
    HyperLink1->adjustSize();
    HyperLink1->move(99, 414);

    Lists = new TPointLists(
        FDialogs, *FForm2, [this] { return CodePage(); }, [this] { return Edit1->text(); }, this);
    Lists->Place(QRect(470, 4, 361, kClientHeight - 4 - kBottomMargin));
    Lists->SetFileHints([this] { return MapsFolder(); }, [this] { return Edit4->text(); });
    GroupBox2 = Lists, Label9 = Lists->Label9, ComboBox5 = Lists->ComboBox5, PageControl1 = Lists->PageControl1;
    TabSheet1 = Lists->TabSheet1, TabSheet2 = Lists->TabSheet2, MemoW = Lists->MemoW, MemoP = Lists->MemoP;
    Button3 = Lists->Button3, Button4 = Lists->Button4, Button5 = Lists->Button5;

    const std::pair<QWidget*, const char*> names[] = {
        {Button1, "Button1"}, {Label11, "Label11"}, {ProgressBar1, "ProgressBar1"}, {Label7, "Label7"},
        {HyperLink1, "HyperLink1"}, {Label18, "Label18"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
    const std::pair<QWidget*, const char*> tips[] = {
        {Button1, "Make the map (Ctrl+G or Enter). An earlier map of the name is replaced only when you agree. "
                  "During a run the button is \"Stop\" (or press Esc): the tiles stored so far are kept."},
        {ProgressBar1, "During a run: tiles encoded of all tiles of the map. At the end: tiles stored in the map."},
        {Label11, "Tiles stored in the map so far, and how often PNG and JPEG won (adaptive)."},
        {HyperLink1, "Write to the author."},
    };
    for (const auto& [control, tip] : tips)
        control->setToolTip(QString::fromUtf8(tip));
    FitProgressLabel();

    // At the right end of the summary's row of actions, there before any run.
    OpenMapButton = NewButton(QStringLiteral("Open map..."), this, 365, 383, 100, 25);
    OpenMapButton->setObjectName(QStringLiteral("OpenMapButton"));
    OpenMapButton->setToolTip(QStringLiteral("Look at a map made earlier (its maps/NAME.map): its tiles at any zoom, "
                                             "which are PNG or JPEG, and its places (Ctrl+Shift+O)."));

    Preview = new TRunPreview([this] { return Request(); }, [this] { return TrackBar1->value(); }, this);
    Preview->setGeometry(0, 326, 362, 86);
    Preview->SetCompressionBox(ComboBox4);
    Preview->ShareWith(Summary);
    Preview->Watch({Edit1, ComboBox2, ComboBox3, Edit5, ComboBox7, ComboBox4, TrackBar1, MemoW, MemoP});

    Run = new TRunController(this);
    ConnectParts();
}

void TForm1::ConnectParts()
{
    auto guarded = [this](auto handler) { return [this, handler] { Guarded(FDialogs, this, handler); }; };
    // The button is "Stop" during a run; Ctrl+G and Enter only ever start one.
    connect(Button1, &QPushButton::clicked, this, [this, guarded] {
        if (Running())
            StopClick();
        else
            guarded([this] { Button1Click(); })();
    });
    connect(OpenMapButton, &QPushButton::clicked, this, guarded([this] { OpenMapClick(); }));
    connect(HyperLink1, &THyperLink::clicked, this, [this] { HyperLink1Click(); });

    connect(Settings, &TSettingsPanel::sourceChanged, this, [this] { ClearSummary(); });
    connect(Settings, &TSettingsPanel::targetChanged, this, [this] { ClearSummary(); });
    connect(Settings, &TSettingsPanel::generateRequested, this, guarded([this] { Button1Click(); }));
    connect(Settings, &TSettingsPanel::qualityChanged, Run, &TRunController::SetQuality);

    connect(Run, &TRunController::started, this, &TForm1::RunStarted);
    connect(Run, &TRunController::tileStored, this, [this](int, const QString& text) { TileStored(text); });
    connect(Run, &TRunController::progress, this, &TForm1::UpdateProgress);
    connect(Run, &TRunController::mapFinished, this, &TForm1::MapFinished);
    connect(Run, &TRunController::finished, this, &TForm1::RunFinished);

    // Shortcuts of the window, wherever the focus is.
    auto shortcut = [this](const QKeySequence& keys, auto handler) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, handler);
        return s;
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), guarded([this] { Button1Click(); }));
    // Only during a run, so that Esc stays free otherwise.
    FStopShortcut = shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (Running())
            StopClick();
    });
    FStopShortcut->setEnabled(false);
    // "Show map" shows the map of the last run, read in that run's code page.
    SetShowMapHandler([this](const QString& path) { ShowMap(path, Summary->CodePage()); });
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
                                   Button1,   Button7,   Button8,   Button9,   Button10,  OpenMapButton, tabs, MemoW, MemoP,
                                   Button3,   Button4,   Button5};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    for (QWidget* passive : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(HyperLink1)})
        passive->setFocusPolicy(Qt::NoFocus);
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

void TForm1::Button2Click() { Settings->Button2Click(); }
void TForm1::ComboBox2Change() { Settings->ComboBox2Change(); }
void TForm1::TrackBar1Change() { Settings->TrackBar1Change(); }
void TForm1::ComboBox4Change() { Settings->ComboBox4Change(); }
void TForm1::Button6Click() { Settings->Button6Click(); }
void TForm1::Button3Click() { Lists->Button3Click(); }
void TForm1::Button4Click() { Lists->Button4Click(); }
void TForm1::Button5Click() { Lists->Button5Click(); }
void TForm1::OpenFolderClick() { Summary->OpenFolderClick(); }
void TForm1::VerifyClick() { Summary->VerifyClick(); }
void TForm1::SetSources(const QStringList& paths) { Settings->SetSources(paths); }
std::string TForm1::CodePage() const { return Settings->CodePage(); }
bool TForm1::Running() const { return Run->Running(); }
const QString& TForm1::LastMap() const { return Summary->LastMap(); }
const QString& TForm1::IncompleteMap() const { return Summary->IncompleteMap(); }
void TForm1::SetTileStoredHook(std::function<void(int)> hook) { Run->SetTileStoredHook(std::move(hook)); }

void TForm1::RemoveClick()
{
    if (!Running())
        Summary->RemoveClick();
}

void TForm1::SetShowMapHandler(std::function<void(const QString&)> handler)
{
    Summary->SetShowMapHandler(std::move(handler));
}

void TForm1::OpenMapClick()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("maps (*.map);;all files (*)"), MapsFolder());
    if (!path.isEmpty())
        ShowMap(path);
}

void TForm1::ShowMap(const QString& path, const QString& codePage)
{
    if (ShowMapViewer(FDialogs, path, codePage.isEmpty() ? CodePage() : codePage.toStdString(), this))
        AddRecentMap(path);
}

void TForm1::HyperLink1Click()
{
    if (!FDialogs.OpenUrl(HyperLink1->text()))
        FDialogs.ShowMessage(this, QStringLiteral("No mail program took the link. Write to %1 from the mail program "
                                                  "you use.")
                                       .arg(QString::fromUtf8(kFeedbackAddress)));
}

TMapRequest TForm1::Request() const
{
    TMapRequest r = Settings->Request();
    r.Settings.PointListFormat = Lists->Format();
    // An empty list page keeps the list of a map read as the source.
    const QString waymarks = MemoText(*MemoW), points = MemoText(*MemoP);
    if (!waymarks.isEmpty())
        r.Waymarks = TGivenList{waymarks.toStdString(), {}};
    if (!points.isEmpty())
        r.Points = TGivenList{points.toStdString(), {}};
    return r;
}

void TForm1::Button1Click()
{
    // One run at a time: a press during a run starts nothing.
    if (Running())
        return;
    TMapPlan plan;
    try {
        plan = PlanMaps(Request());
    } catch (const ESettingError& e) {
        // Text the code page cannot hold: say where another is chosen.
        if (QString::fromUtf8(e.what()).contains(QStringLiteral("code page"), Qt::CaseInsensitive))
            throw ESettingError(e.what() + CodePageHint(QString::fromStdString(CodePage())).toStdString());
        throw;
    }
    // What the lists lose is asked before any earlier map is.
    if (!MayGoOnLeavingOut(FDialogs, this, LeftOutNotesOf(plan)))
        return;
    FPlanNotes.clear();
    if (!AskBeforeReplacing(FDialogs, this, plan.Maps, FPlanNotes))
        return;
    for (const TCropNote& n : plan.CropNotes)
        FPlanNotes << QString::fromStdString(CropNoteText(n));
    SaveSettings();
    ClearSummary();
    try {
        Run->Start(plan.Maps, TrackBar1->value());
    } catch (const std::exception& e) {  // no thread to be had: nothing has started
        FDialogs.ShowError(this, QStringLiteral("Cannot start the run: ") + QString::fromStdString(e.what()));
        return;
    }
    SetRunControls(true);
    ProgressBar1->setFormat(QStringLiteral("%v of %m tiles encoded, %p%"));
}

void TForm1::StopClick()
{
    if (!Running() || Run->Stopping())
        return;
    Run->Stop();
    // Pressed once is enough: the run ends after the tiles in hand.
    Button1->setText(QStringLiteral("Stopping..."));
    Button1->setEnabled(false);
}

void TForm1::SetRunControls(bool running)
{
    Settings->SetRunning(running);
    Lists->SetRunning(running);
    Preview->SetPaused(running);
    Button1->setText(running ? QStringLiteral("Stop") : QStringLiteral("Generate!"));
    Button1->setEnabled(true);
    FStopShortcut->setEnabled(running);
}

void TForm1::ClearSummary()
{
    if (Running())
        return;
    Summary->Clear();
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Label18->clear();
}

void TForm1::RunStarted(int total)
{
    ProgressBar1->setTextVisible(true);
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar1->setRange(0, std::max(1, total));
    ProgressBar1->setValue(0);
    UpdateProgress();
}

void TForm1::TileStored(const QString& text)
{
    // The run's own text, said to count the tiles stored (the bar counts those encoded).
    Label11->setText(kStoredPrefix + text);
    UpdateProgress();
}

void TForm1::UpdateProgress()
{
    const TRunProgress p = Run->Progress();
    ProgressBar1->setValue(p.Done);
    QString text = QString::fromStdString(TimesText(p));
    if (Run->Maps().size() > 1)
        text = QStringLiteral("Map %1 of %2: ").arg(Run->Current() + 1).arg(Run->Maps().size()) + text;
    Label18->setText(text);
}

void TForm1::MapFinished(int index)
{
    const TMapRun& m = Run->Maps()[static_cast<std::size_t>(index)];
    // A set goes on after a failed map: said at once.
    if (Running() && !m.Failure.isEmpty() && !FClosing)
        Summary->ShowInterim(
            QStringLiteral("FAILED %1: %2").arg(QString::fromStdString(m.Map.Settings.SourcePath), m.Failure));
}

void TForm1::RunFinished()
{
    SetRunControls(false);
    const std::vector<TMapRun>& maps = Run->Maps();
    const TMapRun& last = maps[Run->Current()];
    if (FClosing) {
        // On the way out, a box only for what the user must know: the failure,
        // or what the stopped run left (its tiles, or the earlier map kept).
        if (!last.Failure.isEmpty())
            FDialogs.ShowError(this, last.Failure);
        else if (!last.Stopped.isEmpty())
            FDialogs.ShowMessage(this, last.Stopped);
        close();
        return;
    }
    // The bar ends on the tiles stored, the count the messages give.
    const bool anyFailed = std::any_of(maps.begin(), maps.end(), [](const TMapRun& m) { return !m.Failure.isEmpty(); });
    ProgressBar1->setFormat(QStringLiteral("%v of %m tiles stored, %p%"));
    ProgressBar1->setValue(!anyFailed && last.Done ? ProgressBar1->maximum()
                                                   : std::min(last.Tiles, ProgressBar1->maximum()));
    TRunProgress p;
    p.Total = last.Total;
    p.Done = last.Tiles;
    p.Seconds = last.Seconds;
    p.Ended = true;
    Label18->setText(QString::fromStdString(TimesText(p)));
    Summary->ShowRun(maps, Run->Current(), FPlanNotes);
    for (const TMapRun& m : maps) {
        if (m.Done)
            AddRecentMap(QString::fromStdString(m.Map.Descriptor));
    }
    ShowWholeSummary();
}

// A set's lines may need more room than the window gives: it grows as far as
// the screen allows (the lines scroll beyond that).
void TForm1::ShowWholeSummary(int tries)
{
    if (Summary->Rows() == 0 || !screen())
        return;
    const int room = screen()->availableGeometry().bottom() - frameGeometry().bottom();
    const int grow = std::min(Summary->MissingHeight(), room);
    if (grow <= 0)
        return;
    resize(width(), height() + grow);
    // Lines wrap anew in the new size: looked at again once it is in place.
    if (tries > 1)
        QTimer::singleShot(50, this, [this, tries] { ShowWholeSummary(tries - 1); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (Running() && !FClosing) {
        // Stop after the tile in progress; the window closes when the store
        // is complete. What a stopped run leaves is the run's rule.
        if (!FDialogs.Ask(this, QStringLiteral("A map is being made. Stop the run and close the window?\n\n"
                                               "A stopped run keeps an earlier map of the name as it was."))) {
            event->ignore();
            return;
        }
        Run->Stop();
        FClosing = true;
        event->ignore();
        return;
    }
    if (Running()) {
        event->ignore();
        return;
    }
    SaveSettings();
    // The lists are not kept between starts: edits not saved are asked about.
    if (!Lists->MayClose()) {
        FClosing = false;  // a run stopped to close leaves the window open now
        event->ignore();
        return;
    }
    event->accept();
}

// A larger window gives a third of its extra width to the settings column
// (its paths, the bar and the summary widen) and the rest to the lists; its
// extra height goes to the lists and to the summary, so that a set's lines show.
void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int dx = std::max(0, width() - kClientWidth) / 3;
    const int top = FMenuHeight;  // the menu bar's, above the controls
    const int dy = std::max(0, height() - top - kClientHeight);
    Settings->Widen(dx);
    ProgressBar1->resize(465 + dx, ProgressBar1->height());
    Label18->resize(465 + dx, Label18->height());
    Summary->setGeometry(0, top + 326, 465 + dx, 84 + dy);
    Preview->setGeometry(0, top + 326, 362 + dx, 86 + dy);
    OpenMapButton->move(365 + dx, top + 383 + dy);
    Label7->move(3, top + 414 + dy);
    HyperLink1->move(99, top + 414 + dy);
    Lists->Place(QRect(470 + dx, top + 4, std::max(361, width() - 478 - dx),
                       std::max(317, height() - top - 4 - kBottomMargin)));
    Label11->resize(GroupBox2->x() - 1 - Label11->x(), Label11->height());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!Running() && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedFiles(event->mimeData());
    if (Running() || paths.isEmpty())
        return;
    SetSources(paths);
    event->acceptProposedAction();
}

void TForm1::SaveSettings() const
{
    QSettings settings;
    Settings->Save(settings);
    settings.setValue(QStringLiteral("window"), saveGeometry());
}

void TForm1::LoadSettings()
{
    QSettings settings;
    Settings->Load(settings);
    // The place and size the window had when it was last closed.
    if (settings.contains(QStringLiteral("window")))
        restoreGeometry(settings.value(QStringLiteral("window")).toByteArray());
}
void TForm1::PlaceMenuBar()
{
    if (layout()) {  // controls in a layout make room for the bar themselves
        layout()->setMenuBar(FMainMenu);
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(FMainMenu);
    layout->addStretch();
    FMenuHeight = FMainMenu->sizeHint().height();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != FMainMenu && !child->isWindow())
            child->move(child->x(), child->y() + FMenuHeight);
    }
    setMinimumSize(kClientWidth, kClientHeight + FMenuHeight);
    resize(width(), height() + FMenuHeight);
}

QString TForm1::MapsFolder() const
{
    const QString root = QString::fromStdString(NormalizedOutputRoot(Edit3->text().toStdString()));
    const QDir maps(root + QStringLiteral("maps"));
    if (maps.exists())
        return maps.absolutePath();
    return !root.isEmpty() && QDir(root).exists() ? QDir(root).absolutePath() : QString();
}

void TForm1::ShowLastMap()
{
    if (LastMap().isEmpty()) {
        FDialogs.ShowMessage(this, QStringLiteral("No map has been made in this window yet. File > Recent maps lists "
                                                  "the maps made or opened before."));
        return;
    }
    ShowMap(LastMap(), Summary->CodePage());
}

void TForm1::ReopenMapSettingsClick()
{
    const QString path = FDialogs.OpenFile(this, QStringLiteral("maps (*.map);;all files (*)"), MapsFolder());
    if (!path.isEmpty())
        ReopenMapSettings(path);
}

void TForm1::ReopenMapSettings(const QString& descriptor)
{
    if (Running())
        return;
    // Read whole before anything changes: a map that cannot be read leaves the window as it was.
    const TMapSettingsRead read = ReadMapSettings(descriptor.toStdString(), CodePage());
    Settings->ApplyMap(read.Settings);
    Lists->SetLists(QString::fromStdString(read.Waymarks), QString::fromStdString(read.Points));
    AddRecentMap(descriptor);
}
