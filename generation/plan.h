#pragma once
// What the command line and the window ask for, turned into the maps to make:
// one per source, each with its name, its output paths, its lists, caption and
// depth hint. Every rule of a request lives here, so that both faces make the
// same maps from the same request and refuse the same ones with the same words.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generation/run.h"
#include "generation/settings.h"
#include "platform/error.h"

// Two sources of a set whose maps would share a name.
class ENameConflict : public ESettingError {
public:
    using ESettingError::ESettingError;
};

// The caption a map gets when none is given and its source has none.
inline constexpr const char* kDefaultCaption = "ы";
// kDefaultCaption where the code page holds it; else the map's name (its
// first characters, as many as a caption may have) where the code page holds
// that; else empty. So a caption nobody typed never refuses a run. A map of a
// set (`ofSet`) tries its name first, so that the maps of a set tell
// themselves apart in the viewer.
std::string DefaultCaption(const std::string& mapName, const std::string& codePage, bool ofSet = false);

// A list the user gave: its text (UTF-8, or already in the code page) and the
// file it was read from ("" when typed).
struct TGivenList {
    std::string Text;
    std::string File;
};

struct TMapRequest {
    std::vector<std::string> Sources;  // one map each
    // Everything the maps share: output folder, tiles, store, compression,
    // code page, crop, memory. SourcePath, MapName, MapCaption, DepthHint and
    // the lists are the plan's.
    GenerationSettings Settings;
    // A name for the one map; none: each map is named after its source.
    std::optional<std::string> Name;
    // None: a map read as the source keeps its own; a picture gets the default.
    // A caption names one map: given for several sources, it is refused.
    std::optional<std::string> Caption;
    std::optional<TDepthHint> DepthHint;
    std::optional<TGivenList> Waymarks;
    std::optional<TGivenList> Points;
};

// How many places of a list the crop left out: "The <List>: <LeftOut> of
// <Places> places lie outside the crop X,Y,W,H and are left out".
struct TCropNote {
    std::string List;  // "waymarks "<file>"", "waymark list"
    int Places = 0;
    int LeftOut = 0;
    std::string Crop;  // "X,Y,W,H"
};
std::string CropNoteText(const TCropNote& note);

struct TPlannedMap {
    GenerationSettings Settings;  // complete once CompleteMap has read the source
    std::string Descriptor;       // OUT/maps/NAME.map
    std::string Store;            // OUT/data/NAME: the store's file or folder
    bool CaptionGiven = false;
    bool DepthHintGiven = false;
    bool WaymarksGiven = false;
    bool PointsGiven = false;
    std::vector<TCropNote> CropNotes;  // of the lists carried from a map source
    // What FitMapToPicture left out of the lists, and what it noticed of the
    // map's picture (too small, an extreme shape), each a sentence; empty
    // until then.
    std::vector<std::string> PictureNotes;
    std::vector<std::string> ShapeNotes;
};

struct TMapPlan {
    std::vector<TPlannedMap> Maps;
    std::vector<TCropNote> CropNotes;  // of the given lists, moved once for every map
};

// Checks what the request alone shows, before any file is written or a source
// read: the settings each map would have (ESettingError, naming the source
// when there are several), a name given for several sources, and two sources
// whose maps would share a name in the output folder as its file system
// compares names (ENameConflict naming both). Given lists are converted to the
// code page (ESettingError) and moved by the crop (Exception for a line that
// is no place).
TMapPlan PlanMaps(const TMapRequest& request);

// The map with what a map read as its source brings, in the run's code page:
// its caption and depth hint unless given, its lists unless given (moved by
// the crop, with a note each). A picture source is returned as planned.
// Throws what reading the source map throws, and ESettingError for a carried
// caption the map cannot take.
TPlannedMap CompleteMap(const TPlannedMap& map);

// The map as the picture's size makes it: the picture or its crop, and the
// fewest tile columns and rows that cover it.
struct TMapShape {
    int PictureWidth = 0;  // the source picture, before any crop
    int PictureHeight = 0;
    int Width = 0;  // the map: the crop's size, or the picture's
    int Height = 0;
    int Columns = 0;
    int Rows = 0;
    long long Tiles = 0;
};
TMapShape MapShape(int pictureWidth, int pictureHeight, const GenerationSettings& settings);

// The picture's width and height from its header (or a map's descriptor),
// without decoding it. Throws what opening the picture throws.
void ReadPictureSize(const std::string& path, const std::string& codePage, int& width, int& height);

// Fits the map's lists to the map's picture (the crop's rectangle, or the
// whole picture): a place outside the picture is left out, and a line that is
// no place "title:X,Y" is kept as written (the viewer skips it), each list's
// named in a note (map.PictureNotes); a map too small to be a map (under 64 pixels both ways,
// the smallest tile) or of an extreme shape (one side more than 50 times the
// other) gets a note in map.ShapeNotes. Both replace any notes there. Fitting
// twice leaves nothing more out. Throws what reading the picture's size
// throws.
TMapShape FitMapToPicture(TPlannedMap& map);
// The same, the size already known.
TMapShape FitMapToPicture(TPlannedMap& map, int pictureWidth, int pictureHeight);

// Completes the map (CompleteMap), fits it to its picture (FitMapToPicture),
// tells `completed`, then runs it.
TRunResult RunPlannedMap(const TPlannedMap& map, TRunObserver& observer, int threads,
                         const std::function<void(const TPlannedMap&)>& completed = {});

// The tile grid a planned map will have: its columns and rows of tiles.
struct TPlannedGrid {
    int Columns = 0;
    int Rows = 0;
    int TileWidth = 0;
    int TileHeight = 0;
    bool operator==(const TPlannedGrid&) const = default;
};
// Read from the source's header and the crop, without decoding the picture;
// none when the source cannot tell it so (unreadable, or one that must be
// decoded whole to be opened).
std::optional<TPlannedGrid> PlannedGrid(const TPlannedMap& map);
// "5 × 4 tiles of 64 × 64 pixels"
std::string GridText(const TPlannedGrid& grid);

// A map's default name: its source's file name less its last 4 characters, or
// 5 for ".tiff" and ".jpeg" in any case; a file name that short stays whole.
// Characters are UTF-8 code points (bytes where the name is no UTF-8).
std::string DefaultMapName(const std::string& source);

// True when the file system holding `folder` (or, while it does not exist,
// its nearest existing parent) ignores the case of names: FAT, exFAT, SMB
// shares, HFS+, and folders marked case-insensitive on ext4 and f2fs.
bool FileSystemIgnoresCase(const std::string& folder);

// Whether two map names name the same files. Ignoring case, letters are
// compared without case (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic;
// anything else byte for byte), and trailing dots and blanks do not count, as
// FAT and Windows drop them.
bool SameMapName(const std::string& a, const std::string& b, bool ignoreCase);
