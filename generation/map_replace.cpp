#include "generation/map_replace.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>

#include "generation/test_hook.h"
#include "maps/map_journal.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/path_text.h"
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
    TFileStatus st {};
    return PathStatus(path, st) && S_ISDIR(st.st_mode);
}

TFileHandle CreateIn(const TFileHandle& folder, const std::string& name)
{
    return TFileHandle(folder, name, O_WRONLY | O_CREAT | O_EXCL, "Cannot create file");
}

void SyncFileIn(const TFileHandle& folder, const std::string& name)
{
    SyncHandle(TFileHandle(folder, name, O_RDONLY, "Cannot open file"));
}

// The identity of what is at `name` (the link itself for a link), "" when
// nothing is: a folder keeps it through renames, so that the new store is
// known wherever a replacement left it.
std::string EntryId(const TFileHandle& folder, const std::string& name)
{
    TFileStatus st {};
    if (!EntryStatusIn(folder, name, st))
        return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

const char* const kJournalHead = "tessellor map replacement";
constexpr std::size_t kJournalMaxBytes = 4096;

}  // namespace

// What a replacement puts in place, as its journal names it.
struct TMapReplacement::TJournal {
    std::string Temp;      // the new files' name, ".NAME.PID.tmp"
    std::string ListFile;  // NAME.ext
    std::string StoreId;   // the new store folder's EntryId
    bool WaymarksSaved = false;
    bool PointsSaved = false;

    std::string Text() const
    {
        return std::string(kJournalHead) + "\ntemp=" + Temp + "\nlists=" + ListFile + "\nstore=" + StoreId +
               "\nwaymarks=" + (WaymarksSaved ? "1" : "0") + "\npoints=" + (PointsSaved ? "1" : "0") + "\nend\n";
    }

    // false for a journal that is not whole (the run was killed while writing
    // it, before anything was renamed) or not one of the map `name`.
    bool Parse(const std::string& text, const std::string& name)
    {
        std::istringstream in(text);
        std::string line;
        if (!std::getline(in, line) || line != kJournalHead)
            return false;
        bool ended = false;
        int fields = 0;
        while (std::getline(in, line)) {
            const std::size_t eq = line.find('=');
            const std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
            if (line == "end") {
                ended = true;
                break;
            }
            ++fields;
            if (key == "temp")
                Temp = value;
            else if (key == "lists")
                ListFile = value;
            else if (key == "store")
                StoreId = value;
            else if (key == "waymarks" || key == "points")
                (key == "waymarks" ? WaymarksSaved : PointsSaved) = value == "1";
            else
                --fields;
        }
        const std::string listPrefix = name + ".";
        return ended && fields == 5 && IsTemporaryOf(Temp, name) &&
               Temp.compare(Temp.size() - std::strlen(kTempSuffix), std::string::npos, kTempSuffix) == 0 &&
               ListFile.compare(0, listPrefix.size(), listPrefix) == 0 &&
               ListFile.find('/') == std::string::npos && !StoreId.empty();
    }
};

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

void FinishInterruptedReplacement(const std::string& descriptorPath)
{
    const std::string written = FolderOf(descriptorPath);
    const std::string file = descriptorPath.substr(written.size());
    const std::string folder = written.empty() ? "./" : written;
    const std::string ext = ".map";
    if (file.size() <= ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return;
    const std::string name = file.substr(0, file.size() - ext.size());
    if (name[0] == '.' || !EntryExists(folder + MapJournalName(name)))
        return;
    // The output folder holds the descriptor's folder: by the path given, as
    // the map's files are found from it (a maps/ linked elsewhere included).
    std::filesystem::path maps = PathOf(folder.substr(0, folder.size() - 1)).lexically_normal();
    std::string root;
    if (maps.filename() == "." || maps.filename() == ".." || maps.filename().empty()) {
        const std::string real = RealPath(folder);
        if (real.empty())
            return;
        maps = PathOf(real);
    }
    root = TextOf(maps.parent_path());
    root = root.empty() ? "./" : root == "/" ? root : root + "/";
    // The list extension only decides which lists count as the map's when
    // nothing of the map is put in place; the journal names its own.
    const TMapReplacement finishing(root, name, "txt");
}

void RemoveMap(const std::string& root, const std::string& name, const std::string& listExt)
{
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos)
        throw Exception("Not a map name: \"" + name + "\"");
    if (!EntryExists(root + "maps"))
        return;
    const TFileHandle maps = OpenFolder(root + "maps");
    TFileLock lock;
    long holder = 0;
    if (!lock.TryLock(maps, "." + name + ".lock", holder))
        throw Exception("Another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                        " is writing the map \"" + maps.Path() + name + ".map\"; try again when it has finished");
    // The descriptor first: from then on nothing reads the rest as a map.
    RemoveIn(maps, name + ".map");
    if (EntryExists(root + "data")) {
        const TFileHandle data = OpenFolder(root + "data");
        std::optional<TFileHandle> store;
        try {
            store = OpenFolderIn(data, name, false);
        } catch (const EStreamError&) {
            RemoveIn(data, name);  // a link or a file: removed as such
        }
        if (store) {
            for (const std::string& file : FolderNames(*store))
                if (IsStoreFileName(file))
                    RemoveIn(*store, file);
            RemoveEmptyFolderIn(data, name);
        }
    }
    for (const char* folder : {"marks", "points"})
        if (EntryExists(root + folder))
            RemoveIn(OpenFolder(root + folder), name + "." + listExt);
}

