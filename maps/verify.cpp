/*
 * Checks a whole map and collects what is wrong with it in a report. VerifyMap runs a TMapCheck,
 * which reads the descriptor, then the two place lists, then the store folder, and last decodes
 * the tiles one by one; a step whose result the later ones need ends the run when it fails. Faults
 * go into one TFaultList, while counts and unused names go straight into the report. Running out
 * of memory is thrown instead, since it says nothing about the map. The last functions turn a
 * finished report into text.
 */
#include "maps/verify.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "encoding/tile_decoder.h"
#include "maps/descriptor.h"
#include "maps/map_journal.h"
#include "maps/map_reader.h"
#include "maps/map_store.h"
#include "platform/error.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/plural.h"
#include "platform/streams.h"
#include "points/pointlist.h"
#include "stores/store_reader.h"

namespace {

// Tiles are read a megabyte at a time (or one whole tile, when larger).
constexpr std::size_t kReadAhead = std::size_t{1} << 20;
// Unused files named in the note.
constexpr std::size_t kListedUnused = 10;

// The tiles' bytes through one buffer and one open file at a time.
class TTileReader {
public:
    // Bytes [offset, offset + count) of `file` in `folder` (its path starts
    // with the folder's), opened there without following a link; throws
    // EStreamError when the file ends before them.
    const uint8_t* Read(const TFileHandle& folder, const std::string& file, uint64_t offset, std::size_t count)
    {
        if (!FFile || FFile->Path() != file) {
            // Reset before the new open, so that the old file is closed first. If the open throws,
            // FFile stays null and the next call tries again.
            FFile.reset();  // one descriptor open at a time
            FFile = std::make_unique<TFileReader>(OpenRegularFileIn(folder, file.substr(folder.Path().size())));
            FSize = FFile->Size();
            // Empties the window, so bytes of the previous file are not handed out for the same
            // offsets in this one.
            FHave = 0;
        }
        // The window holds FHave bytes from FStart on. With FStart 0 and FHave 1048576, a tile of
        // 20000 bytes at 1040000 starts inside it but has just 8576 bytes there, so the buffer is
        // refilled from 1040000. Subtracting rather than adding offset and count avoids an
        // overflow with a huge offset.
        if (offset < FStart || offset - FStart > FHave || count > FHave - (offset - FStart)) {
            const uint64_t rest = FSize > offset ? FSize - offset : 0;
            // The read-ahead ends with the file, so a small tile file does not cost a buffer of a
            // megabyte; `count` is asked for in any case.
            const std::size_t want = std::max(count, static_cast<std::size_t>(std::min<uint64_t>(kReadAhead, rest)));
            if (FBuffer.size() < want)
                FBuffer.resize(want);
            FStart = offset;
            FHave = FFile->ReadUpTo(offset, FBuffer.data(), want);
            if (FHave < count)
                throw EStreamError("Cannot read file \"" + file + "\". It ends at byte " +
                                   std::to_string(offset + FHave) + ", before the data it should hold");
        }
        // The pointer holds until the next Read, which may refill or move the buffer.
        return FBuffer.data() + (offset - FStart);
    }

private:
    std::unique_ptr<TFileReader> FFile;
    uint64_t FSize = 0;
    std::vector<uint8_t> FBuffer;
    uint64_t FStart = 0;
    std::size_t FHave = 0;
};

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Numbered names in number order ("9.png" before "10.png"), then the rest.
bool NameBefore(const std::string& a, const std::string& b)
{
    auto digits = [](const std::string& s) {
        std::size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9')
            ++n;
        return n;
    };
    const std::size_t da = digits(a), db = digits(b);
    if ((da > 0) != (db > 0))
        return da > 0;
    if (da > 0) {
        // Leading zeros are skipped, so "007" counts as one digit. For a name such as "000" the
        // search stops at the end of the digits and leaves none, which sorts as zero.
        const std::size_t za = std::min(a.find_first_not_of('0'), da), zb = std::min(b.find_first_not_of('0'), db);
        // Without leading zeros, the number with fewer digits is the smaller; with equal lengths
        // the digits compare as text. Nothing is converted to an integer, so names with very long
        // numbers cannot overflow.
        if (da - za != db - zb)
            return da - za < db - zb;
        const int c = a.compare(za, da - za, b, zb, db - zb);
        if (c != 0)
            return c < 0;
    }
    // Reached for equal numbers or for two names without one: "07.png" comes before "7.png". Names
    // that differ never count as equal.
    return a < b;
}

class TMapCheck {
public:
    TMapCheck(const std::string& path, const std::string& codePage, TVerifyReport& report, TFaultList& faults)
        : FPath(path), FCodePage(codePage), FReport(report), FFaults(faults)
    {
    }

