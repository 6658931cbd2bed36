#pragma once
// A map's picture written to one file: PNG, TIFF or BMP by the output's
// extension, the rows streamed from the map's tiles to the writer, so that
// memory stays bounded for any map; optionally a reduced copy (area average)
// with the map's aspect. The file is written as a TOutputFile: under a
// temporary name beside the output, renamed over it only when complete, so the
// output is never left half-written; a stop or failure removes the temporary
// file. An output that would land inside the map being read is refused.
#include <cstdint>
#include <string>

#include "maps/map_reader.h"
#include "maps/picture_writer.h"
#include "platform/codepage.h"

struct TExportSettings {
    std::string MapPath;  // OUT/maps/NAME.map
    std::string OutPath;  // the picture
    std::string CodePage = kDefaultCodePage;
    int Width = 0;  // 0: the map's own size; else the reduced copy's width
    int Threads = 1;
    uint64_t MemoryLimit = 0;  // what the export may hold; 0: what the process can get
};

class TExportObserver {
public:
    virtual ~TExportObserver() = default;
    // The map's tiles, before the first row.
    virtual void Started(int tiles) { (void)tiles; }
    // Tiles of the map written so far.
    virtual void Progress(int tiles) { (void)tiles; }
    virtual bool StopRequested() { return false; }
};

struct TExportResult {
    int Width = 0;   // of the picture written
    int Height = 0;
    int Tiles = 0;   // of the map
    bool Stopped = false;  // nothing was written
    bool BigTiff = false;
    TMapDamageReport Damage;  // damaged tiles, written marked
};

// The reduced copy's height for `width`: the map's aspect, rounded, at least 1.
int ReducedHeight(int mapWidth, int mapHeight, int width);

// Writes the picture. Throws ESettingError, before anything is written, for
// a code page that cannot be a map's, a width past the map's or an output
// inside the map; Exception (EStreamError for files) naming the map or the
// output when the map cannot be opened or the picture cannot be written;
// damaged tiles do not throw, they are written marked and reported.
// What it will hold (the map's band and decoders, the reduction's rows, the
// writer's rows) is weighed first: EMemoryNeeded, before any file is made,
// when it needs more than it may have; running out all the same ends it with
// "Out of memory while exporting ...". The stop is asked before each tile
// decoded and each source row reduced.
TExportResult ExportMap(const TExportSettings& settings, TExportObserver& observer);

// Reads `source` in order and gives a width x height copy of it, each pixel the
// average of the source area it covers (partly covered pixels by their share).
// `stop` is asked before each source row: true ends ReadRows with
// EPictureStopped.
std::unique_ptr<TPictureReader> ReducedRows(std::unique_ptr<TPictureReader> source, int width, int height,
                                            TStopQuery stop = {});
// What that copy holds besides its source.
uint64_t ReducedRowsBytes(int sourceWidth, int sourceHeight, int width);
