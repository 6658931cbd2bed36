// Crops: the rectangle's text, the source that reads only the rectangle, and
// the point lists moved into it.
#include <gtest/gtest.h>

#include <filesystem>

#include "generation/crop.h"
#include "platform/error.h"
#include "support/test_support.h"

namespace {

// One row of the parser's table. Valid decides which half counts: Crop is compared only when it is
// true, Reason only when it is false, and the unused one is left empty.
struct ParseCase {
    const char* Text;
    bool Valid;
    TCrop Crop;          // when valid
    const char* Reason;  // when not: a fragment of the message
};

}  // namespace

// A text that is taken must give its four numbers exactly. One that is refused must throw
// ESettingError; another exception type would pass the catch below and fail the test.
TEST(Crop, ParseTakesFourNumbersOfDigitsWithAWidthAndHeight)
{
    // The corner plus the size must still fit in an int: 2147483646 + 1 = 2147483647 is taken,
    // while 2147483647 + 1 and 2147483640 + 8 go past it and are "beyond any picture". A single
    // number that does not fit, such as 2147483648, gets the "is not X,Y,W,H" message instead.
    // Blanks may stand around a number but not inside it, and leading zeros are read as decimal,
    // so 007 is 7.
    const ParseCase cases[] = {
        {"0,0,1,1", true, {0, 0, 1, 1}, ""},
        {"37,21,100,70", true, {37, 21, 100, 70}, ""},
        {"007,0,10,10", true, {7, 0, 10, 10}, ""},
        {"2147483646,0,1,1", true, {2147483646, 0, 1, 1}, ""},
        {"0,0,2147483647,2147483647", true, {0, 0, 2147483647, 2147483647}, ""},
        {"0,0,0,5", false, {}, "is empty"},
        {"0,0,5,0", false, {}, "is empty"},
        {"1,2,3", false, {}, "is not X,Y,W,H"},
        {"1,2,3,4,5", false, {}, "is not X,Y,W,H"},
        {"", false, {}, "is not X,Y,W,H"},
        {"1,,3,4", false, {}, "is not X,Y,W,H"},
        {"-1,0,5,5", false, {}, "is not X,Y,W,H"},
        {"+1,0,5,5", false, {}, "is not X,Y,W,H"},
        {" 1,0,5,5", true, {1, 0, 5, 5}, ""},
        {"1,0,5,5 ", true, {1, 0, 5, 5}, ""},
        {"100, 100, 5000, 4000", true, {100, 100, 5000, 4000}, ""},
        {"1 ,\t2 , 3,4", true, {1, 2, 3, 4}, ""},
        {"1 0,0,5,5", false, {}, "is not X,Y,W,H"},
        {"1, ,5,5", false, {}, "is not X,Y,W,H"},
        {"0x10,0,5,5", false, {}, "is not X,Y,W,H"},
        {"1.5,0,5,5", false, {}, "is not X,Y,W,H"},
        {"2147483648,0,1,1", false, {}, "is not X,Y,W,H"},
        {"99999999999,0,1,1", false, {}, "is not X,Y,W,H"},
        {"2147483647,0,1,1", false, {}, "beyond any picture"},
        {"0,2147483640,1,8", false, {}, "beyond any picture"},
    };
    for (const ParseCase& c : cases) {
        // The quotes keep the empty text and the rows with outer blanks recognisable in a failure.
        SCOPED_TRACE(std::string("\"") + c.Text + "\"");
        if (c.Valid) {
            const TCrop crop = ParseCrop(c.Text);
            EXPECT_EQ(crop.X, c.Crop.X);
            EXPECT_EQ(crop.Y, c.Crop.Y);
            EXPECT_EQ(crop.Width, c.Crop.Width);
            EXPECT_EQ(crop.Height, c.Crop.Height);
            continue;
        }
        try {
            // The result is dropped because only the exception matters. The next line is reached
            // only when nothing was thrown, and the loop then goes on with the other rows.
            ParseCrop(c.Text);
            ADD_FAILURE() << "taken";
        } catch (const ESettingError& e) {
            const std::string message = e.what();
            // The message must repeat the text as it was typed, blanks included, so that users can
            // find it in their own command.
            EXPECT_NE(message.find(std::string("\"") + c.Text + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
        }
    }
}

// Every rectangle read through the crop equals the rectangle of the whole
// picture moved by the crop's corner, for every depth and layout, with
// corners inside a byte at 1 and 4 bits a pixel.
TEST(Crop, SourceReadsTheRectangleOfTheWholePicture)
{
    // The third crop ends exactly at the far corner (13 + 287 = 300, 5 + 195 = 200) and the fourth
    // is the last pixel alone, so each picture in the folder must be at least 300 x 200. Column 37
    // is bit 5 of byte 4 at 1 bit a pixel and the second half of a byte at 4 bits.
    const TCrop crops[] = {{0, 0, 300, 200}, {37, 21, 100, 70}, {13, 5, 287, 195}, {299, 199, 1, 1}, {1, 0, 7, 200}};
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestData("bmp"))) {
        if (entry.path().extension() != ".bmp")
            continue;
        const std::string path = entry.path().string();
        // The reference is decoded once without any crop, so the two ways of reading are checked
        // against each other.
        const TBitmap whole = LoadBmpFile(path);
        for (const TCrop& crop : crops) {
            SCOPED_TRACE(path + " crop " + CropText(crop));
            const auto source = OpenCroppedSource(path, crop);
            // The size is asserted first because the reads below ask for the crop's full height
            // and width.
            ASSERT_EQ(source->Width(), crop.Width);
            ASSERT_EQ(source->Height(), crop.Height);
            // The whole crop, and a piece starting inside it at an odd column.
            const int left = crop.Width > 3 ? 3 : 0;
            // Both reads use the same source, so the second goes back to row 0 after the first has
            // reached the last row. In the crop of one column left is 0, and the same read is
            // simply repeated.
            for (const int l : {0, left}) {
                const int w = crop.Width - l;
                TBitmap read(w, crop.Height), expected(w, crop.Height);
                // Columns given to the source count from the crop's corner, those of the whole
                // picture from its own: with crop 37,21 and l = 3, column 3 here is column 40
                // there.
                source->ReadRect(l, 0, w, crop.Height, read.Data(), read.Stride());
                expected.CopyFrom(whole, crop.X + l, crop.Y);
                ASSERT_EQ(BitmapRgb(read), BitmapRgb(expected)) << "from column " << l;
            }
        }
        ++checked;
    }
    // Without this count, a folder holding few or no BMP files would let the test pass with next
    // to nothing compared.
    EXPECT_GT(checked, 20);
}

