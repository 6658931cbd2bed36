// verify against maps that break what the format promises, and against maps
// large enough that holding them whole would take gigabytes.
#include "maps/verify.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generation/descriptor.h"
#include "stores/storage.h"
#include "support/map_support.h"
#include "support/memory_limit.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The damage functions append a file name straight to Folder, so the closing slash has to be
// there; a case that renames the folder itself must take it off first.
struct TMapFiles {
    std::string Descriptor;
    std::string Folder;  // the store, ending with '/'
};

// Everything the report says, for looking for fragments.
std::string FaultText(const TVerifyReport& r)
{
    // Joins only the faults the report lists. FaultCount can be far higher than the length of that
    // list, so the number of faults is checked separately and not by counting lines here.
    std::string text;
    for (const std::string& f : r.Faults)
        text += f + "\n";
    return text;
}

// The edit sees the whole file as one string, line endings included, which lets a case break a
// single CR or LF.
void EditText(const std::string& path, const std::function<void(std::string&)>& edit)
{
    std::string text = ReadFileText(path);
    edit(text);
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Changes the first occurrence only. When the text is absent the assertion fails the test but
// returns from this helper alone: the caller carries on with the text unchanged.
void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "no \"" << from << "\" in " << text;
    text.replace(at, from.size(), to);
}

void EditBytes(const std::string& path, const std::function<void(std::vector<uint8_t>&)>& edit)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    edit(bytes);
    WriteFileBytes(path, bytes);
}

// Stores the most significant byte first, the order PNG uses for its numbers, unlike the
// little-endian index records. The checked access throws if the four bytes do not fit inside the
// buffer.
void WriteBe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void Append(const std::string& path, const std::vector<uint8_t>& more)
{
    EditBytes(path, [&](std::vector<uint8_t>& b) { b.insert(b.end(), more.begin(), more.end()); });
}

// The file must hold at least this many bytes, or the unsigned subtraction wraps to a huge size.
// Cutting 12 takes a PNG's whole IEND chunk (length, type and CRC, no data); cutting 2 takes a
// JPEG's end-of-image marker.
void CutEnd(const std::string& path, std::size_t bytes)
{
    fs::resize_file(path, fs::file_size(path) - bytes);
}

// Adds `delta` to the size of record `record` of an index file.
void GrowRecord(const std::string& index, int record, int delta)
{
    // A record is eight bytes, the offset followed by the size, both little-endian: the size of
    // record 19 is at 19 * 8 + 4 = byte 156. A block file begins with the same kind of table, so
    // this works on it as well. The tile's bytes are left as they are, so the caller must lengthen
    // the file itself.
    EditBytes(index, [&](std::vector<uint8_t>& b) {
        WriteLe32(b, record * 8 + 4, ReadLe32(b, record * 8 + 4) + static_cast<uint32_t>(delta));
    });
}

// ---- what the format promises ----

struct SoundnessCase {
    const char* Name;
    TStoreKind Kind;
    const char* Compression;  // "png" or "jpeg"
    // Runs after the undamaged map has been verified, and may change the descriptor, the store or
    // both.
    std::function<void(const TMapFiles&)> Damage;
    // Compared exactly, so a case also fails when one kind of damage sets off further faults as a
    // side effect.
    uint64_t Faults;                     // how many the report counts
    // Each fragment is looked for on its own in the joined fault text, so their order does not
    // matter and they may come from different faults.
    std::vector<std::string> Fragments;  // what the faults say
};

void PrintTo(const SoundnessCase& c, std::ostream* os)
{
    *os << c.Name;
}

class VerifySoundness : public testing::TestWithParam<SoundnessCase> {};

