// Point lists: integer conversion, line splitting and the list file bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "points/pointlist.h"
#include "support/test_support.h"

namespace {

// Literal inputs go to the functions that turn list files into text, text into lines and lines
// into a title with X and Y, and the exact results or error messages are compared. Reading goes
// from file bytes to UTF-8 text with "\n" breaks, then to lines, then through ParsePoint, which
// gets its numbers by the rules of StrToInt. Writing goes back through FormatPoint, AppendListLine
// and ListTextToFileBytes. No state is shared between tests: those that touch the disk each make
// their own TempDir. Error tests call inside a try block and fail explicitly if the call returns.
struct IntCase {
    const char* Text;
    int Value;
};

TEST(StrToInt, AcceptsSignsBlanksAndHexPrefixes)
{
    // Leading zeros don't count against the 32 bits, so the nine digits of "$000000010" still give
    // 16. The lowest int is written as a subtraction because 2147483648 doesn't fit an int, and
    // negating it would give a wider type.
    const IntCase cases[] = {
        {"0", 0},
        {"120", 120},
        {"  7", 7},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"$10", 16},
        {"x1f", 31},
        {"XfF", 255},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},  // a hexadecimal text is a 32-bit pattern
        {"$000000010", 16},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
}

TEST(StrToInt, RejectsWithTheTextInTheMessage)
{
    // Blanks are allowed only in front, and a sign only before the hexadecimal prefix: "-$10"
    // converts but "$-1" doesn't. The range ends are tested one step outside, 2147483648 and
    // -2147483649, and "$100000000" needs a 33rd bit.
    const char* const cases[] = {
        "",     " ",      "7 ",   "1a",  "-",          "+",           "$",         "0x",         "x",
        "- 1",  "--1",    "1.5",  "1,2", "2147483648", "-2147483649", "$100000000", "99999999999", "$-1",
        "0x-1", "\xD1\x8B",  // a Cyrillic letter in UTF-8
    };
    for (const char* text : cases) {
        try {
            StrToInt(text);
            // Reached only when nothing was thrown. It doesn't end the test, so the remaining
            // texts are still tried.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
        }
    }
}

struct PointCase {
    const char* Line;
    const char* Title;
    int X;
    int Y;
};

TEST(PointListParse, SplitsTitleAndPosition)
{
    // Without a comma after the colon both coordinates become -1, so the 12 in "Gate:12" is
    // dropped rather than taken as X. Without a colon the title becomes "<ERROR>" and nothing is
    // thrown.
    const PointCase cases[] = {
        {"Home:120,45", "Home", 120, 45},
        {":5,6", "", 5, 6},
        {"A,B:1,2", "A,B", 1, 2},  // the comma that counts follows the colon
        {"Gate:12", "Gate", -1, -1},
        {"", "<ERROR>", -1, -1},
        {"no colon here", "<ERROR>", -1, -1},
        {"T: 7,8", "T", 7, 8},
        {"T:-3,4", "T", -3, 4},
        {"T:$10,0x10", "T", 16, 16},
        {"Город:1,2", "Город", 1, 2},
    };
    for (const PointCase& c : cases) {
        // The outputs start with values that no case expects, so a result that ParsePoint left
        // unset shows up as a mismatch.
        std::string title = "stale";
        int x = 99;
        int y = 99;
        ParsePoint(c.Line, title, x, y);
        EXPECT_EQ(title, c.Title) << c.Line;
        EXPECT_EQ(x, c.X) << c.Line;
        EXPECT_EQ(y, c.Y) << c.Line;
    }
}

