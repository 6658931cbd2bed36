/*
 * Checks a map in stages, each relying on the one before: the descriptor gives the store's kind,
 * folder and tile count, the store's index gives each tile's file, offset and size, and then every
 * tile is read and decoded until enough faults are found. A fault in the descriptor or the index
 * ends the check at once, while a bad tile is noted and the next one tried. Faults are gathered as
 * text in the report rather than thrown.
 */
#include "generation/verify.h"

#include <filesystem>
#include <map>
#include <memory>

#include "encoding/tile_decoder.h"
#include "generation/descriptor.h"
#include "platform/error.h"
#include "platform/streams.h"
#include "stores/store_reader.h"

namespace {

std::string FolderOf(const std::string& path)
{
    // The slash is kept, so "out/maps/city.map" gives "out/maps/"; a bare "city.map" gives an
    // empty folder, which leaves the store path relative to the current directory.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "..\data\city" from the descriptor, as a folder on disk beside maps/;
// "out/data/city/" rather than "out/maps/../data/city/", so that the faults
// name the files as the user knows them.
std::string StoreFolder(const std::string& descriptorPath, std::string storePath)
{
    for (char& c : storePath)
        if (c == '\\')
            c = '/';
    std::string folder = std::filesystem::path(FolderOf(descriptorPath) + storePath + "/").lexically_normal().string();
    // Normalising drops the final slash after a closing "..": "../../" comes back as "../..".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

TVerifyReport VerifyMap(const std::string& descriptorPath, std::size_t maxFaults)
{
    TVerifyReport report;
    TMapDescriptor d;
    try {
        const std::vector<uint8_t> bytes = ReadWholeFile(descriptorPath);
        d = ParseMapDescriptor(std::string(bytes.begin(), bytes.end()), descriptorPath);
    } catch (const Exception& e) {
        report.Faults.push_back(e.what());
        return report;
    }
    TStoreKind kind;
    if (!ParseStoreKind(d.StoreKind, kind)) {
        report.Faults.push_back("Map descriptor \"" + descriptorPath + "\": unknown store kind \"" + d.StoreKind + "\"");
        return report;
    }
    // Multiplied in 64 bits, since 65536 x 65536 would overflow an int; the limit is the largest
    // int, so the cast below loses nothing.
    const long long expected = static_cast<long long>(d.NW) * d.NH;
    if (expected > 0x7FFFFFFF) {
        report.Faults.push_back("Map descriptor \"" + descriptorPath + "\": NW x NH is too large");
        return report;
    }
    const std::string folder = StoreFolder(descriptorPath, d.StorePath);
    TStoreIndex index = ReadStoreIndex(kind, folder, static_cast<int>(expected));
    report.Faults = index.Faults;
    if (!report.Faults.empty())
        return report;

    // Keyed by file name, so that tiles stored in one file share an open reader. A file that fails
    // to open leaves a null entry, and the next tile in it tries again.
    std::map<std::string, std::unique_ptr<TFileReader>> readers;
    std::vector<uint8_t> buffer;
    for (std::size_t i = 0; i < index.Tiles.size() && report.Faults.size() < maxFaults; ++i) {
        const TStoredTile& t = index.Tiles[i];
        const std::string where = "tile " + std::to_string(i) + " (\"" + t.File + "\", offset " +
                                  std::to_string(t.Offset) + ", " + std::to_string(t.Size) + " bytes)";
        try {
            auto& reader = readers[t.File];
            if (!reader)
                reader = std::make_unique<TFileReader>(t.File);
            buffer.resize(static_cast<std::size_t>(t.Size));
            reader->ReadAt(t.Offset, buffer.data(), buffer.size());
            const TDecodedTile tile = DecodeTile(buffer.data(), buffer.size());
            // A tile can decode well and still not fit the map's grid; it is then a fault and
            // stays out of the counts.
            if (tile.Width != d.TileW || tile.Height != d.TileH) {
                report.Faults.push_back(where + " is " + std::to_string(tile.Width) + " x " +
                                        std::to_string(tile.Height) + " pixels, not " + std::to_string(d.TileW) +
                                        " x " + std::to_string(d.TileH));
                continue;
            }
            // Reached after reading, decoding and the size check have passed, so the totals cover
            // sound tiles alone.
            ++report.Tiles;
            ++(tile.IsPNG ? report.PngTiles : report.JpegTiles);
            report.Bytes += t.Size;
        } catch (const std::exception& e) {  // out of memory included: the map stays unchecked, not the program
            report.Faults.push_back(where + " does not decode: " + e.what());
        }
        if (kind == TStoreKind::Dir)
            readers.clear();  // one file per tile: keep no descriptors open
    }
    return report;
}

std::string VerifySummary(const TVerifyReport& r)
{
    // Says OK whatever the report holds: the caller must have checked Ok() first.
    return "OK: " + std::to_string(r.Tiles) + " tiles, " + std::to_string(r.JpegTiles) + " JPEG, " +
           std::to_string(r.PngTiles) + " PNG, " + std::to_string(r.Bytes) + " bytes";
}