    void Run()
    {
        if (!ReadDescriptor())
            return;
        // Multiplied as long long, as the product of two ints may not fit an int. Tile numbers are
        // ints from here on.
        const long long tiles = static_cast<long long>(FMap.NW) * FMap.NH;
        if (tiles > INT_MAX) {
            FFaults.Add("Map descriptor \"" + FPath + "\": NW x NH is too large");
            return;
        }
        // A map without tiles does not end the run yet: the texts, the lists and the store folder
        // are still checked.
        if (tiles == 0)
            FFaults.Add("Map descriptor \"" + FPath + "\": NW x NH is " + std::to_string(FMap.NW) + " x " +
                        std::to_string(FMap.NH) + ": the map has no tiles");
        FTiles = static_cast<int>(tiles);
        // What generate refuses to write: such a character splits or ends a
        // line where the viewer reads it.
        const std::pair<const char*, const std::string*> texts[] = {{"caption", &FMap.Caption},
                                                                    {"map name", &FMap.MapName}};
        for (const auto& [what, text] : texts) {
            const std::string found = ControlCharacterIn(FromCodePage(*text, FCodePage));
            if (!found.empty())
                FFaults.Add("Map descriptor \"" + FPath + "\": the " + what + " holds the control character " + found);
        }
        ParseStoreKind(FMap.StoreKind, FKind);
        CheckLists();
        // "out/data/city/" rather than "out/maps/../data/city/", as the user
        // knows the files, unless the descriptor lies elsewhere (OpenMapFolder).
        const std::string store = "../data/" + FromCodePage(FMap.MapName, FCodePage);
        bool there = false;
        try {
            there = OpenMapFolder(FPath, store, FDir);
        } catch (const Exception& e) {
            FFaults.Add(e.what());
            return;
        }
        // When the folder did not open there is no handle to ask, so the messages use the path
        // cleaned up as text.
        FFolder = there ? FDir.Path() : NormalPath(FolderOf(FPath) + store + "/");
        FReport.StoreFolder = FFolder;
        TFileStatus st {};
        // The entry itself is looked at, not what a link leads to. A link to nowhere is thus told
        // as "not a folder" below, and not as missing.
        if (!there && !LinkStatus((FolderOf(FPath) + store), st)) {
            FFaults.Add("The store folder \"" + FFolder + "\" is missing" + CodePageHint(FMap, FCodePage));
            return;
        }
        if (!there) {
            FFaults.Add("The store folder \"" + FFolder + "\" is not a folder");
            return;
        }
        if (FTiles == 0)
            return;
        CheckTiles();
        ListUnusedFiles();
    }

private:
    bool ReadDescriptor()
    {
        TFileStatus st {};
        if (!PathStatus(FPath, st)) {
            std::string fault = SystemMessage("Cannot open file", FPath, errno);
            const std::string interrupted = InterruptedReplacementText(FPath);
            FFaults.Add(interrupted.empty() ? fault : fault + "; " + interrupted);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {  // a pipe or device would never end
            FFaults.Add("Map descriptor \"" + FPath + "\" is not a file");
            return false;
        }
        auto tooLarge = [&](uint64_t size) {
            FFaults.Add("Map descriptor \"" + FPath + "\" is " + std::to_string(size) +
                        " bytes; a descriptor is a dozen short lines, at most " +
                        std::to_string(kMaxDescriptorBytes) + " bytes");
            return false;
        };
        // Checked before the buffer is allocated, so a huge file put in the descriptor's place is
        // not read into memory.
        if (static_cast<uint64_t>(st.st_size) > kMaxDescriptorBytes)
            return tooLarge(static_cast<uint64_t>(st.st_size));
        try {
            const TFileReader file(FPath);
            // One byte more than the size just seen: a descriptor exactly at the limit that has
            // grown since then shows up as one byte too long.
            std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
            bytes.resize(file.ReadUpTo(0, bytes.data(), bytes.size()));
            if (bytes.size() > kMaxDescriptorBytes)  // it grew since
                return tooLarge(bytes.size());
            FMap = ParseMapDescriptor(bytes, FPath);
        } catch (const Exception& e) {
            FFaults.Add(e.what());
            return false;
        }
        return true;
    }

    // The viewer reads the lists beside the map: one that is a link or no
    // regular file is a fault of the map, as a run that reads the map as its
    // source refuses it.
    void CheckLists()
    {
        for (const std::string* written : {&FMap.WaymarksPath, &FMap.PointsPath}) {
            // Each list has its own try, so a fault in the waymarks does not keep the points from
            // being checked. When OpenMapList returns false, no fault is added here.
            try {
                TFileHandle file;
                if (OpenMapList(FPath, *written, FCodePage, file))
                    CheckPlaces(file);
            } catch (const Exception& e) {
                FFaults.Add(e.what());
            }
        }
    }

    // The viewer skips a line that is no place, so the user's place is lost
    // without a word; a run leaves such lines out, so a map has none.
    void CheckPlaces(const TFileHandle& file)
    {
        const std::vector<std::string> lines = ListLines(FileBytesToListText(ReadListFileBytes(file), FCodePage));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string title;
            int x = 0, y = 0;
            // Empty lines are passed over. The message counts lines from 1, as editors do, hence i
            // + 1.
            if (!lines[i].empty() && !ReadPlace(lines[i], title, x, y))
                FFaults.AddLazily([&] {
                    return "The list \"" + file.Path() + "\": line " + std::to_string(i + 1) + " (\"" + lines[i] +
                           "\") is no place \"title:X,Y\"; the viewer skips it";
                });
        }
    }

