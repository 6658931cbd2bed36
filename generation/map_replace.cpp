#include "generation/map_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

#include "generation/test_hook.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "stores/storage.h"

namespace {

const char* const kFolders[] = {"data", "maps", "marks", "points"};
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

TFileHandle CreateIn(const TFileHandle& folder, const std::string& name)
{
    return TFileHandle(folder, name, O_WRONLY | O_CREAT | O_EXCL, "Cannot create file");
}

void SyncFileIn(const TFileHandle& folder, const std::string& name)
{
    SyncHandle(TFileHandle(folder, name, O_RDONLY, "Cannot open file"));
}

}  // namespace

void CheckMapFolders(const std::string& root, const std::string& name, const std::string& listExt)
{
    for (const char* folder : kFolders)
        CheckFolderWritable(root + folder);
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
    : FName(name), FRoot(root), FListFile(name + "." + listExt),
      FTemp("." + name + "." + std::to_string(static_cast<long>(::getpid())) + kTempSuffix)
{
    try {
        MakeFolders(root);
        long holder = 0;
        if (!FLock.TryLock(FMaps, "." + name + ".lock", holder))
            throw Exception("Another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                            " is writing the map \"" + FMaps.Path() + name + ".map\"; try again when it has finished");
        for (const TFileHandle* folder : {&FData, &FMaps, &FMarks, &FPoints})
            for (const std::string& entry : FolderNames(*folder))
                if (IsTemporaryOf(entry, name)) {
                    if (folder == &FData)
                        RemoveStore(entry);
                    else
                        RemoveIn(*folder, entry);
                }
        FEarlier = EntryExistsIn(FMaps, name + ".map") || EntryExistsIn(FData, name) ||
                   EntryExistsIn(FMarks, FListFile) || EntryExistsIn(FPoints, FListFile);
        TestStopPoint("locked");
    } catch (...) {
        FLock.Release();
        RemoveMadeFolders();
        throw;
    }
}

TMapReplacement::~TMapReplacement()
{
    try {
        Discard();
    } catch (const std::exception&) {
        // the next run of the map removes them
    }
    FLock.Release();
    if (!FPlaced)
        RemoveMadeFolders();
}

void TMapReplacement::MakeFolders(const std::string& root)
{
    // The root and the folders above it, one at a time, so that those made
    // here are known.
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
        const std::string partial = root.substr(0, slash);
        if (::mkdir(partial.c_str(), 0755) == 0)
            FMadeAbove.push_back(partial);
    }
    MakeFolder(root);  // names the folder when one cannot be made
    FRootFolder = OpenFolder(root);
    TFileHandle* handles[] = {&FData, &FMaps, &FMarks, &FPoints};
    for (std::size_t i = 0; i < std::size(kFolders); ++i) {
        if (MakeFolderIn(FRootFolder, kFolders[i]))
            FMadeIn.push_back(kFolders[i]);
        *handles[i] = OpenFolderIn(FRootFolder, kFolders[i], true);
    }
}

void TMapReplacement::RemoveMadeFolders()
{
    // Only those left empty: another map's run may have put files in them
    // since, and rmdir leaves a folder that is not empty.
    if (FRootFolder.IsOpen())
        for (auto it = FMadeIn.rbegin(); it != FMadeIn.rend(); ++it)
            RemoveEmptyFolderIn(FRootFolder, *it);
    FMadeIn.clear();
    for (auto it = FMadeAbove.rbegin(); it != FMadeAbove.rend(); ++it)
        ::rmdir(it->c_str());
    FMadeAbove.clear();
}

