#include "generation/map_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "generation/test_hook.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace {

const char* const kFolders[] = {"data/", "maps/", "marks/", "points/"};
const char* const kTempSuffix = ".tmp";
const char* const kAsideSuffix = ".old";  // an earlier store moved aside

// ".NAME.<digits><suffix>": a temporary name of the map `name`, of any run.
bool IsTemporaryOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t at = prefix.size();
    const std::size_t digits = at;
    while (at < entry.size() && std::isdigit(static_cast<unsigned char>(entry[at])))
        ++at;
    if (at == digits)
        return false;
    const std::string rest = entry.substr(at);
    return rest == kTempSuffix || rest == kAsideSuffix;
}

// A file of the map must not find a folder in its place: rename cannot put a
// file over a folder, and nothing of the user's is removed that is not a file.
void CheckNotFolder(const std::string& path)
{
    if (IsFolder(path))
        throw EStreamError(SystemMessage("Cannot create file", path, EISDIR));
}

bool IsFolderOrLinkToOne(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void CheckMapFolders(const std::string& root, const std::string& name, const std::string& listExt)
{
    for (const char* folder : kFolders)
        CheckFolderWritable(root + std::string(folder, std::strlen(folder) - 1));
    // The store's place may hold an earlier store (a folder, or a link to
    // one); anything else there is not the map's.
    const std::string store = root + "data/" + name;
    if (EntryExists(store) && !IsFolderOrLinkToOne(store))
        throw EStreamError(SystemMessage("Cannot create folder", store, ENOTDIR));
    CheckNotFolder(root + "maps/" + name + ".map");
    CheckNotFolder(root + "marks/" + name + "." + listExt);
    CheckNotFolder(root + "points/" + name + "." + listExt);
}

TMapReplacement::TMapReplacement(const std::string& root, const std::string& name, const std::string& listExt)
    : FName(name), FRoot(root), FData(root + "data/"), FMaps(root + "maps/"), FMarks(root + "marks/"),
      FPoints(root + "points/"), FListFile(name + "." + listExt),
      FTemp("." + name + "." + std::to_string(static_cast<long>(::getpid())) + kTempSuffix)
{
    for (const std::string& path : {root, FData, FMaps, FMarks, FPoints})
        MakeFolder(path);
    long holder = 0;
    if (!FLock.TryLock(FMaps + "." + name + ".lock", holder))
        throw Exception("Another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                        " is writing the map \"" + FMaps + name + ".map\"; try again when it has finished");
    for (const std::string& folder : {FData, FMaps, FMarks, FPoints})
        for (const std::string& entry : FolderNames(folder))
            if (IsTemporaryOf(entry, name))
                RemovePath(folder + entry);
    FEarlier = EntryExists(FMaps + name + ".map") || EntryExists(FData + name) || EntryExists(FMarks + FListFile) ||
               EntryExists(FPoints + FListFile);
    TestStopPoint("locked");
}

TMapReplacement::~TMapReplacement()
{
    try {
        Discard();
    } catch (const std::exception&) {
        // the next run of the map removes them
    }
}

void TMapReplacement::MakeStoreFolder()
{
    MakeFolder(FData + FTemp);
}

std::string TMapReplacement::KeptText() const
{
    if (EntryExists(FMaps + FName + ".map"))
        return "the earlier map \"" + FMaps + FName + ".map\" was kept as it was";
    return "the earlier files of the map \"" + FName + "\" in \"" + FRoot + "\" were kept as they were";
}

void TMapReplacement::PutInPlace(bool waymarksSaved, bool pointsSaved)
{
    // Every file written reaches the disk before any rename does, so a power
    // loss cannot leave a renamed file without its bytes. The lists and the
    // descriptor may lie on another file system than the store (folders
    // linked elsewhere): each is synced on its own.
    SyncFileSystem(FData + FTemp);
    SyncFile(FMaps + FTemp);
    if (waymarksSaved)
        SyncFile(FMarks + FTemp);
    if (pointsSaved)
        SyncFile(FPoints + FTemp);
    const std::string descriptor = FMaps + FName + ".map";
    if (EntryExists(descriptor)) {
        RemovePath(descriptor);
        SyncFolder(FMaps);
    }
    TestStopPoint("descriptor-removed");

    const std::string store = FData + FName;
    std::string earlierStore;  // where the earlier store is once the new one is in place
    if (!EntryExists(store)) {
        RenamePath(FData + FTemp, store);
    } else if (FExchange && ExchangePaths(FData + FTemp, store)) {
        earlierStore = FData + FTemp;
    } else {  // no exchange on this file system: aside, then in
        earlierStore = FData + FTemp.substr(0, FTemp.size() - 4) + kAsideSuffix;
        RenamePath(store, earlierStore);
        RenamePath(FData + FTemp, store);
    }
    TestStopPoint("store-placed");

    const struct {
        const std::string& Folder;
        bool Saved;
    } lists[] = {{FMarks, waymarksSaved}, {FPoints, pointsSaved}};
    for (const auto& list : lists) {
        if (list.Saved)
            RenamePath(list.Folder + FTemp, list.Folder + FListFile);
        else
            RemovePath(list.Folder + FListFile);
    }
    for (const std::string& folder : {FData, FMarks, FPoints})
        SyncFolder(folder);
    TestStopPoint("lists-placed");

    RenamePath(FMaps + FTemp, descriptor);
    SyncFolder(FMaps);
    TestStopPoint("placed");
    if (!earlierStore.empty())
        RemovePath(earlierStore);
}

void TMapReplacement::Discard()
{
    for (const std::string& folder : {FData, FMaps, FMarks, FPoints})
        RemovePath(folder + FTemp);
}
