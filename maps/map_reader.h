#pragma once
// A written map read back as a picture: its descriptor, its store of any
// kind, its tiles decoded (libjpeg, libpng) and its two lists. The picture is
// NW x TileW by NH x TileH pixels, the black edge padding included, read by
// rectangle from any number of threads through a small cache of decoded
// tiles, or in order, a band of tiles at a time (OpenMapRows). Memory stays
// bounded for any map.
//
// A tile that is missing or does not decode to exactly the tile size reads as
// a marked tile (grey with a red cross); it is counted and named in
// Damage(), and nothing throws for it.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "encoding/compression.h"
#include "maps/descriptor.h"
#include "maps/map_store.h"
#include "pictures/picture_reader.h"
#include "platform/codepage.h"
#include "platform/paths.h"

// One tile as the store holds it, without decoding it.
struct TMapTileInfo {
    bool Found = false;  // located, and its first bytes are a PNG's or a JPEG's
    TTileFormat Format = TTileFormat::JPEG;
    uint64_t Bytes = 0;  // its encoded size (0 when it cannot be located)
    std::string Fault;   // why it is not found
};

struct TMapDamage {
    int Tile = 0;
    std::string Reason;  // names the file, as verify does
};

// Damaged tiles met so far, each counted once.
struct TMapDamageReport {
    uint64_t Count = 0;
    std::vector<TMapDamage> First;  // the first kept ones, by tile number
};

// A place of one of the map's lists; the title in UTF-8.
struct TMapPlace {
    std::string Title;
    int X = 0;
    int Y = 0;
};

struct TMapList {
    bool Present = false;   // the file exists
    std::string FileBytes;  // as the file holds them (code page, CR LF)
    std::vector<TMapPlace> Places;  // its lines that are places "title:X,Y"
};

class TMapReader {
public:
    // Decoded tiles kept by default: 48 MB, some 400 tiles of 192 x 192.
    static constexpr uint64_t kDefaultCacheBytes = uint64_t{48} << 20;
    // The fewest kept, however little memory there is.
    static constexpr uint64_t kLeastCacheTiles = 4;

    // Reads and checks the descriptor (in `codePage`; the store folder's name on
    // disk is UTF-8) and opens the store folder, found from the descriptor's
    // real folder (OpenMapFolder). Throws Exception naming the descriptor when
    // it is no sound descriptor, or the store folder is missing; damaged tiles
    // are found only when read.
    explicit TMapReader(const std::string& descriptorPath, const std::string& codePage = kDefaultCodePage,
                        uint64_t cacheBytes = kDefaultCacheBytes);

    const std::string& Path() const { return FPath; }
    const TMapDescriptor& Descriptor() const { return FMap; }
    std::string Caption() const;  // UTF-8
    std::string Name() const;     // UTF-8: the name its files have on disk
    TStoreKind StoreKind() const { return FStore->Kind(); }
    const std::string& StoreFolder() const { return FStore->Folder(); }  // "OUT/data/NAME/"
    const std::string& CodePage() const { return FCodePage; }

    int TileWidth() const { return FMap.TileW; }
    int TileHeight() const { return FMap.TileH; }
    int Columns() const { return FMap.NW; }
    int Rows() const { return FMap.NH; }
    int TileCount() const { return FMap.NW * FMap.NH; }
    // Tile numbers run column by column: column x, row y is x * NH + y.
    int TileAt(int column, int row) const { return column * FMap.NH + row; }
    int Width() const { return FMap.NW * FMap.TileW; }
    int Height() const { return FMap.NH * FMap.TileH; }

    // One decoded tile's bytes.
    uint64_t TileBytes() const;
    // What each thread holds while it decodes a tile: the encoded bytes (as
    // many as a tile may take), the decoded pixels twice, the tile in hand,
    // and the decoder's own state.
    uint64_t DecodingBytes() const;
    // What reading at random (ReadRect, Tile) holds besides each reading
    // thread's DecodingBytes(): the least cache, with why and what takes less,
    // for a memory gate. The gate's answer is then given to SetCacheBytes.
    TReaderMemory MemoryAtRandom() const;
    // Keeps at most `bytes` of decoded tiles (at least kLeastCacheTiles, at
    // most kDefaultCacheBytes' worth). Before the first tile is read.
    void SetCacheBytes(uint64_t bytes);

    // The tile's format and bytes from its index and first bytes.
    TMapTileInfo TileInfo(int tile) const;

    // Copies the rectangle (inside the picture) as 24-bit pixels blue, green,
    // red, rows `stride` bytes apart. Thread-safe.
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const;

    // The tile's pixels, TileW x TileH blue, green, red, rows TileW * 3 bytes
    // apart, through the cache; a damaged tile comes marked. Thread-safe.
    std::shared_ptr<const std::vector<uint8_t>> Tile(int tile) const;

    // Decodes a tile without the cache into `bgr` (TileW x TileH x 3, resized);
    // `bytes` and `rgb` are the caller's scratch. A damaged tile comes marked
    // and is counted. Returns false for a damaged tile. Running out of memory
    // is no damage: it throws std::bad_alloc, for the caller to end the run.
    // With `scale` (dividing both tile sides) the tile comes at 1/scale of
    // its size: a JPEG decoded small by libjpeg (scale up to 8), a PNG
    // averaged by squares (TRowReducer).
    bool DecodeTileInto(int tile, std::vector<uint8_t>& bgr, std::vector<uint8_t>& bytes,
                        std::vector<uint8_t>& rgb, int scale = 1) const;

