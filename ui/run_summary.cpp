/*
 * Shows how a run ended: one map's text and buttons, or a row with its own buttons for each map of
 * a set, along with a message box. ShowRun fills FLastMap, FIncompleteMap and FRows, and
 * UpdateActions derives from them which buttons are seen and enabled, so a change to any of these
 * has to be followed by it. ShowRun does not empty FLastMap: without a Clear before it, a run that
 * makes no map leaves the buttons acting on an earlier one.
 */
#include "ui/run_summary.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "generation/progress.h"
#include "generation/run.h"
#include "maps/verify.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace {

// What a stopped or failed run left of a new map, in the same count as the bar.
QString IncompleteText(const TMapRun& m)
{
    return QStringLiteral("An incomplete map was left: \"%1\" holds %2 of its %3 tiles.")
        .arg(QString::fromStdString(m.Map.Descriptor))
        .arg(m.Tiles)
        .arg(m.Total);
}

// The line of one map of a set, as the box lists it.
QString SetLine(const TMapRun& m)
{
    const QString source = QString::fromStdString(m.Map.Settings.SourcePath);
    // The order of the tests matters: a map made wins over a failure, a failure over a stop. A map
    // with none of the three was not begun when the run ended. RowLine tests in the same order, so
    // box and row agree.
    if (m.Done)
        return QStringLiteral("made %1: %2 tiles, %3, %4; %5")
            .arg(source)
            .arg(m.Tiles)
            .arg(QString::fromStdString(FormatBytes(m.Bytes)), QString::fromStdString(FormatSeconds(m.Seconds)),
                 QString::fromStdString(m.Map.Descriptor));
    if (!m.Failure.isEmpty())
        return QStringLiteral("FAILED %1: %2").arg(source, m.Failure);
    if (!m.Stopped.isEmpty())
        return QStringLiteral("stopped %1: %2").arg(source, m.Stopped);
    return QStringLiteral("not made %1: stopped before it").arg(source);
}

// The same on a summary's row, shorter: the picture's file name (the row's
// tooltip holds the paths; its buttons act on the map).
QString RowLine(const TMapRun& m)
{
    const QString file = QFileInfo(QString::fromStdString(m.Map.Settings.SourcePath)).fileName();
    if (m.Done)
        return QStringLiteral("%1: made, %2 tiles, %3, %4")
            .arg(file)
            .arg(m.Tiles)
            .arg(QString::fromStdString(FormatBytes(m.Bytes)), QString::fromStdString(FormatSeconds(m.Seconds)));
    if (!m.Failure.isEmpty())
        return QStringLiteral("%1: FAILED: %2").arg(file, m.Failure);
    if (!m.Stopped.isEmpty())
        return QStringLiteral("%1: stopped. %2").arg(file, m.Stopped);
    return QStringLiteral("%1: not made, stopped before it").arg(file);
}

// The row's layout places the button, so no coordinates are passed here. The object name carries
// the row's number, counted from 1.
QPushButton* RowButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setObjectName(name);
    return button;
}

}  // namespace