// A sound map of 5 x 4 tiles is damaged in one way; verify finds exactly that.
TEST_P(VerifySoundness, FindsWhatBreaksTheFormat)
{
    const SoundnessCase& c = GetParam();
    TempDir dir;
    // Tiles of 64 over 300 x 200 pixels give five columns (four cover only 256) and four rows
    // (three cover only 192): 20 tiles, numbered 0 to 19. The cases that stretch a record use 19
    // because it is the last.
    const CommandResult made =
        RunCliWith({"generate", TestData("bmp/osm-300x200-24bpp.bmp"), "--compression", c.Compression, "--tile-width",
                    "64", "--tile-height", "64", "--store", StoreKindName(c.Kind), "--out", dir / "out", "--name", "m",
                    "--quiet", "--threads", "2"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const TMapFiles map{dir / "out/maps/m.map", dir / "out/data/m/"};
    // Verifying before the damage ensures that what is reported afterwards comes from the case and
    // not from the generator.
    const TVerifyReport sound = VerifyMap(map.Descriptor);
    ASSERT_TRUE(sound.Ok()) << FaultText(sound);
    ASSERT_EQ(sound.Tiles, 20);

    // A failed assertion inside the damage function does not stop this test, so the checks below
    // still run, on a map that may be undamaged.
    c.Damage(map);
    const TVerifyReport r = VerifyMap(map.Descriptor);
    EXPECT_EQ(r.FaultCount, c.Faults) << FaultText(r);
    for (const std::string& fragment : c.Fragments)
        EXPECT_NE(FaultText(r).find(fragment), std::string::npos) << "no \"" << fragment << "\" in:\n" << FaultText(r);
}

// A folder store names its tiles .png whatever their compression, so the JPEG cases use this path
// too.
std::string Png(const TMapFiles& m, int tile)
{
    return m.Folder + std::to_string(tile) + ".png";
}

void EditDescriptor(const TMapFiles& m, const std::function<void(std::string&)>& edit)
{
    EditText(m.Descriptor, edit);
}

// Every case expects a single fault, apart from the one that both empties the grid and removes the
// store folder. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Verify, VerifySoundness,
    testing::Values(
        // Tiles: exactly one complete image each.
        SoundnessCase{"PngWithoutIend", TStoreKind::Dir, "png", [](const TMapFiles& m) { CutEnd(Png(m, 5), 12); },
                      1, {"tile 5 (", "no IEND chunk"}},
        SoundnessCase{"PngWithBytesAfterIend", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) { Append(Png(m, 6), {0, 0, 0}); },
                      1, {"tile 6 (", "3 bytes follow the IEND chunk"}},
        SoundnessCase{"PngWithABadCrc", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) {
                          EditBytes(Png(m, 2), [](std::vector<uint8_t>& b) {
                              const std::string text(b.begin(), b.end());
                              // Skips the four letters of the type and lands 16 bytes into the
                              // chunk's data. Length and type stay intact, so the chunk is still
                              // found at byte 33 (8 of signature plus 25 of IHDR chunk) and only
                              // its CRC disagrees.
                              b.at(text.find("IDAT") + 20) ^= 0x40;  // inside the chunk's data
                          });
                      },
                      1, {"tile 2 (", "chunk \"IDAT\" at byte 33 has a wrong CRC"}},
        SoundnessCase{"JpegWithoutEoi", TStoreKind::Dir, "jpeg", [](const TMapFiles& m) { CutEnd(Png(m, 3), 2); },
                      1, {"tile 3 (", "does not end with an end-of-image marker"}},
        SoundnessCase{"JpegFollowedByAnotherImage", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { Append(Png(m, 3), ReadFileBytes(Png(m, 4))); },
                      1, {"tile 3 (", "bytes follow the end-of-image marker"}},
        // A record that takes in bytes after its tile.
        SoundnessCase{"SolidRecordWithTrailingBytes", TStoreKind::Solid, "jpeg",
                      [](const TMapFiles& m) {
                          // The data file and the record grow by the same seven bytes, so the
                          // record still ends within the file. Growing the record alone would make
                          // it run past the end, which is a different fault from the one wanted
                          // here.
                          Append(m.Folder + "solid.dat", {1, 2, 3, 4, 5, 6, 7});
                          GrowRecord(m.Folder + "solid.idx", 19, 7);
                      },
                      1, {"tile 19 (", "does not end with an end-of-image marker"}},
        SoundnessCase{"BlockRecordWithTrailingBytes", TStoreKind::Block64, "png",
                      [](const TMapFiles& m) {
                          // All 20 tiles fit into the first block of 64, so 0.blk is the only
                          // block file. Its table is at the front and the new bytes go to the end,
                          // so no offset moves.
                          Append(m.Folder + "0.blk", {0, 0, 0, 0, 0});
                          GrowRecord(m.Folder + "0.blk", 19, 5);
                      },
                      1, {"tile 19 (", "5 bytes follow the IEND chunk"}},
        // The last record stretched over 2 GB of zeros: refused from its
        // size, before a byte of it is read.
        SoundnessCase{"SolidRecordOverTwoGigabytesOfZeros", TStoreKind::Solid, "png",
                      [](const TMapFiles& m) {
                          const std::string idx = m.Folder + "solid.idx";
                          const uint32_t offset = ReadLe32(ReadFileBytes(idx), 19 * 8);
                          // The old size cancels out: adding 0x7FFFFFFF - offset - size to size
                          // leaves 0x7FFFFFFF - offset. The record then ends exactly at byte
                          // 0x7FFFFFFF, the length the data file is given next, so it is refused
                          // for its size and not for leaving the file.
                          GrowRecord(idx, 19, static_cast<int>(0x7FFFFFFF - offset - ReadLe32(ReadFileBytes(idx), 19 * 8 + 4)));
                          fs::resize_file(m.Folder + "solid.dat", 0x7FFFFFFF);
                      },
                      1, {"tile 19 (", "is larger than a 64 x 64 tile can be"}},
        // Past what a PNG of stored deflate blocks takes, though a JPEG of
        // that size could be a tile.
        SoundnessCase{"PngTileLargerThanItsRawPixels", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) { Append(Png(m, 1), std::vector<uint8_t>(40000)); },
                      1, {"tile 1 (", "is larger than a 64 x 64 PNG tile can be (at most 16552 bytes)"}},
        SoundnessCase{"NoTilesAndNoStoreFolder", TStoreKind::Block64, "jpeg",
                      [](const TMapFiles& m) {
                          // Matching through the CR LF ties the replacement to the complete value,
                          // so 5 could not match the start of a longer number.
                          EditDescriptor(m, [](std::string& t) { Replace(t, "NW\t=5\r\n", "NW\t=0\r\n"); });
                          // The missing folder must be reported even though a map without tiles
                          // needs nothing from it; that is the second of the two faults.
                          fs::remove_all(m.Folder);
                      },
                      2, {"NW x NH is 0 x 4: the map has no tiles", "The store folder \"", "/data/m/\" is missing"}},
        // The descriptor: exactly its lines, in order, once each, CR LF.
        SoundnessCase{"DuplicateKeyWithAnotherValue", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) {
                          // The second TileW line pushes TileH down by one, yet only the
                          // repetition may be reported: the lines after it must not count as out
                          // of place.
                          EditDescriptor(m, [](std::string& t) { Replace(t, "TileH\t=64\r\n", "TileW\t=128\r\nTileH\t=64\r\n"); });
                      },
                      1, {"m.map\", line 3: a second TileW line"}},
        SoundnessCase{"NoCaptionLine", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { t.erase(0, t.find("\r\n") + 2); }); },
                      1, {"m.map\" has no caption line"}},
        SoundnessCase{"NoGeneratorLine", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) {
                          EditDescriptor(m, [](std::string& t) {
                              // The value of this line is not spelled out in the test, so the line
                              // is cut by position, from its key through the next CR LF; the + 2
                              // takes in the line ending.
                              const std::size_t at = t.find("Generator");
                              t.erase(at, t.find("\r\n", at) + 2 - at);
                          });
                      },
                      1, {"has no Generator line"}},
        SoundnessCase{"NoGeo2Line", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { Replace(t, "Geo2\t=\r\n", ""); }); },
                      1, {"has no Geo2 line"}},
        SoundnessCase{"NoGeo3Line", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { Replace(t, "Geo3\t=\r\n", ""); }); },
                      1, {"has no Geo3 line"}},
        SoundnessCase{"LinesOutOfOrder", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) {
                          // Swapping two lines puts both in the wrong place, but it must count as
                          // one fault, reported at the first line that is not the expected one.
                          EditDescriptor(m, [](std::string& t) { Replace(t, "NW\t=5\r\nNH\t=4\r\n", "NH\t=4\r\nNW\t=5\r\n"); });
                      },
                      1, {"line 4: NH line out of place: the NW line should come here"}},
        SoundnessCase{"LfOnlyEndings", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) {
                          EditDescriptor(m, [](std::string& t) {
                              // Each pass removes one CR, which turns that CR LF into a bare LF,
                              // so the search from the start finds the next one and the loop ends
                              // when none is left. All the lines are then wrong, but a single
                              // fault is expected.
                              for (std::size_t at; (at = t.find("\r\n")) != std::string::npos;)
                                  t.erase(at, 1);
                          });
                      },
                      1, {"line 1: ends with LF alone, not CR LF"}},
        SoundnessCase{"LastLineWithoutCrLf", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { t.resize(t.size() - 2); }); },
                      1, {"line 12: does not end with CR LF"}},
        SoundnessCase{"CrInsideTheCaption", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { t.insert(9, "a\rb"); }); },
                      1, {"line 1: ends with CR alone, not CR LF"}},
        SoundnessCase{"TileSizeNotOffered", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { Replace(t, "TileW\t=64", "TileW\t=100"); }); },
                      1, {"line 2: TileW value 100 is not one of the tile sizes 64, 96, 128, 192, 256, 384 or 512"}},
        SoundnessCase{"NumberWithALeadingZero", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { Replace(t, "NH\t=4", "NH\t=04"); }); },
                      1, {"line 5: NH value \"04\" is not a number"}},
        SoundnessCase{"QualityNeitherZeroNorOne", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { Replace(t, "Geo1", "Quality\t=2\r\nGeo1"); }); },
                      1, {"line 10: Quality value \"2\" is neither 0 nor 1"}},
        SoundnessCase{"LineAfterGeo3", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { t += "Geo4\t=\r\n"; }); },
                      1, {"line 13: unknown key \"Geo4\""}},
        SoundnessCase{"StoreOutsideTheDataFolder", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) {
                          // The altered path leads to the same folder, so the tiles could still be
                          // found. The value is judged by its spelling, and a detour through ".."
                          // is refused.
                          EditDescriptor(m, [](std::string& t) { Replace(t, "dir:..\\data\\m", "dir:..\\data\\..\\data\\m"); });
                      },
                      1, {"line 7: Storage value \"dir:..\\data\\..\\data\\m\" is not \"dir:..\\data\\NAME\""}},
        SoundnessCase{"ListOfAnotherMap", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { Replace(t, "marks\\m.txt", "marks\\n.txt"); }); },
                      1, {"line 8: Waymarks value \"..\\marks\\n.txt\" is not \"..\\marks\\m.txt\""}},
        // What generate refuses to write is refused here too.
        SoundnessCase{"TabInTheCaption", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { t.insert(9, "a\tb"); }); },
                      1, {"m.map\": the caption holds the control character U+0009"}},
        SoundnessCase{"NulInTheCaption", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { EditDescriptor(m, [](std::string& t) { t.insert(9, std::string(1, '\0')); }); },
                      1, {"m.map\": the caption holds the control character U+0000"}},
        SoundnessCase{"EscapeInTheMapName", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) {
                          // The name stands in three paths of the descriptor, and all three change
                          // together. If one kept the old name, the mismatch would add a fault of
                          // its own. The CR or dot after the m confines each match to the whole
                          // name.
                          EditDescriptor(m, [](std::string& t) {
                              Replace(t, "data\\m\r", "data\\m\x1B\r");
                              Replace(t, "marks\\m.", "marks\\m\x1B.");
                              Replace(t, "points\\m.", "points\\m\x1B.");
                          });
                          // Drops the closing slash and adds the escape character, so the folder
                          // follows the new name. Otherwise the store would be missing as well and
                          // the count would no longer be one.
                          fs::rename(m.Folder, m.Folder.substr(0, m.Folder.size() - 1) + "\x1B");
                      },
                      1, {"m.map\": the map name holds the control character U+001B"}},
        // Tiles that decode, but not of the kind generate writes and the
        // viewer reads.
        SoundnessCase{"ProgressiveJpegTile", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { fs::copy_file(TestData("tiles/progressive.jpg"), Png(m, 7), fs::copy_options::overwrite_existing); },
                      1, {"tile 7 (", "is a progressive JPEG (SOF2), not a baseline one (SOF0)"}},
        SoundnessCase{"BaselineJpegOfThreeScans", TStoreKind::Dir, "jpeg",
                      [](const TMapFiles& m) { fs::copy_file(TestData("tiles/three-scans.jpg"), Png(m, 8), fs::copy_options::overwrite_existing); },
                      1, {"tile 8 (", "is a JPEG of 3 scans, not of one"}},
        SoundnessCase{"PalettePngTile", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) { fs::copy_file(TestData("tiles/palette.png"), Png(m, 9), fs::copy_options::overwrite_existing); },
                      1, {"tile 9 (", "is a PNG of colour type 3 at 4 bits, not 8-bit truecolour (colour type 2)"}},
        SoundnessCase{"GreyPngTile", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) { fs::copy_file(TestData("tiles/grey.png"), Png(m, 10), fs::copy_options::overwrite_existing); },
                      1, {"tile 10 (", "is a PNG of colour type 0 at 8 bits"}},
        SoundnessCase{"SixteenBitPngTile", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) { fs::copy_file(TestData("tiles/rgb16.png"), Png(m, 11), fs::copy_options::overwrite_existing); },
                      1, {"tile 11 (", "is a PNG of colour type 2 at 16 bits"}},
        // Interlacing set in the header (with its CRC made right): refused
        // by its header, before the pixels are looked at.
        SoundnessCase{"InterlacedPngTile", TStoreKind::Dir, "png",
                      [](const TMapFiles& m) {
                          EditBytes(Png(m, 12), [](std::vector<uint8_t>& b) {
                              // Byte 28 is the interlace method: 8 bytes of signature, 8 of chunk
                              // length and type, then the last of the 13 bytes of IHDR data.
                              b.at(8 + 8 + 12) = 1;
                              // The CRC follows the data at byte 29 and covers type and data, 4 +
                              // 13 = 17 bytes from byte 12. Without this update the wrong CRC
                              // would be reported in place of the interlacing.
                              WriteBe32(b, 8 + 8 + 13, static_cast<uint32_t>(crc32(0, b.data() + 12, 17)));
                          });
                      },
                      1, {"tile 12 (", "is an interlaced PNG"}}),
    [](const testing::TestParamInfo<SoundnessCase>& info) { return std::string(info.param.Name); });

