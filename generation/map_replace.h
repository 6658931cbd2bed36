#pragma once
// A map is replaced whole, never file by file. A run writes its store,
// descriptor and lists under hidden names beside their places
// (".NAME.PID.tmp": the map's name and the run's process id) and only when
// it has finished puts them in place by rename: the earlier descriptor goes
// first, so that no moment shows a descriptor beside another run's store;
// then the store folder (exchanged in one step where the file system can),
// the lists, and the descriptor last. Whatever of the earlier map the new one
// does not replace goes with it.
//
// One run per map: the run holds a lock on maps/.NAME.lock, removed when the
// run ends and released by the system when the run is killed. Whoever holds
// it owns every temporary name of that map, so leftovers of killed runs are
// removed when the next run of the map takes the lock.
#include <string>

#include "platform/file_lock.h"

// The longest name a run gives a file of the map is its temporary one,
// ".NAME.PID.tmp" with up to 7 digits of process id; it must fit the 255 bytes
// a file name may have.
inline constexpr int kMapNameMaxBytes = 255 - 13;

// Checks, changing nothing, that the map's folders under `root` (ending with
// '/') can be made and written, and that no folder stands where one of the
// map's files goes. Throws EStreamError naming the folder or file.
void CheckMapFolders(const std::string& root, const std::string& name, const std::string& listExt);

class TMapReplacement {
public:
    // Makes the four folders, takes the map's lock and removes what killed runs
    // left. Throws Exception when another run holds the lock, naming its process.
    TMapReplacement(const std::string& root, const std::string& name, const std::string& listExt);
    // Removes this run's temporaries that are left and releases the lock.
    ~TMapReplacement();
    TMapReplacement(const TMapReplacement&) = delete;
    TMapReplacement& operator=(const TMapReplacement&) = delete;

    // Where the run writes: the store folder (ending with '/', made by
    // MakeStoreFolder), the descriptor and the lists.
    std::string StoreFolder() const { return FData + FTemp + "/"; }
    std::string Descriptor() const { return FMaps + FTemp; }
    std::string Waymarks() const { return FMarks + FTemp; }
    std::string Points() const { return FPoints + FTemp; }
    void MakeStoreFolder();

    // Whether anything of the map was there when the run began.
    bool EarlierMapExists() const { return FEarlier; }
    // "the earlier map "OUT/maps/NAME.map" was kept as it was", or the like.
    std::string KeptText() const;

    // Puts the store, the lists saved this time and the descriptor in place;
    // the map's earlier files go, its lists too when not saved this time.
    void PutInPlace(bool waymarksSaved, bool pointsSaved);
    // Removes everything this run wrote.
    void Discard();

    // false: put the store in place as on a file system without an atomic
    // exchange (the earlier store renamed aside first), for the tests.
    void SetExchange(bool exchange) { FExchange = exchange; }

private:
    const std::string FName;
    const std::string FRoot, FData, FMaps, FMarks, FPoints;  // folders, ending with '/'
    const std::string FListFile;                             // NAME.ext
    const std::string FTemp;                                 // .NAME.PID.tmp
    TFileLock FLock;
    bool FEarlier = false;
    bool FExchange = true;
};