TRunSummary::TRunSummary(TDialogs& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs)
{
    setGeometry(0, 326, 465, 84);
    // The text and a set's rows scroll when they need more room than the
    // window gives; the actions stay below them.
    FScroll = new QScrollArea(this);
    FScroll->setObjectName(QStringLiteral("SummaryScroll"));
    FScroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, so long lines wrap and only the height scrolls; with
    // the horizontal bar off, anything wider would be out of reach.
    FScroll->setWidgetResizable(true);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    FBody = new QVBoxLayout(body);
    FBody->setContentsMargins(0, 0, 0, 0);
    FBody->setSpacing(2);
    Label19 = new QLabel(body);
    // Paths and failure texts may hold "<" or "&"; as plain text they are shown as they are, not
    // read as markup.
    Label19->setTextFormat(Qt::PlainText);
    Label19->setWordWrap(true);
    Label19->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label19->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FBody->addWidget(Label19);
    // Takes the spare height, which keeps the text at the top. AddRow counts on this stretch being
    // the last item of the layout.
    FBody->addStretch(1);
    FScroll->setWidget(body);

    // Four in a row, clear of "Open map..." at the row's right end.
    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    Button7 = NewButton(QStringLiteral("Open folder"), actions, 0, 0, 85, 25);
    Button8 = NewButton(QStringLiteral("Verify"), actions, 0, 0, 85, 25);
    // Shown once a map viewer is at hand (SetShowMapHandler).
    Button9 = NewButton(QStringLiteral("Show map"), actions, 0, 0, 85, 25);
    // Shown only for an incomplete map the run left.
    Button10 = NewButton(QStringLiteral("Remove"), actions, 0, 0, 85, 25);
    // The layout sets the positions, so the zeros given to NewButton do not matter; the fixed size
    // keeps the buttons from being stretched.
    for (QPushButton* b : {Button7, Button8, Button9, Button10}) {
        b->setFixedSize(85, 25);
        row->addWidget(b);
    }
    row->addStretch(1);
    Button9->hide();
    Button10->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(3);
    layout->addWidget(FScroll, 1);
    layout->addWidget(actions);
    hide();

    const std::pair<QWidget*, const char*> names[] = {
        {this, "Summary"}, {Label19, "Label19"}, {Button7, "Button7"},
        {Button8, "Button8"}, {Button9, "Button9"}, {Button10, "Button10"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
    Button7->setToolTip(QStringLiteral("Open the output folder in the file manager."));
    Button8->setToolTip(QStringLiteral("Check every tile and index of the map just made, as tessellor-cli verify does."));
    Button9->setToolTip(QStringLiteral("Show the map just made."));
    Button10->setToolTip(QStringLiteral("Delete the incomplete map this run left: its descriptor, store folder and lists."));

    connect(Button7, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { OpenFolderClick(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { VerifyClick(); }); });
    // The handler and the map are looked up at the click, not when connecting, because both are
    // set later.
    connect(Button9, &QPushButton::clicked, this, [this] {
        if (FShowMap && !SummaryMap().isEmpty())
            FShowMap(SummaryMap());
    });
    connect(Button10, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { RemoveClick(); }); });
}

void TRunSummary::SetShowMapHandler(std::function<void(const QString&)> handler)
{
    // Rows already on show get their "Show map" buttons too, since UpdateActions goes through
    // them; the handler may come before or after a run's summary.
    FShowMap = std::move(handler);
    UpdateActions();
}

QString TRunSummary::SummaryMap() const
{
    // A map made whole goes before an incomplete one. Empty means there is nothing to act on, and
    // the callers test for that.
    return FLastMap.isEmpty() ? FIncompleteMap : FLastMap;
}

void TRunSummary::UpdateActions()
{
    // Rows exist only for a set, so their presence decides which kind of summary this is.
    const bool set = !FRows.empty();
    // A set's maps have their own actions on their lines; the folder is theirs alike.
    bool anyMap = !SummaryMap().isEmpty();
    // Each row is brought up to date before its "Verify" is read: that button's enabled state
    // stands for "this map is there". One such row is enough to enable "Open folder".
    for (TRow& row : FRows) {
        UpdateRow(row);
        anyMap = anyMap || row.Verify->isEnabled();
    }
    Button7->setEnabled(anyMap);
    Button8->setEnabled(!SummaryMap().isEmpty());
    // With rows on show, the three map buttons below are hidden and only "Open folder" stays, so
    // that no button leaves open which map of the set it means.
    Button8->setVisible(!set);
    Button9->setVisible(!set && FShowMap && !SummaryMap().isEmpty());
    Button10->setVisible(!set && !FIncompleteMap.isEmpty());
    Button10->setEnabled(true);
}

void TRunSummary::ClearRows()
{
    // Deleting the row's widget takes its label and buttons with it and removes it from the
    // layout. The pointers in FRows dangle from here until the clear below. As the delete is
    // immediate, this must not run from a click of a row's own button.
    for (TRow& row : FRows)
        delete row.Widget;
    FRows.clear();
}