// ---- memory that does not grow with the map ----

// Writes the descriptor of a map "m" of nw x nh tiles of 64 x 64.
std::string WriteDescriptor(const TempDir& dir, TStoreKind kind, int nw, int nh)
{
    // Only the descriptor and an empty store folder are made, however many tiles are claimed; each
    // case then adds the store files it needs. This is what makes a map of two billion tiles cheap
    // to set up.
    GenerationSettings s;
    s.MapName = "m";
    s.TileWidth = s.TileHeight = 64;
    std::string text;
    // The lines come without endings, so the CR LF that verify insists on is added here.
    for (const std::string& line : MapDescriptorLines(s, nw, nh, StoreKindName(kind)))
        text += line + "\r\n";
    fs::create_directories(dir / "maps");
    fs::create_directories(dir / "data/m");
    WriteFileBytes(dir / "maps/m.map", std::vector<uint8_t>(text.begin(), text.end()));
    return dir / "maps/m.map";
}

// Builds an index of equal tiles lying back to back: with size 1, record 5 says offset 5, size 1.
// Offsets are computed in 32 bits, so count times size has to stay below 4 GiB.
std::vector<uint8_t> Records(uint32_t count, uint32_t size)
{
    std::vector<uint8_t> bytes(std::size_t{count} * 8);
    for (uint32_t i = 0; i < count; ++i) {
        WriteLe32(bytes, std::size_t{i} * 8, i * size);
        WriteLe32(bytes, std::size_t{i} * 8 + 4, size);
    }
    return bytes;
}

