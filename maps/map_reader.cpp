/*
 * Opens a written map and hands out its pixels in two ways: single tiles through a cache, for
 * reads at any place, and rows from top to bottom, for a picture reader. Both come down to
 * DecodeTileInto, which puts a marked tile where one cannot be used and enters it in a damage
 * report shared by the threads. The constructor bounds the map's dimensions first, and the int
 * arithmetic on tiles and pixels elsewhere rests on that. The row reader keeps one band of rows
 * and, when the band is lower than a tile, a scratch file for the rest of the tile row.
 */
#include "maps/map_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "encoding/tile_decoder.h"
#include "platform/error.h"
#include "platform/memory.h"
#include "platform/path_text.h"
#include "platform/unnamed_file.h"
#include "pictures/row_reducer.h"
#include "platform/paths.h"
#include "points/pointlist.h"

namespace {

// Damaged tiles named; the rest are counted.
constexpr std::size_t kKeptDamage = 1000;

// A path of the descriptor ("..\data\city", code page) as a path on disk
// ("../data/city"), relative to the descriptor's folder.
std::string DiskPath(const std::string& written, const std::string& codePage)
{
    // Decoded before the backslashes are replaced: in some double-byte code pages the byte of a
    // backslash can be the second half of a character.
    std::string path = FromCodePage(written, codePage);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

void MarkDamagedTile(uint8_t* bgr, int width, int height)
{
    // Mid grey as the ground; the bars drawn on it are red, the bytes of a pixel being blue,
    // green, red.
    std::memset(bgr, 128, static_cast<std::size_t>(width) * height * 3);
    // A 256 x 256 tile gets bars 5 pixels wide; a shorter side below 144 gives the least, 2.
    const int thick = std::max(2, std::min(width, height) / 48);
    for (int y = 0; y < height; ++y) {
        // The two diagonals at this row, scaled to the tile's aspect.
        const int d1 = static_cast<int>(static_cast<long long>(y) * width / height);
        // Each bar is clipped to the row. At row 0 of a 256 x 256 tile the centres are 0 and 255,
        // and the bars cover columns 0 to 2 and 253 to 255.
        for (const int centre : {d1, width - 1 - d1})
            for (int x = std::max(0, centre - thick / 2); x < std::min(width, centre - thick / 2 + thick); ++x) {
                uint8_t* p = bgr + (static_cast<std::size_t>(y) * width + x) * 3;
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
    }
}

TMapReader::TMapReader(const std::string& descriptorPath, const std::string& codePage, uint64_t cacheBytes)
    : FPath(descriptorPath), FCodePage(codePage)
{
    FromCodePage("", codePage);  // an unknown code page is the caller's mistake
    FDescriptorFile = std::make_unique<TFileReader>(descriptorPath);
    // Taken before the descriptor is parsed, so that Changed compares with the state from before
    // the reading and a change made during it counts too.
    FDescriptorOpened = FDescriptorFile->Status();
    FMap = ReadMapDescriptor(*FDescriptorFile);
    // Multiplied in 64 bits, where two ints cannot overflow. The limit lets every tile number and
    // the tile count fit an int.
    const long long tiles = static_cast<long long>(FMap.NW) * FMap.NH;
    if (tiles <= 0 || tiles > 0x7FFFFFFF)
        throw Exception("Map descriptor \"" + FPath + "\": NW x NH is " + std::to_string(FMap.NW) + " x " +
                        std::to_string(FMap.NH) + (tiles <= 0 ? ": the map has no tiles" : ", too many tiles"));
    // Width, Height and the row and column arithmetic of the readers are ints, so each side must
    // fit one. With tiles 256 wide, 8388608 columns make 2147483648 pixels, one too many.
    if (static_cast<long long>(FMap.NW) * FMap.TileW > 0x7FFFFFFF ||
        static_cast<long long>(FMap.NH) * FMap.TileH > 0x7FFFFFFF)
        throw Exception("Map descriptor \"" + FPath + "\": the map of " + std::to_string(FMap.NW) + " x " +
                        std::to_string(FMap.NH) + " tiles is larger than a picture can be");
    FFolder = FolderOf(FPath);
    const std::string store = DiskPath(FMap.StorePath, codePage);
    TFileHandle folder;
    if (!OpenMapFolder(FPath, store, folder))
        throw EStreamError("The store folder \"" +
                           NormalPath(FFolder + store + "/") +
                           "\" of the map \"" + FPath + "\" is missing" + CodePageHint(FMap, codePage));
    TStoreKind kind = TStoreKind::Dir;
    // The result is not looked at: the descriptor's parser has already refused an unknown store
    // kind.
    ParseStoreKind(FMap.StoreKind, kind);
    FStore = std::make_unique<TMapStore>(kind, std::move(folder), static_cast<int>(tiles),
                                         MaxTileBytes(FMap.TileW, FMap.TileH));
    SetCacheBytes(cacheBytes);
}

uint64_t TMapReader::TileBytes() const
{
    return static_cast<uint64_t>(FMap.TileW) * FMap.TileH * 3;
}

uint64_t TMapReader::DecodingBytes() const
{
    // libjpeg's decompressor and libpng's reader with zlib's window, rounded up.
    constexpr uint64_t kDecoderBytes = uint64_t{256} << 10;
    // DecodeTileInto holds the tile as RGB and as BGR, two of the three pictures counted here, and
    // its compressed bytes beside them. This is the need of one thread; callers multiply it.
    return 3 * TileBytes() + MaxTileBytes(FMap.TileW, FMap.TileH) + kDecoderBytes;
}

TReaderMemory TMapReader::MemoryAtRandom() const
{
    TReaderMemory memory;
    memory.Width = Width();
    memory.Height = Height();
    // The same floor that SetCacheBytes keeps to, so this is the least the cache can be told to
    // hold.
    memory.Bytes = kLeastCacheTiles * TileBytes();
    memory.AtRandom = true;
    memory.WorkerBytes = DecodingBytes();
    memory.Why = "the map's decoded tiles";
    memory.Remedy = "Fewer threads (--threads) or smaller tiles take less";
    return memory;
}

// Turns a byte budget into whole tiles, between kLeastCacheTiles, even for 0 bytes, and what the
// default budget holds. The outer max keeps the upper bound from falling below the lower one for
// large tiles, as std::clamp requires. A smaller cache takes effect when Tile next adds an entry;
// nothing is dropped here.
void TMapReader::SetCacheBytes(uint64_t bytes)
{
    FCacheTiles = static_cast<std::size_t>(
        std::clamp<uint64_t>(std::min(bytes, kDefaultCacheBytes) / TileBytes(), kLeastCacheTiles,
                             std::max(kLeastCacheTiles, kDefaultCacheBytes / TileBytes())));
}

std::string TMapReader::Caption() const
{
    return FromCodePage(FMap.Caption, FCodePage);
}

std::string TMapReader::Name() const
{
    return FromCodePage(FMap.MapName, FCodePage);
}

// Tells where a tile is and its format without decoding it. Found stays false on a fault, which
// Fault then describes. A tile with a good signature and broken pixels is still Found, and nothing
// here enters the damage report.
TMapTileInfo TMapReader::TileInfo(int tile) const
{
    TMapTileInfo info;
    TStoredTile where;
    if (!FStore->Locate(tile, where, info.Fault))
        return info;
    info.Bytes = where.Size;
    uint8_t head[8] = {};
    // A stored tile shorter than the signature buffer is read only to its own end, never into the
    // bytes that follow it in a shared file.
    const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(where.Size, sizeof head));
    try {
        TFileReader(where.File).ReadAt(where.Offset, head, size);
    } catch (const std::exception& e) {
        info.Fault = e.what();
        return info;
    }
    if (!TileFormatOf(head, size, info.Format)) {
        info.Fault = "neither a PNG nor a JPEG image";
        return info;
    }
    info.Found = true;
    return info;
}

bool TMapReader::DecodeTileInto(int tile, std::vector<uint8_t>& bgr, std::vector<uint8_t>& bytes,
                                std::vector<uint8_t>& rgb, int scale) const
{
    const int w = FMap.TileW, h = FMap.TileH;
    const int ow = w / scale, oh = h / scale;
    bgr.resize(static_cast<std::size_t>(ow) * oh * 3);
    if (FDecodeObserver)
        FDecodeObserver(tile);
    std::string fault;
    // A failed read is not yet damage: with FFailOnChange set, a map that changed meanwhile throws
    // first and is not reported as a damaged one.
    const bool read = FStore->Read(tile, bytes, fault);
    // Checked after the read: bytes read before a change are the map's own.
    if (FFailOnChange)
        CheckUnchanged();
    if (read) {
        try {
            const TTileImage image = CheckTileImage(bytes.data(), bytes.size(), w, h, rgb, scale);
            // Compared with the full tile size even when a reduced decode was asked for: the
            // stored image must be a whole tile.
            if (image.Width == w && image.Height == h) {
                // A PNG arrives at full size and is averaged down here. Otherwise rgb already has
                // the size of bgr, and the loop further down only swaps the colours.
                if (scale > 1 && image.IsPNG) {
                    // Averaged here: libpng has no smaller decode.
                    uint8_t* d = bgr.data();
                    // The reducer hands over each averaged row as RGB with its number; it is
                    // stored as BGR in its place in the smaller tile.
                    TRowReducer reducer(w, h, scale, [&](int row, const uint8_t* s) {
                        uint8_t* out = d + static_cast<std::size_t>(row) * ow * 3;
                        for (std::size_t i = 0, n = static_cast<std::size_t>(ow) * 3; i < n; i += 3) {
                            out[i] = s[i + 2];
                            out[i + 1] = s[i + 1];
                            out[i + 2] = s[i];
                        }
                    });
                    reducer.AddRows(rgb.data(), static_cast<std::size_t>(w) * 3, h);
                    return true;
                }
                // Red and blue change places; both buffers hold the same number of bytes.
                const uint8_t* s = rgb.data();
                uint8_t* d = bgr.data();
                for (std::size_t i = 0, n = bgr.size(); i < n; i += 3) {
                    d[i] = s[i + 2];
                    d[i + 1] = s[i + 1];
                    d[i + 2] = s[i];
                }
                return true;
            }
            fault = "is " + SizeText(image.Width, image.Height) + " pixels, not " + SizeText(w, h);
        } catch (const std::bad_alloc&) {  // the run's lack, not the tile's fault
            throw;
        } catch (const std::exception& e) {
            fault = std::string("does not decode: ") + e.what();
        }
        // Looked up again only to name the file, offset and size in the message. If that fails,
        // the fault stands without them.
        TStoredTile where;
        std::string unused;
        if (FStore->Locate(tile, where, unused))
            fault = "\"" + where.File + "\" (offset " + std::to_string(where.Offset) + ", " +
                    std::to_string(where.Size) + " bytes) " + fault;
    }
    // With FFailOnDamage set this throws and the tile is left unmarked; otherwise the marked tile
    // takes its place at the reduced size.
    Damaged(tile, fault);
    MarkDamagedTile(bgr.data(), ow, oh);
    return false;
}

// Can be called from several threads, and again for the same tile once it has left the cache. The
// report counts a tile once; the observer hears of each call and is called outside the lock, so it
// must bear calls from several threads at a time.
void TMapReader::Damaged(int tile, const std::string& reason) const
{
    if (FDamageObserver)
        FDamageObserver(tile);
    {
        const std::lock_guard<std::mutex> lock(FDamageMutex);
        // The flags are made at the first damage, so an undamaged map spends nothing on them. A
        // map has at least one tile, so empty means not made yet.
        if (FDamageSeen.empty())
            FDamageSeen.resize(static_cast<std::size_t>(TileCount()));
        if (!FDamageSeen[static_cast<std::size_t>(tile)]) {
            FDamageSeen[static_cast<std::size_t>(tile)] = true;
            ++FDamage.Count;
            if (FDamage.First.size() < kKeptDamage) {
                // Keeps the list in tile order, whatever order the threads report in. Once it is
                // full, a new tile is only counted, even if its number is lower than those kept.
                const auto at = std::lower_bound(FDamage.First.begin(), FDamage.First.end(), tile,
                                                 [](const TMapDamage& d, int t) { return d.Tile < t; });
                FDamage.First.insert(at, TMapDamage{tile, reason});
            }
        }
    }
    // Thrown after the tile is entered and the lock released, so Damage still names the tile that
    // ended the run.
    if (FFailOnDamage)
        throw EInvalidGraphic("The map \"" + FPath + "\" has a damaged tile: tile " + std::to_string(tile) + ": " +
                              reason + " (tessellor-cli verify names every fault)");
}

bool TMapReader::Changed() const
{
    // The path and the open file are asked separately: another file renamed over the descriptor
    // leaves the open one as it was, and a file written in place keeps its path.
    return !StillTheSame(FPath, FDescriptorOpened) || FDescriptorFile->ChangedSince(FDescriptorOpened) ||
           FStore->Changed();
}

void TMapReader::CheckUnchanged() const
{
    if (Changed())
        throw EStreamError("The source map \"" + FPath + "\" changed during the run");
}

TMapDamageReport TMapReader::Damage() const
{
    // The copy is made under the lock, so the caller's report does not change while other threads
    // add to the original.
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    return FDamage;
}

// A cache with the most recently used tile at the front of FCache and FCacheIndex leading from a
// tile number to its entry. The shared pointer keeps the pixels alive for a caller even after the
// tile is dropped.
std::shared_ptr<const std::vector<uint8_t>> TMapReader::Tile(int tile) const
{
    {
        const std::lock_guard<std::mutex> lock(FCacheMutex);
        const auto found = FCacheIndex.find(tile);
        if (found != FCacheIndex.end()) {
            // Splicing moves the entry without invalidating iterators, so the one in FCacheIndex
            // stays right.
            FCache.splice(FCache.begin(), FCache, found->second);
            return FCache.front().second;
        }
    }
    // Decoded outside the lock, so that threads decode tiles side by side.
    auto pixels = std::make_shared<std::vector<uint8_t>>();
    std::vector<uint8_t> bytes, rgb;
    DecodeTileInto(tile, *pixels, bytes, rgb);
    const std::lock_guard<std::mutex> lock(FCacheMutex);
    // Another thread may have decoded the same tile meanwhile. Its entry then stays, and this
    // caller gets its own copy without a second entry for the number.
    if (FCacheIndex.find(tile) == FCacheIndex.end()) {
        FCache.emplace_front(tile, pixels);
        FCacheIndex[tile] = FCache.begin();
        while (FCache.size() > FCacheTiles) {
            // The index goes first, since its key is read from the entry about to be removed.
            FCacheIndex.erase(FCache.back().first);
            FCache.pop_back();
        }
    }
    return pixels;
}

// Copies a rectangle tile by tile, each tile giving the part where the two overlap. The rectangle
// must lie within the map, and out must hold height rows at the given stride. With tiles 256 wide,
// left 200 and width 100, column 0 gives pixels 200 to 255 and column 1 gives 256 to 299.
void TMapReader::ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const
{
    const int tw = FMap.TileW, th = FMap.TileH;
    for (int column = left / tw; column * tw < left + width; ++column)
        for (int row = top / th; row * th < top + height; ++row) {
            const std::shared_ptr<const std::vector<uint8_t>> tile = Tile(TileAt(column, row));
            const int x0 = std::max(left, column * tw), x1 = std::min(left + width, (column + 1) * tw);
            const int y0 = std::max(top, row * th), y1 = std::min(top + height, (row + 1) * th);
            for (int y = y0; y < y1; ++y)
                std::memcpy(out + static_cast<std::size_t>(y - top) * stride + static_cast<std::size_t>(x0 - left) * 3,
                            tile->data() + (static_cast<std::size_t>(y - row * th) * tw + (x0 - column * tw)) * 3,
                            static_cast<std::size_t>(x1 - x0) * 3);
        }
}

namespace {

// The folder of a list the descriptor names ("..\marks\NAME.txt"), open,
// and the list's name in it and path; false when the folder is missing.
bool ListFolder(const std::string& descriptorPath, const std::string& written, const std::string& codePage,
                TFileHandle& folder, std::string& name, std::string& path)
{
    // The backslash stays with the folder: "..\marks\city.txt" is cut at 9 into "..\marks\" and
    // "city.txt". Without a backslash npos + 1 is 0, and the whole text is the name.
    const std::size_t cut = written.rfind('\\') + 1;
    const std::string relative = DiskPath(written.substr(0, cut), codePage);
    name = DiskPath(written.substr(cut), codePage);
    const bool there = OpenMapFolder(descriptorPath, relative, folder);
    // Filled in whether or not the folder is there, so that a missing list can still be named.
    path = there ? folder.Path() + name
                 : NormalPath(FolderOf(descriptorPath) + relative + name);
    return there;
}

}  // namespace

bool OpenMapList(const std::string& descriptorPath, const std::string& written, const std::string& codePage,
                 TFileHandle& file)
{
    TFileHandle folder;
    std::string name, path;
    if (!ListFolder(descriptorPath, written, codePage, folder, name, path))
        return false;
    TFileStatus st {};
    // Only ENOENT means that there is no list. After another failure the opening is still tried,
    // so a list that cannot be examined is not passed off as absent. errno is read straight after
    // the call that sets it.
    if (!EntryStatusIn(folder, name, st) && errno == ENOENT)
        return false;
    file = OpenRegularFileIn(folder, name);
    return true;
}

std::string TMapReader::WaymarksPath() const
{
    TFileHandle folder;
    std::string name, path;
    // The result can be ignored, as the path is set in both cases.
    ListFolder(FPath, FMap.WaymarksPath, FCodePage, folder, name, path);
    return path;
}

std::string TMapReader::PointsPath() const
{
    TFileHandle folder;
    std::string name, path;
    ListFolder(FPath, FMap.PointsPath, FCodePage, folder, name, path);
    return path;
}

TMapList TMapReader::Waymarks() const
{
    return ReadList(FMap.WaymarksPath);
}

TMapList TMapReader::Points() const
{
    return ReadList(FMap.PointsPath);
}

TMapList TMapReader::ReadList(const std::string& written) const
{
    TMapList list;
    TFileHandle file;
    // An absent list is no error: Present stays false, which tells it from a list that is there
    // but holds no places.
    if (!OpenMapList(FPath, written, FCodePage, file))
        return list;
    list.Present = true;
    list.FileBytes = ReadListFileBytes(file);
    for (const std::string& line : ListLines(FileBytesToListText(list.FileBytes, FCodePage))) {
        TMapPlace place;
        // A coordinate that is still negative after parsing marks a line without a usable place,
        // which is left out below.
        place.X = place.Y = -1;
        try {
            ParsePoint(line, place.Title, place.X, place.Y);
        } catch (const EConvertError&) {
            // A line that does not parse is passed over and the rest still count; FileBytes keeps
            // the file whole, such lines included.
            continue;
        }
        if (place.X >= 0 && place.Y >= 0)
            list.Places.push_back(std::move(place));
    }
    return list;
}

std::string CodePageHint(const TMapDescriptor& map, const std::string& codePage)
{
    // Without a byte that has its high bit set, the name is plain ASCII and another code page is
    // no likely remedy. The text is appended to messages, hence its leading space.
    if (std::none_of(map.MapName.begin(), map.MapName.end(), [](char c) { return c & 0x80; }))
        return "";
    return " (the map name beyond ASCII was read in code page " + codePage +
           "; --codepage NAME reads the descriptor in another)";
}

bool IsMapDescriptorFile(const std::string& path)
{
    try {
        // More than the nine bytes that the test looks at; a shorter file is judged by what it
        // has, and one that cannot be read is simply no descriptor.
        uint8_t head[16] = {};
        const std::size_t got = TFileReader(path).ReadUpTo(0, head, sizeof head);
        return LooksLikeMapDescriptor(head, got);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The rows of a tile row decoded at once into a band of about `bandBytes`.
int PartRows(const TMapReader& map, uint64_t bandBytes, int scale = 1)
{
    // For a picture 10000 pixels wide a row takes 30000 bytes, so 1048576 bytes give 34 rows. A
    // budget of 0 still gives one row, and a band never goes past one tile row.
    const uint64_t rowBytes = static_cast<uint64_t>(map.Width() / scale) * 3;
    return static_cast<int>(std::clamp<uint64_t>(bandBytes / rowBytes, 1, map.TileHeight() / scale));
}

// The picture in order: each band of rows decoded from its tiles on a few
// threads, each tile of the band once.
class TMapRows final : public TPictureReader {
public:
    TMapRows(std::shared_ptr<const TMapReader> map, int threads, uint64_t bandBytes, TStopQuery stop, int scale)
        : FMap(std::move(map)), FScale(scale), FTileW(FMap->TileWidth() / scale), FTileH(FMap->TileHeight() / scale),
          FThreads(std::max(1, threads)), FPartRows(PartRows(*FMap, bandBytes, scale)), FStop(std::move(stop))
    {
    }

    int Width() const override { return FMap->Columns() * FTileW; }
    int Height() const override { return FMap->Rows() * FTileH; }
    bool HoldsWholePicture() const override { return false; }

    void ReadRows(uint8_t* out, std::size_t stride, int count) override
    {
        // After a failure or a stop the band and the scratch file may be half filled, so every
        // later call throws the same exception again.
        if (FFailure)
            std::rethrow_exception(FFailure);
        if (count < 0 || count > Height() - FNext)
            throw Exception("Rows past the bottom of the map \"" + FMap->Path() + "\" were asked for");
        const std::size_t rowBytes = static_cast<std::size_t>(Width()) * 3;
        for (int i = 0; i < count; ++i, ++FNext) {
            // At the start both band fields are 0, so the first row asked for decodes the first
            // band. A band outlives the call, and counts need not match its height.
            if (FNext >= FBandTop + FBandRows) {
                try {
                    Decode(FNext);
                } catch (...) {
                    FFailure = std::current_exception();
                    throw;
                }
            }
            std::memcpy(out + static_cast<std::size_t>(i) * stride,
                        FBand.data() + static_cast<std::size_t>(FNext - FBandTop) * rowBytes, rowBytes);
        }
    }

private:
    // The part of a tile row that holds picture row `y`. The first part of
    // each tile row decodes its tiles; when the row has further parts, each
    // tile's other rows go to the spool, where the later parts read them.
    void Decode(int y)
    {
        const int th = FTileH;
        const int tileRow = y / th;
        // With tiles 256 high and parts of 100 rows, a tile row is cut into 100, 100 and 56. Row
        // 456 is row 200 of the second tile row, so its part starts at 456 and has 56 rows.
        const int partTop = y - (y % th) % FPartRows;
        const int rows = std::min(FPartRows, (tileRow + 1) * th - partTop);
        const std::size_t rowBytes = static_cast<std::size_t>(Width()) * 3;
        FBand.resize(static_cast<std::size_t>(rows) * rowBytes);
        // Reading the scratch file relies on the rows being taken in order: the first part of this
        // tile row has just filled it, and the next tile row will overwrite it.
        if (partTop == tileRow * th || FNoSpool)
            DecodeTiles(tileRow, partTop - tileRow * th, rows);
        else
            ReadSpool(partTop - tileRow * th, rows);
        FBandTop = partTop;
        FBandRows = rows;
    }

    // A tile's rows past the first part as the spool holds them.
    uint64_t SpoolTileBytes() const
    {
        // Also the distance between two columns in the scratch file. Tiles of 256 x 256 with a
        // first part of 100 rows take 156 * 256 * 3 = 119808 bytes each.
        return static_cast<uint64_t>(FTileH - FPartRows) * FTileW * 3;
    }

    // `each(column, scratch...)` for every column of the map on FThreads
    // threads; `stop` is asked before each one.
    template <class F>
    void ForColumns(F each)
    {
        // Each thread takes the next column from this counter, so a slow tile holds up only one of
        // them. Setting it to the number of columns sends the others home after the tile they are
        // at.
        std::atomic<int> next{0};
        std::atomic<bool> stopped{false};
        std::exception_ptr failure;
        std::mutex failureMutex;
        // Only this thread asks the stop (the caller's query need not be
        // thread-safe); the helpers see its answer before their next tile.
        const std::thread::id asker = std::this_thread::get_id();
        auto work = [&] {
            std::vector<uint8_t> bgr, bytes, rgb;
            try {
                for (int column = next++; column < FMap->Columns(); column = next++) {
                    if (FStop && std::this_thread::get_id() == asker && FStop())
                        stopped = true;
                    if (stopped) {
                        next = FMap->Columns();
                        break;
                    }
                    each(column, bgr, bytes, rgb);
                }
            } catch (...) {
                // An exception leaving a thread's function would end the process, so the first one
                // is kept here and thrown again by the calling thread.
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                next = FMap->Columns();
            }
        };
        std::vector<std::thread> helpers;
        // Starts at 1 because the calling thread works too; with no helper at all it does every
        // column itself.
        for (int i = 1; i < FThreads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {  // fewer threads, not a failure
                break;
            }
        }
        work();
        // All helpers are joined before anything is thrown, since they use this function's locals
        // by reference.
        for (std::thread& t : helpers)
            t.join();
        // A failure goes before a stop when both happened.
        if (failure)
            std::rethrow_exception(failure);
        if (stopped)
            throw EPictureStopped("Reading the map \"" + FMap->Path() + "\" was stopped");
    }

    // Rows `first` .. `first + rows - 1` of the tile row, its tiles decoded.
    void DecodeTiles(int tileRow, int first, int rows)
    {
        const int th = FTileH, tw = FTileW;
        const std::size_t rowBytes = static_cast<std::size_t>(Width()) * 3;
        const std::size_t tileRowBytes = static_cast<std::size_t>(tw) * 3;
        // Opened at the first tile row that needs it and used again for the later ones, so it
        // never grows past one tile row.
        if (rows < th && !FSpool.IsOpen() && !FNoSpool) {
            try {
                FSpool = CreateUnnamedFile({SystemTempFolder(), "/var/tmp"}, kSpoolWhat);
            } catch (const EStreamError&) {
                // No temporary folder takes a file: each part decodes its
                // tiles again, slower but as exact.
                FNoSpool = true;
            }
        }
        const bool parts = rows < th && !FNoSpool;
        ForColumns([&](int column, std::vector<uint8_t>& bgr, std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgb) {
            // The whole tile is decoded even when few of its rows are wanted now. The result is
            // not needed: a damaged tile's marked pixels go into the picture like any others.
            FMap->DecodeTileInto(FMap->TileAt(column, tileRow), bgr, bytes, rgb, FScale);
            // Each column fills its own stretch of every band row, so the threads need no lock.
            for (int r = 0; r < rows; ++r)
                std::memcpy(FBand.data() + r * rowBytes + static_cast<std::size_t>(column) * tileRowBytes,
                            bgr.data() + static_cast<std::size_t>(first + r) * tileRowBytes, tileRowBytes);
            // Here the part is the first of its tile row, so the rest starts at row `rows`. Each
            // column has a fixed place in the file, and the order in which threads finish does not
            // matter.
            if (parts)
                FSpool.WriteAt(static_cast<uint64_t>(column) * SpoolTileBytes(),
                               bgr.data() + static_cast<std::size_t>(rows) * tileRowBytes,
                               static_cast<std::size_t>(SpoolTileBytes()), kSpoolWriteFailure);
        });
    }

    // Rows `first` .. `first + rows - 1` of the tile row (past the first
    // part) from the spool.
    void ReadSpool(int first, int rows)
    {
        const std::size_t rowBytes = static_cast<std::size_t>(Width()) * 3;
        const std::size_t tileRowBytes = static_cast<std::size_t>(FTileW) * 3;
        const std::size_t partBytes = static_cast<std::size_t>(rows) * tileRowBytes;
        ForColumns([&](int column, std::vector<uint8_t>& scratch, std::vector<uint8_t>&, std::vector<uint8_t>&) {
            scratch.resize(partBytes);
            // The file leaves out the first part, hence the subtraction. In tiles of 256 x 256
            // with parts of 100 rows, column 2 from row 200 starts at 2 * 119808 + 100 * 768 =
            // 316416.
            const uint64_t at = static_cast<uint64_t>(column) * SpoolTileBytes() +
                                static_cast<uint64_t>(first - FPartRows) * tileRowBytes;
            if (FSpool.ReadAt(at, scratch.data(), partBytes) != partBytes)
                throw EStreamError("Cannot read " + std::string(kSpoolWhat) + " back from \"" + FSpool.Path() +
                                   "\": it is shorter than written");
            for (int r = 0; r < rows; ++r)
                std::memcpy(FBand.data() + r * rowBytes + static_cast<std::size_t>(column) * tileRowBytes,
                            scratch.data() + static_cast<std::size_t>(r) * tileRowBytes, tileRowBytes);
        });
    }

    static constexpr const char* kSpoolWhat = "the scratch file of a map's decoded tiles";
    static constexpr const char* kSpoolWriteFailure = "Cannot write the scratch file of a map's decoded tiles in";

    // Must stay ahead of the sizes below: members are initialised in the order of declaration, and
    // the tile sizes and FPartRows are computed from it.
    std::shared_ptr<const TMapReader> FMap;
    int FScale;
    int FTileW, FTileH;  // as decoded, at 1/FScale
    int FThreads;
    int FPartRows;
    // The next picture row to hand out; it only moves forward.
    int FNext = 0;
    // FBand holds the FBandRows picture rows from FBandTop on; both are set only after a band is
    // complete.
    int FBandTop = 0, FBandRows = 0;
    std::vector<uint8_t> FBand;
    TStopQuery FStop;
    TFileHandle FSpool;  // the tile row's parts past the first, opened when first needed
    bool FNoSpool = false;  // none could be made
    std::exception_ptr FFailure;  // a band half decoded is no band
};

}  // namespace

std::unique_ptr<TPictureReader> OpenMapRows(std::shared_ptr<const TMapReader> map, int threads, uint64_t bandBytes,
                                            TStopQuery stop, int scale)
{
    // The scale must divide both tile sides, or the reduced tiles would not join into a picture
    // without lost pixels. The message copes with a null map.
    if (!map || scale < 1 || map->TileWidth() % scale != 0 || map->TileHeight() % scale != 0)
        throw Exception("The tiles of the map \"" + (map ? map->Path() : std::string()) + "\" cannot be read at 1/" +
                        std::to_string(scale));
    return std::make_unique<TMapRows>(std::move(map), threads, bandBytes, std::move(stop), scale);
}

int MapTileScale(const TMapReader& map, int factor)
{
    // Doubles while the result stays within the factor and 8 and divides both tile sides: a factor
    // of 5 gives 4, and one below 2 gives 1.
    int scale = 1;
    while (scale * 2 <= std::min(factor, 8) && map.TileWidth() % (scale * 2) == 0 &&
           map.TileHeight() % (scale * 2) == 0)
        scale *= 2;
    return scale;
}

uint64_t MapRowsBytes(const TMapReader& map, int threads, uint64_t bandBytes)
{
    // Counts the band at full scale plus one set of decoding buffers for each thread. With
    // bandBytes 0 it counts a band of one row, the least the rows can be read with. The scratch
    // file is on disk and not counted.
    const uint64_t band = TimesBytes(static_cast<uint64_t>(PartRows(map, bandBytes)) * 3, map.Width());
    return AddBytes(band, TimesBytes(static_cast<uint64_t>(std::max(1, threads)), map.DecodingBytes()));
}