    void CheckTiles()
    {
        TStoreWalker walker(FKind, FDir, FTiles, FFaults);
        // The larger bound, for a tile whose format is not yet known. It must be set before the
        // loop, as CheckTile compares against it.
        FMaxBytes = MaxTileBytes(FMap.TileW, FMap.TileH);
        TStoredTile tile;
        // The number goes up even when Next gives no tile, so the later tiles keep their right
        // numbers in the messages.
        for (int i = 0; i < FTiles && !walker.Exhausted(); ++i)
            if (walker.Next(tile))
                CheckTile(i, tile);
        walker.Finish();
    }

    // Tests run from cheap to costly: the size, the first bytes, the bound for the format found,
    // then the decoding and the pixel size. The first test that fails ends the check, so a tile
    // gets at most one fault here.
    void CheckTile(int number, const TStoredTile& t)
    {
        auto where = [&] {
            return "tile " + std::to_string(number) + " (\"" + t.File + "\", offset " + std::to_string(t.Offset) +
                   ", " + std::to_string(t.Size) + " bytes)";
        };
        auto tooLarge = [&](const char* format, uint64_t bound) {
            FFaults.AddLazily([&] {
                return where() + " is larger than a " + SizeText(FMap.TileW, FMap.TileH) + format +
                       " tile can be (at most " + std::to_string(bound) + " bytes)";
            });
        };
        try {
            // The size comes from the store, so it is tested before a buffer of that size is asked
            // for.
            if (t.Size > FMaxBytes)
                return tooLarge("", FMaxBytes);
            const std::size_t size = static_cast<std::size_t>(t.Size);
            // A tile shorter than 8 bytes is judged by what it has. This short read also loads up
            // to a megabyte from the tile's start, so the full read further down usually finds its
            // bytes in the buffer.
            const std::size_t head = std::min<std::size_t>(size, 8);
            TTileFormat format;
            if (!TileFormatOf(FReader.Read(FDir, t.File, t.Offset, head), head, format)) {
                FFaults.AddLazily([&] { return where() + " does not decode: neither a PNG nor a JPEG image"; });
                return;
            }
            const uint64_t bound = MaxTileBytes(format, FMap.TileW, FMap.TileH);
            if (t.Size > bound)
                return tooLarge(format == TTileFormat::PNG ? " PNG" : " JPEG", bound);
            const TTileImage image =
                CheckTileImage(FReader.Read(FDir, t.File, t.Offset, size), size, FMap.TileW, FMap.TileH, FPixels);
            // The decoder may return an image of another size without throwing, so the size is
            // compared here.
            if (image.Width != FMap.TileW || image.Height != FMap.TileH) {
                FFaults.AddLazily([&] {
                    return where() + " is " + SizeText(image.Width, image.Height) + " pixels, not " +
                           SizeText(FMap.TileW, FMap.TileH);
                });
                return;
            }
            // Counted only after all tests have passed, so the totals in the report cover sound
            // tiles alone.
            ++FReport.Tiles;
            ++(image.IsPNG ? FReport.PngTiles : FReport.JpegTiles);
            FReport.Bytes += t.Size;
        } catch (const ETileKind& e) {
            FFaults.AddLazily([&] { return where() + " " + e.what(); });
        } catch (const std::bad_alloc&) {
            // The machine's lack, not the tile's fault: the map is not judged.
            throw Exception("Out of memory while checking " + where() + " of the map \"" + FPath +
                            "\"; the map was not judged (close other programs and verify again)");
        } catch (const std::exception& e) {
            FFaults.AddLazily([&] { return where() + " does not decode: " + e.what(); });
        }
    }