struct MemoryCase {
    const char* Name;
    // Called before the memory cap applies, so it may build large buffers that the check itself
    // could not afford.
    std::function<std::string(const TempDir&)> Make;  // returns the descriptor's path
    uint64_t Faults;
    // Only the first listed fault is passed back from the capped run, so a fragment of a later one
    // would not be found.
    std::string Fragment;  // in the first fault
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.Name;
}

class VerifyMemory : public testing::TestWithParam<MemoryCase> {};

// Each map would take from 100 MB to gigabytes held or read whole, or hours
// looked at file by file; the check runs under a cap of 64 MB more than the
// test process has.
TEST_P(VerifyMemory, StaysWithinACap)
{
    const MemoryCase& c = GetParam();
    TempDir dir;
    const std::string descriptor = c.Make(dir);
    // The capped run hands back text, so the report is boiled down to one line: both counts and
    // the first fault. The full count and the length of the list are kept apart to show that the
    // list stops growing while the count goes on.
    const ChildOutcome r = RunWithMemoryCap(
        [&] {
            const TVerifyReport report = VerifyMap(descriptor);
            return std::to_string(report.FaultCount) + " faults, " + std::to_string(report.Faults.size()) +
                   " listed; " + (report.Faults.empty() ? std::string() : report.Faults[0]);
        },
        uint64_t{64} << 20);
    // Running out of memory under the cap must not pass for a wrong report, so this is checked
    // before the text is compared.
    ASSERT_TRUE(r.Returned) << r.Text;
    // At most ten faults are listed: 30000000 gives "30000000 faults, 10 listed; ", while a single
    // one gives "1 faults, 1 listed; ".
    const std::string counts =
        std::to_string(c.Faults) + " faults, " + std::to_string(std::min<uint64_t>(c.Faults, 10)) + " listed; ";
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.Text.rfind(counts, 0), 0u) << r.Text;
    EXPECT_NE(r.Text.find(c.Fragment), std::string::npos) << r.Text;
}

