/*
 * Checks the exact bytes of a map descriptor and that the parser reads them back. Tests start from
 * one set of base settings, change the field they are about, and have a shared helper write the
 * descriptor to a temporary folder and return the file's text. The parameterised suites vary
 * depth, caption with code page, and store kind, so a change of format shows up as a byte
 * difference. The parser tests then feed written text, whole or cut short, and hand-made lines to
 * ParseMapDescriptor.
 */
#include "generation/descriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "stores/storage.h"
#include "support/test_support.h"

namespace {

// Spelled out here and not taken from the program, so a change to the program's version text has
// to be made here as well.
const std::string kGenerator = "Generator\t=tessellor.exe v0.31 (c) Tessellor developers\r\n";

// Returned by value, so a test can change its copy without touching the others. Width and height
// differ, which makes a swap of TileW and TileH visible.
GenerationSettings CitySettings()
{
    GenerationSettings s;
    s.MapName = "city";
    s.MapCaption = "City centre";
    s.TileWidth = 256;
    s.TileHeight = 128;
    return s;
}

// The descriptor's bytes as written through the file writer, for a store of
// the given kind (no store files are needed for its kind name).
std::string WrittenBytes(const GenerationSettings& s, int nw, int nh, TStoreKind kind)
{
    // Declared first and so destroyed last, after the stores and the writer that use paths inside
    // it.
    TempDir dir;
    const std::string path = dir / "city.map";
    TFilesStorage dirStore(dir.Path(), ".png");
    std::unique_ptr<TStorage> other;
    if (kind != TStoreKind::Dir)
        other = CreateStorage(kind, dir.Path());
    // Binds to whichever store was made, without a copy; both live until the function returns.
    const TStorage& store = other ? *other : static_cast<const TStorage&>(dirStore);
    TTextFileWriter file(path);
    WriteMapDescriptor(file, s, nw, nh, store);
    // Closed before the file is read, so nothing the writer might still hold is absent from the
    // result.
    file.Close();
    return ReadFileText(path);
}

// Lines is given apart from the text as a second check: five lines up to NH, then Generator,
// Storage, Waymarks, Points and three Geo lines make 12, and a Quality line makes 13.
struct DepthCase {
    TDepthHint Depth;
    const char* QualityLine;  // between "Points" and "Geo1", or empty
    int Lines;
};

class DescriptorDepth : public testing::TestWithParam<DepthCase> {};

// The whole file is compared in one piece, so a line that is added, lost or moved fails as surely
// as a wrong value. The map's name "city" has to turn up in all three paths.
TEST_P(DescriptorDepth, WritesEveryLineInOrder)
{
    GenerationSettings s = CitySettings();
    s.DepthHint = GetParam().Depth;
    const std::string expected = std::string("caption\t=City centre\r\n"
                                             "TileW\t=256\r\n"
                                             "TileH\t=128\r\n"
                                             "NW\t=12\r\n"
                                             "NH\t=9\r\n") +
                                 kGenerator +
                                 "Storage\t=block64:..\\data\\city\r\n"
                                 "Waymarks\t=..\\marks\\city.txt\r\n"
                                 "Points\t=..\\points\\city.txt\r\n" +
                                 GetParam().QualityLine +
                                 "Geo1\t=\r\n"
                                 "Geo2\t=\r\n"
                                 "Geo3\t=\r\n";
    const std::string written = WrittenBytes(s, 12, 9, TStoreKind::Block64);
    EXPECT_EQ(written, expected);
    std::size_t lines = 0;
    // The search resumes two bytes on, past the break just found; starting at the same place would
    // find it for ever. The last line ends in a break too, so breaks and lines are equal in
    // number.
    for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(GetParam().Lines));
}

// Auto writes no Quality line at all, which is different from writing Quality 0 for 8 bits.
INSTANTIATE_TEST_SUITE_P(Descriptor, DescriptorDepth,
                         testing::Values(DepthCase{TDepthHint::Auto, "", 12},
                                         DepthCase{TDepthHint::Bit8, "Quality\t=0\r\n", 13},
                                         DepthCase{TDepthHint::Bit16, "Quality\t=1\r\n", 13}));

struct CaptionCase {
    const char* Caption;   // UTF-8, as typed
    const char* CodePage;
    const char* Line;      // the first line as the file holds it
};

class DescriptorCaption : public testing::TestWithParam<CaptionCase> {};

// The first line is cut off where "TileW" begins, so the comparison includes its line break. A
// caption that itself contained "TileW" would be cut too early.
TEST_P(DescriptorCaption, FirstLineHoldsTheCaptionInTheCodePage)
{
    GenerationSettings s = CitySettings();
    s.MapCaption = GetParam().Caption;
    s.CodePage = GetParam().CodePage;
    const std::string written = WrittenBytes(s, 1, 1, TStoreKind::Dir);
    EXPECT_EQ(written.substr(0, written.find("TileW")), GetParam().Line);
}