    // Files the map does not use are noted, not faults: the viewer never
    // looks at them.
    void ListUnusedFiles()
    {
        std::vector<std::string>& names = FReport.UnusedNames;
        VisitFolderNames(FDir, [&](const std::string& name) {
            if (IsStoreFileName(FKind, FTiles, name))
                return;
            ++FReport.UnusedFiles;
            // The list stays sorted and one name too many is dropped from its end, so it holds the
            // first ten in order, however the folder lists them. Of "1.tmp" to "11.tmp", "11.tmp"
            // falls out, while UnusedFiles still counts 11.
            names.insert(std::upper_bound(names.begin(), names.end(), name, NameBefore), name);
            if (names.size() > kListedUnused)
                names.pop_back();
        });
    }

    // References, so the caller's strings, report and fault list must outlive this object.
    // VerifyMap uses it within a single statement.
    const std::string& FPath;
    const std::string& FCodePage;
    TVerifyReport& FReport;
    TFaultList& FFaults;
    TMapDescriptor FMap;
    TStoreKind FKind = TStoreKind::Dir;
    int FTiles = 0;
    std::string FFolder;
    TFileHandle FDir;  // the store folder, open
    uint64_t FMaxBytes = 0;
    TTileReader FReader;
    std::vector<uint8_t> FPixels;  // decoded pixels of the current tile
};

}  // namespace

TVerifyReport VerifyMap(const std::string& descriptorPath, const std::string& codePage, std::size_t maxFaults)
{
    // Stands outside the try and before any fault list exists, so its exception goes to the caller
    // as it is.
    CheckCodePage(codePage);  // an unknown or unfit code page is the caller's mistake, not the map's
    TVerifyReport report;
    TFaultList faults(maxFaults);
    try {
        TMapCheck(descriptorPath, codePage, report, faults).Run();
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory while verifying the map \"" + descriptorPath +
                        "\"; the map was not judged (close other programs and verify again)");
    }
    // Count is the full number of faults, which can be larger than the list kept beside it; the
    // heading relies on that difference.
    report.FaultCount = faults.Count();
    report.Faults = faults.Kept();
    return report;
}

std::string VerifySummary(const TVerifyReport& r)
{
    // Says "OK" whatever FaultCount holds, so the caller has to look at that first.
    return "OK: " + CountText(r.Tiles, "tile") + ", " + std::to_string(r.JpegTiles) + " JPEG, " +
           std::to_string(r.PngTiles) + " PNG, " + CountText(r.Bytes, "byte");
}

std::string VerifyFaultHeading(const TVerifyReport& r)
{
    if (r.FaultCount == 1)
        return "1 fault:";
    std::string heading = std::to_string(r.FaultCount) + " faults";
    // With 25 faults of which 10 were kept, this gives "25 faults, the first 10:".
    if (r.FaultCount > r.Faults.size())
        heading += ", the first " + std::to_string(r.Faults.size());
    return heading + ":";
}

std::string VerifyUnusedNote(const TVerifyReport& r)
{
    // An empty text means that there is nothing to note.
    if (r.UnusedFiles == 0)
        return "";
    std::string note = "note: " + CountText(r.UnusedFiles, "file") + " in " + r.StoreFolder + (r.UnusedFiles == 1 ? " is" : " are") + " not part of this map: ";
    for (std::size_t i = 0; i < r.UnusedNames.size(); ++i)
        note += (i == 0 ? "" : ", ") + r.UnusedNames[i];
    // The dots tell that more files were counted than named, as with 12 unused files and 10 names.
    if (r.UnusedFiles > r.UnusedNames.size())
        note += ", ...";
    return note;
}
