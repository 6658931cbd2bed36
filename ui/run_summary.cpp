#include "ui/run_summary.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

#include "generation/progress.h"
#include "generation/run.h"
#include "maps/verify.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// What a stopped or failed run left of a new map, in the same count as the bar.
QString IncompleteText(const TMapRun& m)
{
    return QStringLiteral("An incomplete map was left: \"%1\" holds %2 of its %3 tiles.")
        .arg(QString::fromStdString(m.Map.Descriptor))
        .arg(m.Tiles)
        .arg(m.Total);
}

}  // namespace

TRunSummary::TRunSummary(TDialogs& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs)
{
    setGeometry(0, 326, 465, 84);
    Label19 = new QLabel(this);
    Label19->setTextFormat(Qt::PlainText);
    Label19->setWordWrap(true);
    Label19->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label19->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label19->setGeometry(0, 0, 465, 54);
    // Four in a row, clear of "Open map..." at the row's right end.
    Button7 = NewButton(QStringLiteral("Open folder"), this, 0, 57, 85, 25);
    Button8 = NewButton(QStringLiteral("Verify"), this, 88, 57, 85, 25);
    // Shown once a map viewer is at hand (SetShowMapHandler).
    Button9 = NewButton(QStringLiteral("Show map"), this, 176, 57, 85, 25);
    Button9->hide();
    // Shown only for an incomplete map the run left.
    Button10 = NewButton(QStringLiteral("Remove"), this, 264, 57, 85, 25);
    Button10->hide();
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
    connect(Button9, &QPushButton::clicked, this, [this] {
        if (FShowMap && !SummaryMap().isEmpty())
            FShowMap(SummaryMap());
    });
    connect(Button10, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { RemoveClick(); }); });
}

void TRunSummary::SetShowMapHandler(std::function<void(const QString&)> handler)
{
    FShowMap = std::move(handler);
    Button9->setVisible(FShowMap && !SummaryMap().isEmpty());
}

QString TRunSummary::SummaryMap() const
{
    return FLastMap.isEmpty() ? FIncompleteMap : FLastMap;
}

void TRunSummary::UpdateActions()
{
    Button7->setEnabled(!SummaryMap().isEmpty());
    Button8->setEnabled(!SummaryMap().isEmpty());
    Button9->setVisible(FShowMap && !SummaryMap().isEmpty());
    Button10->setVisible(!FIncompleteMap.isEmpty());
    Button10->setEnabled(true);
}

void TRunSummary::Clear()
{
    FLastMap.clear();
    FIncompleteMap.clear();
    Label19->clear();
    Button9->hide();
    Button10->hide();
    hide();
}

void TRunSummary::ShowInterim(const QString& text)
{
    Label19->setText(text);
}

// The end of a run in the window and in a box: the summary of a map made,
// the failure of one that failed (never "Done!" for it), or a set's list.
void TRunSummary::ShowRun(const std::vector<TMapRun>& maps, std::size_t current, const QStringList& planNotes)
{
    const TMapRun& last = maps[current];
    for (const TMapRun& m : maps) {
        if (m.Done)
            FLastMap = QString::fromStdString(m.Map.Descriptor), FCodePage = QString::fromStdString(m.Map.Settings.CodePage);
    }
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
            FIncompleteMap = QString::fromStdString(last.Map.Descriptor);
            FIncompleteSettings = last.Map.Settings;
            FCodePage = QString::fromStdString(last.Map.Settings.CodePage);
            text += QLatin1Char('\n') + IncompleteText(last) +
                    QStringLiteral(" \"Verify\" checks it, \"Show map\" shows it, \"Remove\" deletes it.");
        }
        for (const QString& n : planNotes + last.Notes)
            text += QLatin1Char('\n') + n;
    } else {
        QStringList lines;
        int made = 0, failed = 0;
        for (const TMapRun& m : maps) {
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
                lines << QStringLiteral("  ") + IncompleteText(m);
            for (const QString& n : m.Notes)
                lines << QStringLiteral("  ") + n;
        }
        anyFailed = failed > 0;
        text = QStringLiteral("%1 of %2 maps made, %3 failed.").arg(made).arg(maps.size()).arg(failed);
        lines = planNotes + lines;
        lines.prepend(text);
        FDialogs.ShowMessage(this, lines.join(QLatin1Char('\n')));
        text = lines.join(QLatin1Char('\n'));
    }
    Label19->setText(note.isEmpty() ? text : text + QLatin1Char('\n') + note);
    UpdateActions();
    show();
    if (maps.size() == 1) {
        const QString incompleteLine = FIncompleteMap.isEmpty() ? QString() : QLatin1Char('\n') + IncompleteText(last);
        if (anyFailed)
            FDialogs.ShowError(this, last.Failure + incompleteLine);
        else
            FDialogs.ShowMessage(this, note.isEmpty() ? text : text + QLatin1Char('\n') + note);
    }
}

void TRunSummary::RemoveClick()
{
    if (FIncompleteMap.isEmpty())
        return;
    if (!FDialogs.Ask(this, QStringLiteral("Remove the incomplete map \"%1\": its descriptor, its store folder "
                                           "and its lists?")
                                .arg(FIncompleteMap)))
        return;
    RemoveMapOf(FIncompleteSettings);
    Label19->setText(Label19->text() + QStringLiteral("\nThe incomplete map was removed."));
    FIncompleteMap.clear();
    UpdateActions();
}

void TRunSummary::OpenFolderClick()
{
    if (SummaryMap().isEmpty())
        return;
    // The output folder: the map's four folders, as they go to the phone.
    const QString root = QFileInfo(QFileInfo(SummaryMap()).absolutePath()).absolutePath();
    FDialogs.OpenUrl(QUrl::fromLocalFile(root).toString());
}

void TRunSummary::VerifyClick()
{
    if (SummaryMap().isEmpty())
        return;
    const TVerifyReport report = VerifyMap(SummaryMap().toStdString(), FCodePage.toStdString());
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