TEST(Crop, RectangleOutsideThePictureIsRefusedNamingFileAndSize)
{
    const std::string path = TestData("bmp/osm-300x200-24bpp.bmp");
    // The end is the first column and row after the crop: 296 + 5 = 301 is past 300 and is
    // refused. In the last row the sums reach 2147483647, the largest int, without overflowing.
    const struct {
        TCrop Crop;
        const char* Ends;
    } cases[] = {
        {{296, 0, 5, 5}, "ends at column 301 and row 5"},
        {{0, 196, 5, 5}, "ends at column 5 and row 201"},
        {{300, 0, 1, 1}, "ends at column 301 and row 1"},
        {{0, 0, 301, 201}, "ends at column 301 and row 201"},
        {{2147483646, 2147483646, 1, 1}, "ends at column 2147483647 and row 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CropText(c.Crop));
        try {
            OpenCroppedSource(path, c.Crop);
            ADD_FAILURE() << "taken";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "The crop " + CropText(c.Crop) + " does not lie inside the picture \"" +
                                                 path + "\" of 300 x 200 pixels: it " + c.Ends);
        }
    }
}

namespace {

// Places counts the places in the given list, including those that LeftOut counts as dropped.
// Empty lines count in neither.
struct ListCase {
    const char* Name;
    std::string Given;
    std::string Expected;
    int Places, LeftOut;
};

}  // namespace

// The crop 10,20,100,50 keeps columns 10..109 and rows 20..69.
TEST(Crop, ListPlacesMoveIntoTheRectangleAndThoseOutsideAreLeftOut)
{
    const TCrop crop{10, 20, 100, 50};
    // A dropped line takes its own line break with it, so a kept line before it still ends in one.
    // Coordinates are written back as plain decimals: $10 is 16 and becomes 6, 0x1A is 26 and
    // becomes 6. The place at -2147483648 must be dropped, not wrapped round by the subtraction of
    // 10.
    const ListCase cases[] = {
        {"corners inside", "a:10,20\r\nb:109,69\r\nc:109,20\r\nd:10,69\r\n", "a:0,0\r\nb:99,49\r\nc:99,0\r\nd:0,49\r\n", 4, 0},
        {"one past each edge", "l:9,30\r\nr:110,30\r\nt:50,19\r\nb:50,70\r\n", "", 4, 4},
        {"far and negative", "n:-5,-5\r\nf:2147483647,30\r\nm:-2147483648,30\r\nk:50,30\r\n", "k:40,10\r\n", 4, 3},
        {"no break after the last line", "a:11,21\r\nb:12,22", "a:1,1\r\nb:2,2", 2, 0},
        {"last line left out", "a:11,21\r\nb:0,0", "a:1,1\r\n", 2, 1},
        {"empty lines stay", "\r\na:11,21\r\n\r\n", "\r\na:1,1\r\n\r\n", 1, 0},
        {"titles keep their bytes", "\xC3\xA4, x?:11,21\r\n \x80\xFF:12,22\r\n", "\xC3\xA4, x?:1,1\r\n \x80\xFF:2,2\r\n",
         2, 0},
        {"the numbers as a list reads them", "h:$10,0x1A\r\nb: 12,+22\r\n", "h:6,6\r\nb:2,2\r\n", 2, 0},
        {"empty list", "", "", 0, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCroppedList list = CropList(c.Given, crop, "waymarks");
        EXPECT_EQ(list.Bytes, c.Expected);
        EXPECT_EQ(list.Places, c.Places);
        EXPECT_EQ(list.LeftOut, c.LeftOut);
    }
}

// CropList throws on a line it cannot read, so no partly moved list comes back. Its third argument
// goes into the message as the list's name.
TEST(Crop, ListLineThatIsNoPlaceIsRefusedWithItsNumber)
{
    const TCrop crop{0, 0, 100, 100};
    const struct {
        std::string Given;
        const char* Message;
    } cases[] = {
        {"a:1,2\r\nGate\r\n", "Line 2 of the waymarks \"w.txt\" (\"Gate\") is no place \"title:X,Y\""},
        {"a:1,2\r\n\r\nGate:12\r\n", "Line 3 of the waymarks \"w.txt\" (\"Gate:12\") is no place"},
        {"T:7 ,8", "Line 1 of the waymarks \"w.txt\" (\"T:7 ,8\") is no place \"title:X,Y\" ('7 ' is not a valid "
                   "integer value)"},
        {"T:1,2,3", "('2,3' is not a valid integer value)"},
        {"T:1,99999999999", "('99999999999' is not a valid integer value)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        try {
            CropList(c.Given, crop, "waymarks \"w.txt\"");
            ADD_FAILURE() << "taken";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}