TEST(PointListParse, ReportsTheFirstBadNumber)
{
    // The first colon ends the title and the first comma after it ends X. So "a:b:10,20" tries
    // 'b:10' as X, and "T:1,2,3" tries '2,3' as Y.
    const std::pair<const char*, const char*> cases[] = {
        {"T:7 ,8", "'7 ' is not a valid integer value"},
        {"T:1,2,3", "'2,3' is not a valid integer value"},
        {"T:,5", "'' is not a valid integer value"},
        {"a:b:10,20", "'b:10' is not a valid integer value"},
        {"T:x,y", "'x' is not a valid integer value"},  // X is converted first
        {"T:1,", "'' is not a valid integer value"},
    };
    for (const auto& [line, message] : cases) {
        std::string title;
        int x = 0;
        int y = 0;
        try {
            ParsePoint(line, title, x, y);
            ADD_FAILURE() << "accepted " << line;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), message) << line;
        }
    }
}

TEST(PointListParse, ReadsBackWhatThePickerWrites)
{
    EXPECT_EQ(FormatPoint("Gate", 0, 0), "Gate:0,0");
    EXPECT_EQ(FormatPoint("", 10, 20), ":10,20");
    std::string title;
    int x = 0;
    int y = 0;
    // A comma in the title survives the round trip because the search for the separating comma
    // starts after the colon. A colon in the title would not, which is why PointTitleFault refuses
    // it.
    ParsePoint(FormatPoint("Big, old", 15999, 11999), title, x, y);
    EXPECT_EQ(title, "Big, old");
    EXPECT_EQ(x, 15999);
    EXPECT_EQ(y, 11999);
}