void TMapReplacement::RemoveStore(const std::string& entry)
{
    std::optional<TFileHandle> store;
    try {
        store = OpenFolderIn(FData, entry, false);
    } catch (const EStreamError&) {
        RemoveIn(FData, entry);  // a link or a file: removed as such, never followed
        return;
    }
    std::optional<TFileHandle> target;
    bool kept = false;  // something not the store's could not be carried
    std::vector<std::string> files = FolderNames(*store);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        if (IsStoreFileName(file))
            continue;
        if (!target && entry != FName) {
            if (!EntryExistsIn(FData, FName))
                MakeFolderIn(FData, FName);
            if (IsFolderIn(FData, FName))
                target = OpenFolderIn(FData, FName, false);
        }
        if (target && RenameIn(*store, file, *target, file, false))
            FCarried.push_back(target->Path() + file);
        else
            kept = true;
    }
    if (!kept) {
        RemoveIn(FData, entry);
        return;
    }
    for (const std::string& file : FolderNames(*store))
        if (IsStoreFileName(file))
            RemoveIn(*store, file);
}

TFileHandle TMapReplacement::MakeStoreFolder()
{
    if (!MakeFolderIn(FData, FTemp))
        throw EStreamError(SystemMessage("Cannot create folder", StoreFolder(), EEXIST));
    return OpenFolderIn(FData, FTemp, false);
}

TFileHandle TMapReplacement::CreateDescriptor() const
{
    return CreateIn(FMaps, FTemp);
}

TFileHandle TMapReplacement::CreateWaymarks() const
{
    return CreateIn(FMarks, FTemp);
}

TFileHandle TMapReplacement::CreatePoints() const
{
    return CreateIn(FPoints, FTemp);
}

std::string TMapReplacement::KeptText() const
{
    if (EntryExistsIn(FMaps, FName + ".map"))
        return "the earlier map \"" + FMaps.Path() + FName + ".map\" was kept as it was";
    return "the earlier files of the map \"" + FName + "\" in \"" + FRoot + "\" were kept as they were";
}

void TMapReplacement::PutInPlace(bool waymarksSaved, bool pointsSaved)
{
    // Every file written reaches the disk before any rename does, so a power
    // loss cannot leave a renamed file without its bytes. The lists and the
    // descriptor may lie on another file system than the store (folders
    // linked elsewhere): each is synced on its own.
    SyncFileSystem(OpenFolderIn(FData, FTemp, false));
    SyncFileIn(FMaps, FTemp);
    if (waymarksSaved)
        SyncFileIn(FMarks, FTemp);
    if (pointsSaved)
        SyncFileIn(FPoints, FTemp);
    const std::string descriptor = FName + ".map";
    if (EntryExistsIn(FMaps, descriptor)) {
        RemoveIn(FMaps, descriptor);
        SyncHandle(FMaps);
    }
    TestStopPoint("descriptor-removed");

    std::string earlierStore;  // where the earlier store is once the new one is in place
    if (!EntryExistsIn(FData, FName)) {
        RenameIn(FData, FTemp, FData, FName);
    } else if (FExchange && ExchangeIn(FData, FTemp, FName)) {
        earlierStore = FTemp;
    } else {  // no exchange on this file system: aside, then in
        earlierStore = FTemp.substr(0, FTemp.size() - 4) + kAsideSuffix;
        RenameIn(FData, FName, FData, earlierStore);
        RenameIn(FData, FTemp, FData, FName);
    }
    TestStopPoint("store-placed");

    const struct {
        const TFileHandle& Folder;
        bool Saved;
    } lists[] = {{FMarks, waymarksSaved}, {FPoints, pointsSaved}};
    for (const auto& list : lists) {
        if (list.Saved)
            RenameIn(list.Folder, FTemp, list.Folder, FListFile);
        else
            RemoveIn(list.Folder, FListFile);
    }
    for (const TFileHandle* folder : {&FData, &FMarks, &FPoints})
        SyncHandle(*folder);
    TestStopPoint("lists-placed");

    RenameIn(FMaps, FTemp, FMaps, descriptor);
    SyncHandle(FMaps);
    FPlaced = true;
    TestStopPoint("placed");
    if (!earlierStore.empty())
        RemoveStore(earlierStore);
}

void TMapReplacement::Discard()
{
    RemoveStore(FTemp);
    for (const TFileHandle* folder : {&FMaps, &FMarks, &FPoints})
        RemoveIn(*folder, FTemp);
}