void TRunSummary::Clear()
{
    // FCodePage and FIncompleteSettings keep their old values: the settings are used only while
    // FIncompleteMap is not empty, and ShowRun writes the code page anew. UpdateActions comes
    // after the members are emptied, as it reads them.
    FLastMap.clear();
    FIncompleteMap.clear();
    Label19->clear();
    ClearRows();
    UpdateActions();
    hide();
}

void TRunSummary::ShowInterim(const QString& text)
{
    // Writes the text alone and leaves rows, buttons and visibility as they are; ShowRun later
    // replaces it.
    Label19->setText(text);
}

void TRunSummary::AddRow(const TMapRun& map, const QString& text)
{
    // The number in the object names counts from 1 and the index captured below from 0: the first
    // row is "Verify1" with index 0.
    const int number = static_cast<int>(FRows.size()) + 1;
    // The row keeps its own copy of the map's result, so it does not depend on the caller's vector
    // after ShowRun returns.
    TRow row{map};
    row.Widget = new QWidget;
    auto* layout = new QHBoxLayout(row.Widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    row.Text = new QLabel(text, row.Widget);
    row.Text->setObjectName(QStringLiteral("MapLine%1").arg(number));
    row.Text->setTextFormat(Qt::PlainText);
    row.Text->setWordWrap(true);
    row.Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path breaks anywhere rather than widening the row past the window.
    row.Text->setMinimumWidth(1);
    row.Text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.Text->setToolTip(QStringLiteral("%1\n%2").arg(QString::fromStdString(map.Map.Settings.SourcePath),
                                                        QString::fromStdString(map.Map.Descriptor)));
    layout->addWidget(row.Text, 1, Qt::AlignTop);
    row.Verify = RowButton(QStringLiteral("Verify"), QStringLiteral("Verify%1").arg(number), row.Widget);
    row.Show = RowButton(QStringLiteral("Show map"), QStringLiteral("ShowMap%1").arg(number), row.Widget);
    row.Remove = RowButton(QStringLiteral("Remove"), QStringLiteral("Remove%1").arg(number), row.Widget);
    const QString source = QString::fromStdString(map.Map.Settings.SourcePath);
    row.Verify->setToolTip(QStringLiteral("Check every tile and index of the map of %1.").arg(source));
    row.Show->setToolTip(QStringLiteral("Show the map of %1.").arg(source));
    row.Remove->setToolTip(QStringLiteral("Delete the incomplete map of %1: its descriptor, store folder and lists.").arg(source));
    for (QPushButton* b : {row.Verify, row.Show, row.Remove})
        layout->addWidget(b, 0, Qt::AlignTop);
    const QString descriptor = QString::fromStdString(map.Map.Descriptor);
    // The "Remove" click finds its row by index, not by reference: push_back may move the rows,
    // and `row` here is a local that is copied into FRows. The index holds as long as the button
    // does, since ClearRows drops both together.
    const std::size_t index = FRows.size();
    connect(row.Verify, &QPushButton::clicked, this, [this, descriptor] {
        Guarded(FDialogs, this, [this, descriptor] { Verify(descriptor, true); });
    });
    connect(row.Show, &QPushButton::clicked, this, [this, descriptor] {
        if (FShowMap)
            FShowMap(descriptor);
    });
    connect(row.Remove, &QPushButton::clicked, this, [this, index] {
        Guarded(FDialogs, this, [this, index] {
            TRow& r = FRows.at(index);
            // Nothing changes when the user says no or the removal throws: the flag and the text
            // are set only after RemoveIncomplete returns true. Then UpdateActions hides "Remove"
            // and disables "Verify" and "Show map" in this row.
            if (r.Map.Removed || !RemoveIncomplete(r.Map))
                return;
            r.Map.Removed = true;
            r.Text->setText(r.Text->text() + QStringLiteral("\nThe incomplete map was removed."));
            UpdateActions();
        });
    });
    // Before the stretch that keeps the rows at the top.
    FBody->insertWidget(FBody->count() - 1, row.Widget);
    // The copy shares the widget pointers. The widgets belong to their Qt parents; FRows does not
    // own them.
    FRows.push_back(row);
}

void TRunSummary::UpdateRow(TRow& row)
{
    // There is a map to act on when it was made whole, or when it was left incomplete and not
    // removed since. A map that was never begun, or that failed and left nothing, gets disabled
    // buttons.
    const bool there = row.Map.Done || (row.Map.Incomplete && !row.Map.Removed);
    row.Verify->setEnabled(there);
    row.Show->setVisible(bool(FShowMap));
    row.Show->setEnabled(there);
    row.Remove->setVisible(row.Map.Incomplete && !row.Map.Removed);
}

// The end of a run in the window and in a box: the summary of a map made,
// the failure of one that failed (never "Done!" for it), or a set's list.
void TRunSummary::ShowRun(const std::vector<TMapRun>& maps, std::size_t current, const QStringList& planNotes)
{
    ClearRows();
    // No check is made: `maps` must not be empty and `current` must be an index into it.
    const TMapRun& last = maps[current];
    // With several maps made, FLastMap ends as the last of them in the list's order. FCodePage is
    // taken from each map, made or not, so the last one's stays and serves the check of any row.
    for (const TMapRun& m : maps) {
        if (m.Done)
            FLastMap = QString::fromStdString(m.Map.Descriptor);
        FCodePage = QString::fromStdString(m.Map.Settings.CodePage);
    }
    // The figures of the ended map, put into the form that SummaryLine and AdaptiveIsWasted read.
    TRunProgress p;
    p.Total = last.Total;
    p.Done = last.Tiles;
    p.Seconds = last.Seconds;
    p.Ended = true;
    p.Compression = last.Map.Settings.Compression;
    p.Png = last.Png;
    p.Jpeg = last.Jpeg;
    QString text;
    QString note;
    bool anyFailed = false;
    // Filled again only for a run of one map. In a set the incomplete maps belong to their rows,
    // so this stays empty and RemoveClick does nothing.
    FIncompleteMap.clear();
    if (maps.size() == 1) {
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
            // The settings are kept with the path because removing works from them; RemoveClick
            // needs them long after `maps` is gone.
            FIncompleteMap = QString::fromStdString(last.Map.Descriptor);
            FIncompleteSettings = last.Map.Settings;
            text += QLatin1Char('\n') + IncompleteText(last) +
                    QStringLiteral(" \"Verify\" checks it, \"Show map\" shows it, \"Remove\" deletes it.");
        }
        // The plan's notes come before the map's own, and the note on the compression after both.
        for (const QString& n : planNotes + last.Notes)
            text += QLatin1Char('\n') + n;
        Label19->setText(note.isEmpty() ? text : text + QLatin1Char('\n') + note);
    } else {
        QStringList lines;
        int made = 0, failed = 0;
        for (const TMapRun& m : maps) {
            made += m.Done ? 1 : 0;
            failed += m.Failure.isEmpty() ? 0 : 1;
            // The first entry is the map's line, the indented ones belong to it. The box gets this
            // long form with the full path; once it is copied into `lines`, the first entry is
            // exchanged for the short one of the row.
            QStringList own{SetLine(m)};
            if (m.Incomplete)
                own << QStringLiteral("  ") + IncompleteText(m);
            for (const QString& n : m.Notes)
                own << QStringLiteral("  ") + n;
            lines << own;
            own[0] = RowLine(m);
            AddRow(m, own.join(QLatin1Char('\n')));
        }
        anyFailed = failed > 0;
        // Stopped maps and those not begun are counted in neither figure: with 5 maps, 3 made, 1
        // failed and 1 stopped, the text is "3 of 5 maps made, 1 failed."
        text = QStringLiteral("%1 of %2 maps made, %3 failed.").arg(made).arg(maps.size()).arg(failed);
        QStringList heading = planNotes;
        heading.prepend(text);
        Label19->setText(heading.join(QLatin1Char('\n')));
        FDialogs.ShowMessage(this, (heading + lines).join(QLatin1Char('\n')));
    }
    UpdateActions();
    show();
    if (maps.size() == 1) {
        // After a failure the box gives the reason and what was left, without the notes; otherwise
        // it repeats the whole text of the summary.
        const QString incompleteLine = FIncompleteMap.isEmpty() ? QString() : QLatin1Char('\n') + IncompleteText(last);
        if (anyFailed)
            FDialogs.ShowError(this, last.Failure + incompleteLine);
        else
            FDialogs.ShowMessage(this, Label19->text());
    }
}