TMapReplacement::TMapReplacement(const std::string& root, const std::string& name, const std::string& listExt)
    : FName(name), FRoot(root), FListFile(name + "." + listExt),
      FTemp("." + name + "." + std::to_string(CurrentProcessId()) + kTempSuffix)
{
    try {
        MakeFolders(root);
        long holder = 0;
        if (!FLock.TryLock(FMaps, "." + name + ".lock", holder))
            throw Exception("Another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                            " is writing the map \"" + FMaps.Path() + name + ".map\"; try again when it has finished");
        FinishInterrupted();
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
        if (CreateFolder(partial))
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

    // The journal, on disk before the first rename: from here on the new map
    // is put in place, by this run or, if it is killed, by the next. Without
    // an earlier map there is nothing to lose, and a full disk must not keep
    // the tiles that fit out of place.
    TJournal journal;
    journal.Temp = FTemp;
    journal.ListFile = FListFile;
    journal.StoreId = EntryId(FData, FTemp);
    journal.WaymarksSaved = waymarksSaved;
    journal.PointsSaved = pointsSaved;
    if (FEarlier)
        WriteJournal(journal);
    RollForward(journal);
    FPlaced = true;
    TestStopPoint("placed");
    if (FJournaled) {
        RemoveIn(FMaps, MapJournalName(FName));
        SyncHandle(FMaps);
        FJournaled = false;
    }
    // The earlier store, wherever the replacement put it.
    for (const std::string& earlier : {FTemp, AsideName(FTemp)})
        if (EntryExistsIn(FData, earlier))
            RemoveStore(earlier);
}

void TMapReplacement::WriteJournal(const TJournal& journal)
{
    const std::string name = MapJournalName(FName);
    TFileHandle file(FMaps, name, O_WRONLY | O_CREAT | O_EXCL, "Cannot create file");
    try {
        const std::string text = journal.Text();
        file.WriteAt(0, text.data(), text.size(), "Cannot write file");
        SyncHandle(file);
        file.Close("Cannot write file");
        SyncHandle(FMaps);
    } catch (...) {
        // Nothing was renamed: the earlier map stands, this run's files go.
        RemoveIn(FMaps, name);
        throw;
    }
    FJournaled = true;
}

std::string TMapReplacement::AsideName(const std::string& temp)
{
    return temp.substr(0, temp.size() - std::strlen(kTempSuffix)) + kAsideSuffix;
}

// Each step looks at the disk to see whether it is done, so that the steps
// may be taken again after a kill at any point: while the new descriptor is
// under its temporary name nothing after it has been done, and the new store
// is told from the earlier one by its identity.
void TMapReplacement::RollForward(const TJournal& journal)
{
    const std::string descriptor = FName + ".map";
    if (!EntryExistsIn(FMaps, journal.Temp))
        return;  // the descriptor is in place: the new map is whole
    // The earlier descriptor goes first, so that no moment shows a descriptor
    // beside another run's store.
    if (EntryExistsIn(FMaps, descriptor)) {
        RemoveIn(FMaps, descriptor);
        SyncHandle(FMaps);
    }
    TestStopPoint("descriptor-removed");

    if (EntryId(FData, FName) != journal.StoreId) {
        if (EntryId(FData, journal.Temp) != journal.StoreId)
            throw EStreamError("The new store \"" + FData.Path() + journal.Temp + "\" that \"" + FMaps.Path() +
                               MapJournalName(FName) + "\" names is gone; the map cannot be completed");
        if (!EntryExistsIn(FData, FName)) {
            RenameIn(FData, journal.Temp, FData, FName);
        } else if (!(FExchange && ExchangeIn(FData, journal.Temp, FName))) {
            // No exchange on this file system: aside, then in.
            RenameIn(FData, FName, FData, AsideName(journal.Temp));
            RenameIn(FData, journal.Temp, FData, FName);
        }
    }
    TestStopPoint("store-placed");

    const struct {
        const TFileHandle& Folder;
        bool Saved;
    } lists[] = {{FMarks, journal.WaymarksSaved}, {FPoints, journal.PointsSaved}};
    for (const auto& list : lists) {
        if (!list.Saved)
            RemoveIn(list.Folder, journal.ListFile);
        else if (EntryExistsIn(list.Folder, journal.Temp))
            RenameIn(list.Folder, journal.Temp, list.Folder, journal.ListFile);
    }
    for (const TFileHandle* folder : {&FData, &FMarks, &FPoints})
        SyncHandle(*folder);
    TestStopPoint("lists-placed");

    RenameIn(FMaps, journal.Temp, FMaps, descriptor);
    SyncHandle(FMaps);
}

void TMapReplacement::FinishInterrupted()
{
    const std::string name = MapJournalName(FName);
    if (!EntryExistsIn(FMaps, name))
        return;
    TJournal journal;
    bool whole = false;
    try {
        // Never through a link, not blocking on a FIFO someone put there;
        // only a small regular file is read.
        TFileHandle file(FMaps, name, O_RDONLY | O_NONBLOCK, "Cannot open file");
        const TFileStatus st = file.Status();
        if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kJournalMaxBytes) {
            std::string text(static_cast<std::size_t>(st.st_size), '\0');
            text.resize(file.ReadAt(0, text.data(), text.size()));
            whole = journal.Parse(text, FName);
        }
    } catch (const EStreamError&) {
        // a link: no journal of ours, removed below
    }
    // A journal that is not whole was being written when the run was killed:
    // nothing had been renamed, the earlier map stands, and the new files
    // are leftovers like any other.
    if (whole)
        RollForward(journal);
    RemoveIn(FMaps, name);
    SyncHandle(FMaps);
}

void TMapReplacement::Discard()
{
    // Once the journal is written the new map is to be put in place: a
    // failure on the way leaves it to the next run of the map to finish.
    if (FJournaled)
        return;
    RemoveStore(FTemp);
    for (const TFileHandle* folder : {&FMaps, &FMarks, &FPoints})
        RemoveIn(*folder, FTemp);
}
