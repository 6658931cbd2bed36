/*
 * Finds the planned maps whose files exist already and settles with the user which of them may be
 * replaced. The question's text is built from the earlier map's descriptor and the new map's
 * planned grid, and an empty text stands for a map that replaces nothing. A single map is a plain
 * yes or no. A set gathers its questions first, asks them in order while marking the maps to keep,
 * and then cuts the caller's vector down to the maps to make.
 */
#include "ui/replace_question.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include "generation/descriptor.h"
#include "maps/descriptor.h"
#include "ui/dialogs.h"

namespace {

QString MapFolderOf(const GenerationSettings& s)
{
    return QString::fromStdString(NormalizedOutputRoot(s.OutputRoot));
}

// An earlier map's descriptor; none when it cannot be read.
std::optional<TMapDescriptor> EarlierMap(const QString& descriptor)
{
    QFile file(descriptor);
    // The size is checked before readAll, so a file past the limit is not taken into memory; the
    // question is then asked without tiles or grids.
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kMaxDescriptorBytes))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    try {
        return ParseMapDescriptor(bytes.toStdString(), descriptor.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The question before `m` replaces an existing map: its name, folder and
// tiles, and when the new map's grid differs, both grids; empty when the map
// does not exist.
QString ReplaceQuestion(const TPlannedMap& m)
{
    const GenerationSettings& s = m.Settings;
    const QString descriptor = QString::fromStdString(m.Descriptor);
    // Either file is enough for a question: a store without its descriptor is asked about too, as
    // "tiles unknown".
    if (!QFileInfo::exists(descriptor) && !QFileInfo::exists(QString::fromStdString(m.Store)))
        return QString();
    const std::optional<TMapDescriptor> earlier = EarlierMap(descriptor);
    // One factor is widened first so that the product cannot overflow int; -1 marks an unknown
    // count. A 3 by 4 grid gives "12 tiles", a 1 by 1 grid "1 tile".
    const long long tiles = earlier ? static_cast<long long>(earlier->NW) * earlier->NH : -1;
    const QString count = tiles < 0 ? QStringLiteral("tiles unknown")
                                     : QStringLiteral("%1 %2").arg(tiles).arg(tiles == 1 ? "tile" : "tiles");
    QString text = QStringLiteral("The map \"%1\" in %2 already exists (%3).")
                       .arg(QString::fromStdString(s.MapName), MapFolderOf(s), count);
    if (earlier) {
        const TPlannedGrid was{earlier->NW, earlier->NH, earlier->TileW, earlier->TileH};
        const std::optional<TPlannedGrid> will = PlannedGrid(m);
        if (will && *will != was)
            text += QStringLiteral("\n\nThe existing map is %1; the new map of %2 will be %3.")
                        .arg(QString::fromStdString(GridText(was)), QString::fromStdString(s.SourcePath),
                             QString::fromStdString(GridText(*will)));
    }
    return text;
}

}  // namespace

bool AskBeforeReplacing(TDialogs& dialogs, QWidget* parent, std::vector<TPlannedMap>& maps, QStringList& notes)
{
    if (maps.size() == 1) {
        const QString question = ReplaceQuestion(maps.front());
        return question.isEmpty() || dialogs.Ask(parent, question + QStringLiteral("\n\nReplace it with the new map?"));
    }
    // A set asks once for each existing map, or once for all of them.
    std::vector<std::pair<std::size_t, QString>> existing;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const QString question = ReplaceQuestion(maps[i]);
        if (!question.isEmpty())
            existing.emplace_back(i, question);
    }
    // Indexed by the place in `maps`, not in `existing`; maps without a question stay false and
    // are made.
    std::vector<bool> keep(maps.size(), false);
    std::optional<bool> all;  // "Yes to all" or "No to all" given
    for (std::size_t k = 0; k < existing.size(); ++k) {
        const auto& [index, question] = existing[k];
        if (!all) {
            // With three existing maps this is 2, 1, then 0; at 0 the answers "to all" are not
            // asked for.
            const std::size_t later = existing.size() - k - 1;
            const QString text = question + QStringLiteral("\n\nReplace it with the new map? No keeps it as it is "
                                                           "and makes the set's other maps.") +
                                 (later ? QStringLiteral(" %1 more of the set's maps exist already.").arg(later)
                                        : QString());
            switch (dialogs.AskReplace(parent, text, later > 0)) {
            case TReplaceAnswer::Yes:
                break;
            case TReplaceAnswer::YesToAll:
                all = true;
                break;
            case TReplaceAnswer::No:
                keep[index] = true;
                break;
            case TReplaceAnswer::NoToAll:
                all = false;
                break;
            case TReplaceAnswer::Cancel:
                return false;
            }
        }
        // An optional without a value does not equal false, so this holds after "No to all" alone.
        // It also marks the map just asked about, as that case sets no mark itself.
        if (all == false)
            keep[index] = true;
    }
    std::vector<TPlannedMap> made;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (keep[i])
            notes << QStringLiteral("kept %1 as it was").arg(QString::fromStdString(maps[i].Descriptor));
        else
            made.push_back(maps[i]);
    }
    if (made.empty()) {
        dialogs.ShowMessage(parent, QStringLiteral("Every map of the set exists and is kept as it was: nothing to make."));
        return false;
    }
    // Reached once some map is left to make; cancelling, or keeping them all, returns earlier with
    // `maps` untouched.
    maps = std::move(made);
    return true;
}