bool TRunSummary::RemoveIncomplete(const TMapRun& m)
{
    if (!FDialogs.Ask(this, QStringLiteral("Remove the incomplete map \"%1\": its descriptor, its store folder "
                                           "and its lists?")
                                .arg(QString::fromStdString(m.Map.Descriptor))))
        return false;
    // Works from the settings, while the question shows the descriptor: both must be of the same
    // map. Returning true tells the caller to mark the map as removed.
    RemoveMapOf(m.Map.Settings);
    return true;
}

void TRunSummary::RemoveClick()
{
    if (FIncompleteMap.isEmpty())
        return;
    // Only the descriptor and the settings are filled in, which is what RemoveIncomplete reads.
    TMapRun m;
    m.Map.Descriptor = FIncompleteMap.toStdString();
    m.Map.Settings = FIncompleteSettings;
    if (!RemoveIncomplete(m))
        return;
    Label19->setText(Label19->text() + QStringLiteral("\nThe incomplete map was removed."));
    // Emptied only after the removal went through. UpdateActions then hides "Remove", and the map
    // is no longer what "Verify" acts on.
    FIncompleteMap.clear();
    UpdateActions();
}

void TRunSummary::OpenFolderClick()
{
    // Without a map of its own the summary takes the first row whose map is there: once `map` is
    // filled, later rows no longer match. The folder lies two levels above the descriptor, so
    // "/out/maps/town.map" opens "/out".
    QString map = SummaryMap();
    for (const TRow& row : FRows) {
        if (map.isEmpty() && row.Verify->isEnabled())
            map = QString::fromStdString(row.Map.Map.Descriptor);
    }
    if (map.isEmpty())
        return;
    // The output folder: the map's four folders, as they go to the phone.
    const QString root = QFileInfo(QFileInfo(map).absolutePath()).absolutePath();
    // When no file manager opens, the user is at least told the folder's path.
    if (!FDialogs.OpenUrl(QUrl::fromLocalFile(root).toString()))
        FDialogs.ShowMessage(this, FolderNotOpenedMessage(root));
}