TEST(PointListText, LinesIgnoreOneTrailingBreak)
{
    // An empty text has no lines, but a lone "\n" is one empty line. Only the last break is
    // dropped, so "a\n\n" keeps an empty second line.
    EXPECT_EQ(ListLines(""), std::vector<std::string>{});
    EXPECT_EQ(ListLines("a\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ListLines("a\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ListLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(ListLines("a\n\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(ListLines("\n"), (std::vector<std::string>{""}));
}

TEST(PointListText, AppendKeepsTheLinesApart)
{
    // A break is put in front only when the existing text is non-empty and lacks one at its end.
    // An extra break would leave an empty line, which ParsePoint reads as "<ERROR>".
    EXPECT_EQ(AppendListLine("", "Gate:0,0"), "Gate:0,0\n");
    EXPECT_EQ(AppendListLine("a\n", "b:1,2"), "a\nb:1,2\n");
    EXPECT_EQ(AppendListLine("a", "b:1,2"), "a\nb:1,2\n");
}

TEST(PointListFile, TextBecomesCodePageBytesWithCrLf)
{
    // Each "\n" becomes "\r\n", but no break is added after a last line that has none.
    EXPECT_EQ(ListTextToFileBytes("", kDefaultCodePage, "list"), "");
    EXPECT_EQ(ListTextToFileBytes("a\nb", kDefaultCodePage, "list"), "a\r\nb");
    EXPECT_EQ(ListTextToFileBytes("a\nb\n", kDefaultCodePage, "list"), "a\r\nb\r\n");
    EXPECT_EQ(ListTextToFileBytes("Дом:1,2", kDefaultCodePage, "list"), "\xC4\xEE\xEC:1,2");
    EXPECT_EQ(ListTextToFileBytes("\xC2\xA0", kDefaultCodePage, "list"), "\xA0");  // no-break space
}

TEST(PointListFile, UnrepresentableCharacterIsNamedAndNothingWritten)
{
    TempDir dir;
    const std::string path = dir / "list.txt";
    // The old content makes it visible if saving truncates the file before the conversion has
    // succeeded.
    WriteFileBytes(path, {'o', 'l', 'd'});
    try {
        // The euro sign before the snowman exists in Windows-1251, so the message must name U+2603
        // and not merely the first character outside ASCII.
        SaveListFile(path, "ok:1,2\n\xE2\x82\xAC\xE2\x98\x83:3,4\n", kDefaultCodePage, "waymark list");
        ADD_FAILURE() << "saved a snowman in Windows-1251";
    } catch (const ESettingError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("waymark list"), std::string::npos) << message;
        EXPECT_NE(message.find("U+2603"), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFileText(path), "old");
}

TEST(PointListFile, LoadTakesEveryLineEnd)
{
    // "\r\n" counts as one break, and a lone "\r" counts as one too.
    EXPECT_EQ(FileBytesToListText("a\r\nb\rc\nd", kDefaultCodePage), "a\nb\nc\nd");
    EXPECT_EQ(FileBytesToListText("a\n\n", kDefaultCodePage), "a\n\n");
    EXPECT_EQ(FileBytesToListText("\xC4\xEE\xEC", kDefaultCodePage), "Дом");
}

// How a list file is read (as UTF-8, or in the code page) and what it becomes
// when written in Windows-1251.
struct ListFileCase {
    const char* Name;
    std::string Bytes;
    std::string Text;     // the list as UTF-8 text
    std::string Written;  // the list file written back in Windows-1251
};

TEST(PointListFile, ReadsUtf8OrTheCodePageAndWritesTheCodePage)
{
    // The encoding is chosen for the whole file, not by line: in cut_sequence the second line
    // alone is valid UTF-8, but the stray 0xD0 on the first makes both Windows-1251. A byte order
    // mark is dropped and not written back. In bom_ascii the literal is split because "a" would
    // otherwise be read as another digit of the hexadecimal escape.
    const ListFileCase cases[] = {
        {"ascii", "Gate:1,2\r\nHill:3,4", "Gate:1,2\nHill:3,4", "Gate:1,2\r\nHill:3,4"},
        {"cp1251", "\xC4\xEE\xEC:1,2\n", "Дом:1,2\n", "\xC4\xEE\xEC:1,2\r\n"},
        {"utf8_cyrillic", "Дом:1,2\nМост:3,4\n", "Дом:1,2\nМост:3,4\n", "\xC4\xEE\xEC:1,2\r\n\xCC\xEE\xF1\xF2:3,4\r\n"},
        {"utf8_bom", "\xEF\xBB\xBFДом:1,2", "Дом:1,2", "\xC4\xEE\xEC:1,2"},
        {"bom_ascii", "\xEF\xBB\xBF" "a:1,2", "a:1,2", "a:1,2"},
        {"bom_only", "\xEF\xBB\xBF", "", ""},
        // "Рњ" in Windows-1251 is the UTF-8 form of "М": valid UTF-8 wins.
        {"cp1251_that_is_utf8", "\xD0\x9C:1,2", "М:1,2", "\xCC:1,2"},
        // One byte short of a UTF-8 sequence, an overlong form, an encoded
        // surrogate: not UTF-8, so Windows-1251.
        {"cut_sequence", "\xD0:1,2\n\xD0\x9C", "Р:1,2\nРњ", "\xD0:1,2\r\n\xD0\x9C"},
        {"overlong", "\xC0\xAF:1,2", "АЇ:1,2", "\xC0\xAF:1,2"},
        {"surrogate", "\xED\xA0\x80:1,2", "н\xC2\xA0Ђ:1,2", "\xED\xA0\x80:1,2"},
    };
    for (const ListFileCase& c : cases) {
        const std::string text = FileBytesToListText(c.Bytes, kDefaultCodePage);
        EXPECT_EQ(text, c.Text) << c.Name;
        EXPECT_EQ(ListTextToFileBytes(text, kDefaultCodePage, "list"), c.Written) << c.Name;
    }
}

TEST(PointListFile, CharacterTheCodePageLacksIsRefusedWithItsLine)
{
    TempDir dir;
    const std::string path = dir / "marks.txt";
    // The first two lines end differently, so the line number 3 in the message also shows that
    // "\r\n" was counted once.
    WriteFileBytes(path, std::vector<uint8_t>{'a', ':', '1', ',', '2', '\n', 'b', ':', '3', ',', '4', '\r', '\n',
                                              0xE2, 0x98, 0x83, ':', '5', ',', '6', '\n'});  // a snowman on line 3
    const std::string text = LoadListFile(path, kDefaultCodePage);
    try {
        ListTextToFileBytes(text, kDefaultCodePage, "waymark list \"" + path + "\"");
        ADD_FAILURE() << "wrote a snowman in Windows-1251";
    } catch (const ESettingError& e) {
        EXPECT_EQ(std::string(e.what()), "The waymark list \"" + path +
                                             "\", line 3, holds the character \"\xE2\x98\x83\" (U+2603), which code "
                                             "page WINDOWS-1251 cannot represent");
    }
}

TEST(PointListFile, LoadAndSaveKeepTheBytesButLineEnds)
{
    TempDir dir;
    std::string bytes;
    // The run holds lone bytes from 0x80 up, which is not valid UTF-8, so the file is read in the
    // code page, where each byte maps to one character and back. Zero is included, so text must
    // not be cut at a NUL.
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n' && b != 0x98)  // 0x98 is undefined in Windows-1251
            bytes += static_cast<char>(b);
    }
    bytes += "\r\nLF\nCR\rend";
    WriteFileBytes(dir / "in.txt", std::vector<uint8_t>(bytes.begin(), bytes.end()));

    const std::string text = LoadListFile(dir / "in.txt", kDefaultCodePage);
    SaveListFile(dir / "out.txt", text, kDefaultCodePage, "point list");

    // The tail is cut off and added again with each of its three breaks as "\r\n"; the bytes
    // before it must come back unchanged.
    std::string expected = bytes.substr(0, bytes.size() - std::string("\r\nLF\nCR\rend").size());
    expected += "\r\nLF\r\nCR\r\nend";
    EXPECT_EQ(ReadFileText(dir / "out.txt"), expected);
}

TEST(PointListFile, EmptyListGivesEmptyFile)
{
    TempDir dir;
    SaveListFile(dir / "empty.txt", "", kDefaultCodePage, "point list");
    EXPECT_TRUE(PathExists(dir / "empty.txt"));
    EXPECT_EQ(ReadFileText(dir / "empty.txt"), "");
    SaveListFile(dir / "two.txt", "a\nb", kDefaultCodePage, "point list");
    EXPECT_EQ(ReadFileText(dir / "two.txt"), "a\r\nb");
}

TEST(PointListFile, MissingFileNamesThePath)
{
    TempDir dir;
    try {
        LoadListFile(dir / "missing.txt", kDefaultCodePage);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const EStreamError& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(message.rfind("Cannot open file \"" + dir / "missing.txt" + "\"", 0), 0u) << message;
    }
}

TEST(PointTitle, RefusedWhenItWouldSpoilTheLine)
{
    // The verdict depends on the code page as well as the title: "Łódź" is refused for
    // WINDOWS-1251 at its first letter, U+0141, yet accepted for ISO-8859-2. Commas and trailing
    // blanks are allowed.
    const struct {
        const char* Title;
        const char* Codepage;
        const char* Fault;  // a part of the message, or "" when accepted
    } cases[] = {
        {"", "WINDOWS-1251", ""},
        {"Дом, 2 ", "WINDOWS-1251", ""},
        {"Fort North", "ISO-8859-1", ""},
        {"Fort: North", "WINDOWS-1251", "\":\""},
        {":", "WINDOWS-1251", "\":\""},
        {"two\nlines", "WINDOWS-1251", "line break"},
        {"end\r", "WINDOWS-1251", "line break"},
        {"Łódź", "WINDOWS-1251", "U+0141"},
        {"Дом", "ISO-8859-1", "U+0414"},
        {"Łódź", "ISO-8859-2", ""},
    };
    for (const auto& c : cases) {
        const std::string fault = PointTitleFault(c.Title, c.Codepage);
        // The empty case needs its own branch, since searching for "" succeeds in any message.
        if (*c.Fault == '\0')
            EXPECT_EQ(fault, "") << c.Title;
        else
            EXPECT_NE(fault.find(c.Fault), std::string::npos) << c.Title << ": " << fault;
    }
}

}  // namespace
