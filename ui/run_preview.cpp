/*
 * Weighs the chosen picture in the background and shows the map's shape and an estimate for each
 * compression. A change in a watched control restarts a short delay, after which Start plans the
 * map on the window's thread and hands copies to a worker, whose result comes back to Show through
 * the event queue. A generation number makes Show drop superseded results, while a stop flag per
 * worker ends their work early. The last sample is kept under a key, so that changes which do not
 * touch it need new estimates only. The functions at the end gather the notes to be confirmed
 * before a run.
 */
#include "ui/run_preview.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>

#include "generation/crop.h"
#include "ui/dialogs.h"

namespace {

// A pause after the last change before weighing: typing a path or a crop
// does not start a weighing per key.
constexpr int kDelayMs = 400;

// For the rich text label: a path or message holding "<" or "&" would otherwise be read as markup.
QString Html(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// What makes a sample: the picture as it is on disk, the crop, the tiles'
// size and the code page of a map read as the source.
std::string SampleKey(const GenerationSettings& s)
{
    // Size and time are part of the key, so a picture rewritten under the same path is sampled
    // again. The JPEG quality is left out because it goes into the estimates, not the sample.
    const QFileInfo file(QString::fromStdString(s.SourcePath));
    return s.SourcePath + '\n' + (s.Crop ? CropText(*s.Crop) : std::string()) + '\n' + std::to_string(s.TileWidth) +
           'x' + std::to_string(s.TileHeight) + '\n' + s.CodePage + '\n' + std::to_string(file.size()) + '\n' +
           std::to_string(file.lastModified().toMSecsSinceEpoch());
}

int Threads()
{
    // hardware_concurrency may return 0 when the count is not known; that becomes 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// Filled by the worker, then read by Show on the window's thread. After a failure or a stop,
// Sample may be null and Estimates short, so those two are checked before anything else is used.
struct TRunPreview::TResult {
    int Generation = 0;
    QString Failure;
    bool Stopped = false;
    std::string SampleKey;
    std::shared_ptr<const TTileSample> Sample;
    GenerationSettings Settings;
    QStringList Notes;
    int Maps = 1;
    int Threads = 1;
    std::vector<TCompressionEstimate> Estimates;
};

// Both callbacks read the window's settings and are called in Start, on the window's thread, not
// by the worker.
TRunPreview::TRunPreview(std::function<TMapRequest()> request, std::function<int()> quality, QWidget* parent)
    : QLabel(parent), FRequest(std::move(request)), FQuality(std::move(quality))
{
    setObjectName(QStringLiteral("RunPreview"));
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lines are made to fit; a long refusal wraps rather than being cut.
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starting a running timer begins its time anew: changes at 0, 200 and 300 ms give one Start
    // at about 700 ms.
    FDelay.setSingleShot(true);
    FDelay.setInterval(kDelayMs);
    connect(&FDelay, &QTimer::timeout, this, [this] { Start(); });
    setText(QStringLiteral("<b>What the run will do</b> shows here once a source picture is chosen."));
}

// The workers hold `this`, and destroying a joinable std::thread ends the program, so all are
// joined here. The retired ones were told to stop when they were retired.
TRunPreview::~TRunPreview()
{
    Stop();
    if (FWorker.joinable())
        FWorker.join();
    for (TRetired& r : FRetired)
        r.Thread.join();
}

// Connects the signal that fits the kind of control; a widget of another kind is passed over
// without a word.
void TRunPreview::Watch(const std::vector<QWidget*>& controls)
{
    for (QWidget* w : controls) {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            connect(edit, &QLineEdit::textChanged, this, [this] { Refresh(); });
        else if (auto* box = qobject_cast<QComboBox*>(w))
            connect(box, &QComboBox::currentTextChanged, this, [this] { Refresh(); });
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            connect(slider, &QAbstractSlider::valueChanged, this, [this] { Refresh(); });
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            connect(memo, &QPlainTextEdit::textChanged, this, [this] { Refresh(); });
    }
}

void TRunPreview::ShareWith(QWidget* summary)
{
    FSummary = summary;
    summary->installEventFilter(this);
    // isHidden tells of the widget's own hiding, so this is right before the window is on screen,
    // when isVisible would be false for both.
    setVisible(summary->isHidden());
}

void TRunPreview::SetCompressionBox(QComboBox* box)
{
    FCompressionBox = box;
    // Kept because Show builds the tooltip from this text each time; adding to the box's current
    // one would make it grow with each weighing.
    FCompressionTip = box->toolTip();
}

bool TRunPreview::eventFilter(QObject* watched, QEvent* event)
{
    // ...ToParent: told whether or not the window itself is on screen.
    if (watched == FSummary && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setVisible(event->type() == QEvent::HideToParent);
    return QLabel::eventFilter(watched, event);
}

void TRunPreview::Refresh()
{
    // A change during a pause is dropped, not remembered. Lifting the pause starts nothing either,
    // so a Refresh has to follow it for a new weighing.
    if (!FPaused)
        FDelay.start();
}

void TRunPreview::SetPaused(bool paused)
{
    FPaused = paused;
    if (!paused)
        return;
    // A delay still running would start a new weighing during the pause, so it goes first. The
    // worker is told to stop but not waited for.
    FDelay.stop();
    Stop();
    FBusy = false;
}

void TRunPreview::Stop()
{
    // Null until the first weighing has started.
    if (FStop)
        *FStop = true;
}

// Sets the current worker aside without blocking the window. FWorker must be empty before Start
// assigns a new thread to it, since assigning over a joinable one ends the program.
void TRunPreview::Retire()
{
    Stop();
    if (FWorker.joinable())
        FRetired.push_back({std::move(FWorker), FDone});
    // Those that have ended are joined now; the others when they end.
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        // The flag is the last thing a worker sets, so this join hardly waits.
        if (*it->Done) {
            it->Thread.join();
            it = FRetired.erase(it);
        } else {
            ++it;
        }
    }
}

void TRunPreview::Start()
{
    // Comes before the early returns below, so that a weighing of older settings ends even when
    // there is no source now or the settings are refused. The new generation number then keeps its
    // result off the panel.
    Retire();
    const int generation = ++FGeneration;
    FBusy = false;
    TMapPlan plan;
    // Refused settings arrive as exceptions; they are turned into text here because this runs from
    // a timer's slot, and exceptions must not pass through Qt's event loop.
    try {
        TMapRequest request = FRequest();
        if (request.Sources.empty() || request.Sources.front().empty()) {
            FLines.clear();
            FShown.clear();
            setText(QStringLiteral("<b>What the run will do</b> shows here once a source picture is chosen."));
            emit Weighed();
            return;
        }
        // The name is no matter for what the run does with the picture.
        if (request.Name && request.Name->empty())
            request.Name.reset();
        plan = PlanMaps(request);
    } catch (const std::exception& e) {
        FLines = {QStringLiteral("No estimate: ") + QString::fromStdString(e.what())};
        FShown.clear();
        setText(QStringLiteral("<b>What the run will do</b>: no estimate while the settings are refused:<br>") +
                Html(e.what()));
        emit Weighed();
        return;
    }
    QStringList planNotes;
    for (const TCropNote& n : plan.CropNotes)
        if (n.LeftOut > 0)
            planNotes << QString::fromStdString(CropNoteText(n));
    // Of a set, the first map alone is weighed; the number of maps goes along for the heading.
    const TPlannedMap planned = plan.Maps.front();
    const int maps = static_cast<int>(plan.Maps.size());
    const int quality = FQuality();
    const std::string key = SampleKey(planned.Settings);
    // Moving the quality from 70 to 80 leaves the key as it was, so the sample is used again and
    // the estimates alone are made anew.
    std::shared_ptr<const TTileSample> sample = key == FSampleKey ? FSample : nullptr;
    // Fresh flags for each worker: a retired one keeps its own through its copies, so it stays
    // stopped while the new one runs.
    FStop = std::make_shared<std::atomic<bool>>(false);
    FDone = std::make_shared<std::atomic<bool>>(false);
    FBusy = true;
    setText(FShown + (FShown.isEmpty() ? QString() : QStringLiteral("<br>")) +
            QStringLiteral("<i>weighing the picture...</i>"));
    // Everything the work needs is captured by value, so the window may change its settings
    // meanwhile. `this` serves to post the result, and the destructor's join keeps it valid until
    // then.
    FWorker = std::thread([this, generation, planned, planNotes, maps, quality, key, sample, stop = FStop,
                           done = FDone, hook = FStepHook] {
        auto result = std::make_shared<TResult>();
        result->Generation = generation;
        result->SampleKey = key;
        result->Maps = maps;
        result->Threads = Threads();
        result->Notes = planNotes;
        // Asked by the sampling and by each estimate; the hook therefore runs on the worker's
        // thread.
        const TStopQuery stopped = [stop, hook] {
            if (hook)
                hook();
            return stop->load();
        };
        // An exception leaving a thread's function ends the program, so failures travel in the
        // result. bad_alloc is a std::exception too and has to be caught before it to get its own
        // text.
        try {
            TPlannedMap m = CompleteMap(planned);
            for (const TCropNote& n : m.CropNotes)
                if (n.LeftOut > 0)
                    result->Notes << QString::fromStdString(CropNoteText(n));
            FitMapToPicture(m);
            for (const auto* notes : {&m.PictureNotes, &m.ShapeNotes})
                for (const std::string& note : *notes)
                    result->Notes << QString::fromStdString(note);
            result->Settings = m.Settings;
            result->Sample = sample ? sample : std::make_shared<const TTileSample>(SampleTiles(m.Settings, stopped));
            for (const TChoice<TCompression>& c : kCompressions)
                result->Estimates.push_back(EstimateCompression(*result->Sample, c.Value, quality,
                                                                m.Settings.JpegTables, result->Threads, stopped));
        } catch (const EPictureStopped&) {
            result->Stopped = true;
        } catch (const std::bad_alloc&) {
            result->Failure = QStringLiteral("Out of memory while weighing the picture");
        } catch (const std::exception& e) {
            result->Failure = QString::fromStdString(e.what());
        }
        // Queued, so that Show touches the widgets on their own thread. Posted for failures and
        // stops as well, since Show clears the busy state and emits Weighed.
        QMetaObject::invokeMethod(this, [this, result] { Show(result); }, Qt::QueuedConnection);
        *done = true;
    });
}

void TRunPreview::Show(const std::shared_ptr<TResult>& r)
{
    // If weighing 2 posts its result after 3 has started, 2 is dropped here without a signal;
    // Weighed follows from 3.
    if (r->Generation != FGeneration)
        return;  // superseded
    FBusy = false;
    // The earlier sample and lines stay as they were.
    if (r->Stopped) {
        emit Weighed();
        return;
    }
    if (!r->Failure.isEmpty()) {
        FLines = {QStringLiteral("No estimate: ") + r->Failure};
        // Otherwise the next Start would put the estimates of an earlier picture above its
        // "weighing" line.
        FShown.clear();
        setText(QStringLiteral("<b>What the run will do</b>: the picture cannot be weighed:<br>") +
                r->Failure.toHtmlEscaped());
        if (FCompressionBox)
            FCompressionBox->setToolTip(FCompressionTip);
        emit Weighed();
        return;
    }
    // Stored after a success only, so a failed or stopped weighing never stands in for a sample.
    FSampleKey = r->SampleKey;
    FSample = r->Sample;
    const TTileSample& sample = *r->Sample;
    FLines.clear();
    // The panel is narrow: the full lines go to the tooltips and Lines().
    const TMapShape& shape = sample.Shape;
    QString html = QStringLiteral("<b>What the run will do</b>");
    if (r->Maps > 1)
        html += QStringLiteral(" (1st of %1 maps)").arg(r->Maps);
    FLines << QString::fromStdString(ShapeText(shape, r->Settings));
    html += QStringLiteral(": %1 x %2 pixels, %3 x %4 = %5 %6")
                .arg(shape.Width)
                .arg(shape.Height)
                .arg(shape.Columns)
                .arg(shape.Rows)
                .arg(shape.Tiles)
                .arg(shape.Tiles == 1 ? QStringLiteral("tile") : QStringLiteral("tiles"));
    QString tip = FCompressionTip + QStringLiteral("\n\nFor this picture, about:");
    for (const TCompressionEstimate& e : r->Estimates) {
        const QString line = QString::fromStdString(EstimateText(e));
        const bool chosen = e.Compression == r->Settings.Compression;
        FLines << (chosen ? QStringLiteral("> ") : QStringLiteral("  ")) + line;
        QString brief = QStringLiteral("%1: %2, %3")
                            .arg(QString::fromLatin1(ChoiceOf(kCompressions, e.Compression).Name),
                                 QString::fromStdString(AboutBytesText(e.Bytes)),
                                 QString::fromStdString(AboutSecondsText(e.Seconds)));
        // PngWon of Sampled is how often PNG was the choice among the tiles tried, shown as "3/8"
        // for three of eight.
        if (e.Compression == TCompression::Adaptive)
            brief += QStringLiteral("; PNG won %1/%2").arg(e.PngWon).arg(e.Sampled);
        html += chosen ? QStringLiteral("<br><b>&#9656; %1</b>").arg(brief.toHtmlEscaped())
                       : QStringLiteral("<br>&nbsp;&nbsp;&nbsp;%1").arg(brief.toHtmlEscaped());
        tip += QStringLiteral("\n") + line;
    }
    const QString from = QStringLiteral("Estimates %1, on %2 %3.")
                             .arg(QString::fromStdString(SampleText(sample)))
                             .arg(r->Threads)
                             .arg(r->Threads == 1 ? QStringLiteral("thread") : QStringLiteral("threads"));
    FLines << from;
    tip += QStringLiteral("\n") + from;
    html += QStringLiteral("<br><small>From %1 of %2 tiles; JPEG quality %3; %4 %5.</small>")
                .arg(sample.Tiles.size())
                .arg(shape.Tiles)
                .arg(r->Estimates.empty() ? 0 : r->Estimates.front().Quality)
                .arg(r->Threads)
                .arg(r->Threads == 1 ? QStringLiteral("thread") : QStringLiteral("threads"));
    if (!r->Notes.isEmpty()) {
        FLines << r->Notes;
        // Named in full in the tooltip, and before the run.
        html += QStringLiteral("<br><span style=\"color:#b00000\">%1 (point here to read)</span>")
                    .arg(r->Notes.size() == 1 ? QStringLiteral("1 note") : QStringLiteral("%1 notes").arg(r->Notes.size()));
    }
    // Kept without the "weighing" line, which Start adds below it, so that repeated starts do not
    // pile up such lines.
    FShown = html;
    setText(html);
    setToolTip(FLines.join(QLatin1Char('\n')));
    if (FCompressionBox)
        FCompressionBox->setToolTip(tip);
    emit Weighed();
}

// Completes and fits each map on the caller's thread, without the preview's worker or sample, and
// returns when all are read. The source is put before a note when there is more than one map. With
// a single map, a picture that cannot be read throws to the caller.
QStringList LeftOutNotesOf(const TMapPlan& plan)
{
    QStringList notes;
    for (const TCropNote& n : plan.CropNotes)
        if (n.LeftOut > 0)
            notes << QString::fromStdString(CropNoteText(n));
    for (const TPlannedMap& planned : plan.Maps) {
        const QString source = plan.Maps.size() > 1
                                   ? QStringLiteral("\"%1\": ").arg(QString::fromStdString(planned.Settings.SourcePath))
                                   : QString();
        try {
            TPlannedMap m = CompleteMap(planned);
            FitMapToPicture(m);
            for (const TCropNote& n : m.CropNotes)
                if (n.LeftOut > 0)
                    notes << source + QString::fromStdString(CropNoteText(n));
            for (const std::string& note : m.PictureNotes)
                notes << source + QString::fromStdString(note);
        } catch (const std::exception&) {
            // One picture that cannot be read is said now, before any
            // question; a set's maps each say theirs in the run, which goes on.
            if (plan.Maps.size() == 1)
                throw;
        }
    }
    return notes;
}

// No notes count as consent, so the user is not asked; false means the run must not start.
bool MayGoOnLeavingOut(TDialogs& dialogs, QWidget* parent, const QStringList& notes)
{
    if (notes.isEmpty())
        return true;
    return dialogs.Ask(parent, QStringLiteral("Before the run:\n\n%1\n\nMake the map all the same?")
                                   .arg(notes.join(QStringLiteral("\n"))));
}