void TRunSummary::VerifyClick()
{
    if (!SummaryMap().isEmpty())
        Verify(SummaryMap());
}

void TRunSummary::Verify(const QString& descriptor, bool named)
{
    // The check runs to its end within the click, and the box comes after it. The code page is the
    // one ShowRun kept, not what the settings panel shows now.
    const TVerifyReport report = VerifyMap(descriptor.toStdString(), FCodePage.toStdString());
    // A set's map is named: its box must not be taken for another's.
    const QString name = named ? descriptor + QStringLiteral(": ") : QString();
    if (report.Faults.empty()) {
        QString text = name + QString::fromStdString(VerifySummary(report));
        const std::string unused = VerifyUnusedNote(report);
        if (!unused.empty())
            text += QLatin1Char('\n') + QString::fromStdString(unused);
        FDialogs.ShowMessage(this, text);
        return;
    }
    QStringList lines{name + QString::fromStdString(VerifyFaultHeading(report))};
    // At most ten faults are listed, so that a badly damaged map does not make a box taller than
    // the screen; the heading is made from the whole report.
    for (std::size_t i = 0; i < report.Faults.size() && i < 10; ++i)
        lines << QString::fromStdString(report.Faults[i]);
    FDialogs.ShowError(this, lines.join(QLatin1Char('\n')));
}

int TRunSummary::MissingHeight() const
{
    // The text wraps, so the height needed depends on the width at hand. If 120 pixels are wanted
    // and the viewport has 56, 64 are missing; if 40 are wanted, the result is 0, not negative.
    const QWidget* body = FScroll->widget();
    const int width = FScroll->viewport()->width();
    const int wanted = body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
    return std::max(0, wanted - FScroll->viewport()->height());
}
