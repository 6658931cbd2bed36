/*
 * Names a replacement's journal and turns its presence beside a descriptor into advice for the
 * user; the journal is never opened here, only its existence counts.
 */
#include "maps/map_journal.h"

#include "platform/path_text.h"
#include "platform/paths.h"

std::string MapJournalName(const std::string& mapName)
{
    return "." + mapName + ".journal";
}

std::string InterruptedReplacementText(const std::string& descriptorPath)
{
    const std::string folder = FolderOf(descriptorPath);
    const std::string file = descriptorPath.substr(folder.size());
    const std::string ext = ".map";
    // The "<=" also turns away a bare ".map", which would leave an empty map name.
    if (file.size() <= ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return "";
    const std::string name = file.substr(0, file.size() - ext.size());
    const std::string journal = folder + MapJournalName(name);
    if (!EntryExists(journal))
        return "";
    return "a run replacing the map was killed (\"" + journal +
           "\" is left): run that generate again, or any other that writes the map \"" + name +
           "\" into this output folder; it completes the replacement first";
}