// The grids of 46340 x 46340 have 2147395600 tiles. It is the largest square whose tile count
// still fits a signed 32-bit number; 46341 would exceed 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Verify, VerifyMemory,
    testing::Values(
        MemoryCase{"DescriptorOfOneGigabyte",
                   [](const TempDir& dir) {
                       WriteFileBytes(dir / "big.map", {});
                       // Growing an empty file gives it its length without writing the contents,
                       // and the expected fault quotes that length: 2 to the power of 30 is
                       // 1073741824.
                       fs::resize_file(dir / "big.map", uint64_t{1} << 30);
                       return dir / "big.map";
                   },
                   1, "is 1073741824 bytes; a descriptor is a dozen short lines, at most 1048576 bytes"},
        // 30 million records of zeros: each one a fault, counted, ten kept.
        MemoryCase{"SolidIndexOf240Megabytes",
                   [](const TempDir& dir) {
                       const std::string map = WriteDescriptor(dir, TStoreKind::Solid, 6000, 5000);
                       WriteFileBytes(dir / "data/m/solid.dat", {});
                       WriteFileBytes(dir / "data/m/solid.idx", {});
                       // The length is exactly eight bytes for each of the 6000 x 5000 tiles. An
                       // index of another length would be refused as a whole, and the records
                       // would not be gone through one by one.
                       fs::resize_file(dir / "data/m/solid.idx", uint64_t{30000000} * 8);
                       return map;
                   },
                   30000000, "solid.idx\": record 0 (offset 0, size 0) is invalid"},
        // A million tiles of one byte: every one located and refused, ten kept.
        MemoryCase{"MillionTilesOfOneByte",
                   [](const TempDir& dir) {
                       const std::string map = WriteDescriptor(dir, TStoreKind::Solid, 1000, 1000);
                       WriteFileBytes(dir / "data/m/solid.dat", std::vector<uint8_t>(1000000, 'x'));
                       // The records are valid, one byte for each tile and all within the data
                       // file, so the check has to go on to the tiles themselves; a lone "x" is no
                       // image.
                       WriteFileBytes(dir / "data/m/solid.idx", Records(1000000, 1));
                       return map;
                   },
                   1000000, "tile 0 (\""},
        // Two billion tiles over a folder without them: counted as a whole
        // once every file in the folder has been seen, not looked for one by one.
        MemoryCase{"TwoBillionMissingTiles",
                   [](const TempDir& dir) { return WriteDescriptor(dir, TStoreKind::Dir, 46340, 46340); },
                   2147395600, "tile 0: file \""},
        MemoryCase{"TwoBillionTilesInMissingBlocks",
                   [](const TempDir& dir) {
                       const std::string map = WriteDescriptor(dir, TStoreKind::Block64, 46340, 46340);
                       // Faults are counted by block here: 2147395600 tiles in blocks of 64 need
                       // 33553057 files, the last one partly filled. Block 1 exists but is empty,
                       // so it counts as a fault like the absent ones.
                       WriteFileBytes(dir / "data/m/1.blk", {});
                       return map;
                   },
                   33553057, "block 0: file \""},
        MemoryCase{"TwoBillionTilesWithoutAnIndex",
                   [](const TempDir& dir) {
                       const std::string map = WriteDescriptor(dir, TStoreKind::Solid, 46340, 46340);
                       WriteFileBytes(dir / "data/m/solid.dat", {});
                       // Both files exist, so the mismatch between no records and two billion
                       // tiles is what gets reported, once for the whole map and not once a tile.
                       WriteFileBytes(dir / "data/m/solid.idx", {});
                       return map;
                   },
                   1, "holds 0 bytes, 0 records, but the map has 2147395600 tiles"},
        MemoryCase{"TileOfThreeGigabytes",
                   [](const TempDir& dir) {
                       const std::string map = WriteDescriptor(dir, TStoreKind::Dir, 1, 1);
                       // The file starts with a true PNG signature, so it is not its first bytes
                       // that give it away.
                       WriteFileBytes(dir / "data/m/0.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
                       // The 64-bit constant is needed because 3 shifted by 30 does not fit a
                       // signed 32-bit number. The result, 3221225472, is the size the fault must
                       // quote.
                       fs::resize_file(dir / "data/m/0.png", uint64_t{3} << 30);
                       return map;
                   },
                   1, "3221225472 bytes) is larger than a 64 x 64 tile can be"}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.Name); });

}  // namespace