    // Damaged tiles met so far.
    TMapDamageReport Damage() const;
    // When set, a damaged tile throws EInvalidGraphic naming the map and the
    // tile instead of reading as marked (for a map read as a run's source).
    void SetFailOnDamage(bool fail) { FFailOnDamage = fail; }
    // Told every damaged tile as it is read, from the reading thread, for a
    // caller that must know each one (Damage() names only the first ones).
    // Set before reading.
    void SetDamageObserver(std::function<void(int tile)> observer) { FDamageObserver = std::move(observer); }
    // Told every tile as it is decoded, from the decoding thread (to count
    // decodes). Set before reading.
    void SetDecodeObserver(std::function<void(int tile)> observer) { FDecodeObserver = std::move(observer); }

    // Whether the map differs from when it was opened: its descriptor's path
    // names another file or the file changed, or its store did
    // (TMapStore::Changed).
    bool Changed() const;
    // When set, every tile read checks the map first and throws EStreamError
    // "The source map "<path>" changed during the run" rather than give a
    // tile of another map (for a map read as a run's or an export's source).
    void SetFailOnChange(bool fail) { FFailOnChange = fail; }

    // The waymarks (marks/NAME.txt) and points (points/NAME.txt) as the
    // descriptor names them. A missing file is an empty list; a file that
    // cannot be read throws EStreamError naming it, a link or anything but a
    // regular file too ("Cannot open file "<path>". It is a link"), never
    // followed nor waited for.
    TMapList Waymarks() const;
    TMapList Points() const;
    // Where they are.
    std::string WaymarksPath() const;
    std::string PointsPath() const;

private:
    void Damaged(int tile, const std::string& reason) const;
    void CheckUnchanged() const;
    TMapList ReadList(const std::string& written) const;

    std::string FPath;
    std::unique_ptr<TFileReader> FDescriptorFile;
    TFileStatus FDescriptorOpened {};
    std::string FCodePage;
    TMapDescriptor FMap;
    std::string FFolder;  // of the descriptor, ending with '/'
    std::unique_ptr<TMapStore> FStore;
    bool FFailOnDamage = false;
    std::function<void(int)> FDamageObserver;
    std::function<void(int)> FDecodeObserver;
    bool FFailOnChange = false;

    // Decoded tiles, most recent first.
    std::size_t FCacheTiles;
    mutable std::mutex FCacheMutex;
    mutable std::list<std::pair<int, std::shared_ptr<const std::vector<uint8_t>>>> FCache;
    mutable std::unordered_map<int, decltype(FCache)::iterator> FCacheIndex;

    mutable std::mutex FDamageMutex;
    mutable TMapDamageReport FDamage;
    mutable std::vector<bool> FDamageSeen;  // allocated at the first damaged tile
};

// Fills a TileW x TileH tile (blue, green, red) as damaged: grey with a red
// cross from corner to corner.
void MarkDamagedTile(uint8_t* bgr, int width, int height);

// Reads the map's picture in order, top to bottom, a band of tile rows at a
// time decoded on `threads` threads into a band of at most about `bandBytes`.
// Each tile is decoded once: a map too wide for the band gives each tile row
// in parts, the first from the decoded tiles, the others from an unnamed
// scratch file in the system's temporary folder (SystemTempFolder, else
// /var/tmp) that holds the rest of the tile row, so memory stays what
// MapRowsBytes says. Where neither takes a file, each part decodes its tiles
// again.
// `stop` is asked before each tile is decoded: true ends ReadRows with
// EPictureStopped, the reader then failed.
constexpr uint64_t kMapRowsBandBytes = uint64_t{48} << 20;
// With `scale` (from MapTileScale) the picture comes at 1/scale of its size,
// each tile decoded small (DecodeTileInto), for a view of the whole map.
std::unique_ptr<TPictureReader> OpenMapRows(std::shared_ptr<const TMapReader> map, int threads,
                                            uint64_t bandBytes = kMapRowsBandBytes, TStopQuery stop = {},
                                            int scale = 1);
// The largest scale up to `factor` and 8 (a power of two) that divides both
// tile sides: what OpenMapRows takes for a picture wanted at 1/factor.
int MapTileScale(const TMapReader& map, int factor);
// What OpenMapRows holds with those `threads` and `bandBytes`: its band (one
// picture row at least, one row of tiles at most) and each thread's decoding.
uint64_t MapRowsBytes(const TMapReader& map, int threads, uint64_t bandBytes);

// Opens the list file a descriptor names (`written`: "..\marks\NAME.txt" in
// `codePage`), found from the descriptor's real folder (OpenMapFolder),
// without following a link. False when it is missing; throws EStreamError
// "Cannot open file "<path>". It is a link" (or a named pipe, ...) for what
// is there but no regular file, and for what cannot be opened.
bool OpenMapList(const std::string& descriptorPath, const std::string& written, const std::string& codePage,
                 TFileHandle& file);

// Said after "The store folder ... is missing": the folder's name comes
// from the descriptor through the code page, and read in the wrong one a
// name beyond ASCII names no folder. " (the map name beyond ASCII was read in
// code page ...; --codepage NAME reads the descriptor in another)", or "".
std::string CodePageHint(const TMapDescriptor& map, const std::string& codePage);

// Whether the file's first bytes are a map descriptor's. False for a file
// that cannot be read.
bool IsMapDescriptorFile(const std::string& path);