// The euro sign is there twice to show that the setting is obeyed: the same caption gives byte 88
// in the default code page and 80 in CP1252. An equals sign in a caption is written as it is,
// without escaping.
INSTANTIATE_TEST_SUITE_P(
    Descriptor, DescriptorCaption,
    testing::Values(CaptionCase{"", kDefaultCodePage, "caption\t=\r\n"},
                    CaptionCase{"\xD1\x8B", kDefaultCodePage, "caption\t=\xFB\r\n"},  // "ы", the default caption
                    CaptionCase{"a=b; c, d! <e> \"f\"", kDefaultCodePage, "caption\t=a=b; c, d! <e> \"f\"\r\n"},
                    CaptionCase{"\xE2\x82\xAC 5", kDefaultCodePage, "caption\t=\x88 5\r\n"},  // "€ 5"
                    CaptionCase{"\xE2\x82\xAC 5", "CP1252", "caption\t=\x80 5\r\n"}));

TEST(DescriptorCaption, CharacterOutsideTheCodePageIsRefusedByName)
{
    GenerationSettings s = CitySettings();
    s.MapCaption = "Map \xE6\xBC\xA2";  // "漢"
    try {
        WrittenBytes(s, 1, 1, TStoreKind::Dir);
        FAIL() << "a caption with a character outside Windows-1251 was written";
    } catch (const ESettingError& e) {
        // The message carries the character in UTF-8, as it was typed, since the code page has no
        // byte for it.
        EXPECT_NE(std::string(e.what()).find("\xE6\xBC\xA2"), std::string::npos) << e.what();
    }
}

class DescriptorStorage : public testing::TestWithParam<std::pair<TStoreKind, const char*>> {};

// The search text includes the breaks on both sides, so it matches a complete line and a backslash
// at the end would fail it.
TEST_P(DescriptorStorage, NamesKindAndFolderWithoutTrailingBackslash)
{
    const std::string written = WrittenBytes(CitySettings(), 2, 3, GetParam().first);
    EXPECT_NE(written.find(std::string("\r\nStorage\t=") + GetParam().second + "\r\n"), std::string::npos)
        << written;
}

INSTANTIATE_TEST_SUITE_P(Descriptor, DescriptorStorage,
                         testing::Values(std::pair{TStoreKind::Dir, "dir:..\\data\\city"},
                                         std::pair{TStoreKind::Block64, "block64:..\\data\\city"},
                                         std::pair{TStoreKind::Solid, "solid:..\\data\\city"}));

// verify reads the descriptor back: what is written must parse to the same
// values.
TEST(DescriptorParse, ReadsBackWhatIsWritten)
{
    GenerationSettings s = CitySettings();
    // The value holds an equals sign of its own, so the parser must end the key at the first one
    // and keep the rest.
    s.MapCaption = "a=b";
    s.DepthHint = TDepthHint::Bit16;
    const std::string written = WrittenBytes(s, 12, 9, TStoreKind::Solid);
    const TMapDescriptor d = ParseMapDescriptor(written, "city.map");
    EXPECT_EQ(d.Caption, "a=b");
    EXPECT_EQ(d.TileW, 256);
    EXPECT_EQ(d.TileH, 128);
    EXPECT_EQ(d.NW, 12);
    EXPECT_EQ(d.NH, 9);
    // The one line "solid:..\data\city" comes back as two fields, split at the colon.
    EXPECT_EQ(d.StoreKind, "solid");
    EXPECT_EQ(d.StorePath, "..\\data\\city");
    EXPECT_EQ(d.Quality, 1);
}

TEST(DescriptorParse, BrokenDescriptorIsRefusedNamingFileAndLine)
{
    const std::string good = WrittenBytes(CitySettings(), 12, 9, TStoreKind::Dir);
    // The first row fails on a value that is no number, the second lacks the lines from NH on, and
    // the third has a space where the tab belongs before the equals sign.
    struct {
        std::string Bytes;
        const char* Fragment;
    } cases[] = {
        {"caption\t=x\r\nTileW\t=abc\r\n", "line 2"},
        {good.substr(0, good.find("NH\t=")), "no NH line"},
        {"caption =x\r\n", "line 1"},
    };
    for (const auto& c : cases) {
        try {
            // The path serves as the name in the message; the text to parse is handed over
            // directly, and the test creates no such file.
            ParseMapDescriptor(c.Bytes, "/out/maps/city.map");
            ADD_FAILURE() << "accepted: " << c.Bytes;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("/out/maps/city.map"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Fragment), std::string::npos) << e.what();
        }
    }
}

}  // namespace
