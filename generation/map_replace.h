#pragma once
// A map is replaced whole, never file by file. A run writes its store,
// descriptor and lists under hidden names beside their places
// (".NAME.PID.tmp": the map's name and the run's process id) and only when
// it has finished puts them in place by rename. First, over an earlier map,
// it writes the journal maps/.NAME.journal (maps/map_journal.h) naming them,
// and syncs it; then the earlier descriptor goes, so that no moment shows a
// descriptor beside another run's store; then the store folder (exchanged in
// one step where the file system can), the lists, and the descriptor last;
// then the journal goes. A run killed on the way leaves the journal, and the
// next run of the map finishes those steps before anything else, so the map
// is never lost: each step tells from the disk whether it was done. Whatever
// of the earlier map the new one does not replace goes with it; files in the
// earlier store folder that are not the store's (IsStoreFileName) are carried
// into the new one.
//
// One run per map: the run holds a lock on maps/.NAME.lock, removed when the
// run ends and released by the system when the run is killed. Whoever holds
// it owns every temporary name of that map, so leftovers of killed runs are
// removed when the next run of the map takes the lock. No map name starts
// with ".", so no map can take these names.
//
// The four folders are opened once (each may be a link to a folder
// elsewhere); everything in them is made, renamed and removed relative to
// them, never through a link. Folders the run made are removed again when it
// puts no map in place.
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/file_lock.h"

// The longest name a run gives a file of the map is its temporary one,
// ".NAME.PID.tmp" with up to 7 digits of process id; it must fit the 255 bytes
// a file name may have.
inline constexpr int kMapNameMaxBytes = 255 - 13;

// Checks, changing nothing, that the map's folders under `root` (ending with
// '/') can be made and written, and that no folder stands where one of the
// map's files goes. Throws EStreamError naming the folder or file.
void CheckMapFolders(const std::string& root, const std::string& name, const std::string& listExt);

// When a replacement of the map whose descriptor is `descriptorPath`
// (".../maps/NAME.map") was interrupted, finishes it under the map's lock, so
// that the map can be read: for a run whose source is that map. Nothing when
// there is no such journal. Throws Exception when another run holds the
// map's lock, naming its process.
void FinishInterruptedReplacement(const std::string& descriptorPath);

// Removes the map `name` under `root` (ending with '/'): its descriptor, its
// store folder and its two lists, under the map's lock so that no run writes
// it meanwhile. Links are removed, never followed; a store folder that holds
// files not the store's keeps them (and so stays). Nothing there is fine.
// Throws Exception when a run holds the map's lock, naming its process, and
// EStreamError naming what could not be removed.
void RemoveMap(const std::string& root, const std::string& name, const std::string& listExt);

class TMapReplacement {
public:
    // Makes the four folders, takes the map's lock, finishes a replacement a
    // killed run left half done and removes what killed runs left. Throws Exception when another run holds the lock, naming its process.
    TMapReplacement(const std::string& root, const std::string& name, const std::string& listExt);
    // Removes this run's temporaries that are left and releases the lock; when
    // no map was put in place, removes the folders the run made.
    ~TMapReplacement();
    TMapReplacement(const TMapReplacement&) = delete;
    TMapReplacement& operator=(const TMapReplacement&) = delete;

    // Where the run writes: the store folder (ending with '/', made by
    // MakeStoreFolder), the descriptor and the lists.
    std::string StoreFolder() const { return FData.Path() + FTemp + "/"; }
    std::string Descriptor() const { return FMaps.Path() + FTemp; }
    std::string Waymarks() const { return FMarks.Path() + FTemp; }
    std::string Points() const { return FPoints.Path() + FTemp; }
    // Makes the store folder and returns it open.
    TFileHandle MakeStoreFolder();
    // Create the descriptor and the lists as new files under their temporary
    // names (O_EXCL, no link followed).
    TFileHandle CreateDescriptor() const;
    TFileHandle CreateWaymarks() const;
    TFileHandle CreatePoints() const;

    // Whether anything of the map was there when the run began.
    bool EarlierMapExists() const { return FEarlier; }
    // "the earlier map "OUT/maps/NAME.map" was kept as it was", or the like.
    std::string KeptText() const;

    // Puts the store, the lists saved this time and the descriptor in place;
    // the map's earlier files go, its lists too when not saved this time.
    // Once the journal is written a failure leaves the rest to the next run.
    void PutInPlace(bool waymarksSaved, bool pointsSaved);
    // Removes everything this run wrote, unless it is being put in place.
    void Discard();

    // The files and folders, not the store's own, carried from an earlier
    // store folder (or one a killed run left) into the map's store folder:
    // their paths there.
    const std::vector<std::string>& Carried() const { return FCarried; }

    // false: put the store in place as on a file system without an atomic
    // exchange (the earlier store renamed aside first), for the tests.
    void SetExchange(bool exchange) { FExchange = exchange; }

private:
    struct TJournal;
    static std::string AsideName(const std::string& temp);
    // The steps of putting a journal's map in place that are not done yet.
    void RollForward(const TJournal& journal);
    // Writes the journal and syncs it, or removes it again and throws.
    void WriteJournal(const TJournal& journal);
    // Reads the journal a killed run left, finishes its steps, removes it.
    void FinishInterrupted();
    void MakeFolders(const std::string& root);
    void RemoveMadeFolders();
    // Removes a store folder in data/ (a leftover, or the earlier store once
    // replaced): what is not the store's own is carried into data/NAME first.
    void RemoveStore(const std::string& entry);

    const std::string FName;
    const std::string FRoot;
    const std::string FListFile;  // NAME.ext
    const std::string FTemp;      // .NAME.PID.tmp
    TFileHandle FRootFolder, FData, FMaps, FMarks, FPoints;
    std::vector<std::string> FMadeAbove;  // the root and folders above it the run made, outermost first
    std::vector<std::string> FMadeIn;     // the four folders in the root the run made
    TFileLock FLock;
    bool FEarlier = false;
    bool FExchange = true;
    bool FPlaced = false;
    bool FJournaled = false;  // the journal is written: the map goes in place
    std::vector<std::string> FCarried;
};
