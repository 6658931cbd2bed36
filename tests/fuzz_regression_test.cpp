// Inputs the fuzz targets (fuzz/) found faults with, kept so they stay fixed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <new>

#include "encoding/tile_decoder.h"
#include "generation/memory_plan.h"
#include "maps/verify.h"
#include "pictures/picture_reader.h"
#include "platform/error.h"
#include "support/test_support.h"

namespace {

void AppendBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void AppendPngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    AppendBe32(out, static_cast<uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    AppendBe32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG that ends right after its header promises width x height pixels;
// the decoder sizes its buffer from that header alone.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    AppendBe32(ihdr, width);
    AppendBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit truecolour
    AppendPngChunk(png, "IHDR", ihdr);
    AppendPngChunk(png, "IDAT", {});
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A baseline JPEG of one component without tables or scan data: its frame
// header is all libjpeg reads before the size is known.
std::vector<uint8_t> JpegHeaderOnly(uint16_t width, uint16_t height)
{
    return {0xFF, 0xD8,                                                      // SOI
            0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<uint8_t>(height >> 8),  // SOF0
            static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
            0x01, 0x01, 0x11, 0x00,
            0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,  // SOS
            0xFF, 0xD9};                                                  // EOI
}

std::string DecodeError(const std::vector<uint8_t>& bytes)
{
    try {
        DecodeTile(bytes.data(), bytes.size());
    } catch (const Exception& e) {
        return e.what();
    }
    return "(decoded)";
}

struct HugeHeaderCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Message;  // what the refusal must say; empty: refused, but not for its size
};

class FuzzRegressionTileSize : public testing::TestWithParam<HugeHeaderCase> {};

// verify_fuzz: a tile of a few bytes claiming 65000 x 65000 pixels made the
// check of a map allocate 12.7 GB before decoding a single row.
TEST_P(FuzzRegressionTileSize, HeaderFarBeyondATileIsRefusedBeforeAllocating)
{
    const std::string error = DecodeError(GetParam().Bytes);
    if (*GetParam().Message)
        EXPECT_NE(error.find(GetParam().Message), std::string::npos) << error;
    else
        EXPECT_EQ(error.find("pixels"), std::string::npos) << error;
    EXPECT_NE(error, "(decoded)");
}

INSTANTIATE_TEST_SUITE_P(
    FuzzRegression, FuzzRegressionTileSize,
    testing::Values(HugeHeaderCase{"Jpeg65000", JpegHeaderOnly(65000, 65000), "65000 x 65000 pixels"},
                    HugeHeaderCase{"Png65000", PngHeaderOnly(65000, 65000), "65000 x 65000 pixels"},
                    HugeHeaderCase{"JpegOneTooWide", JpegHeaderOnly(4097, 1), "4097 x 1 pixels"},
                    HugeHeaderCase{"PngOneTooHigh", PngHeaderOnly(1, 4097), "1 x 4097 pixels"},
                    // At the limit the size passes and the missing tables fail.
                    HugeHeaderCase{"JpegAtLimit", JpegHeaderOnly(4096, 4096), ""}),
    [](const testing::TestParamInfo<HugeHeaderCase>& info) { return info.param.Name; });

TEST(FuzzRegression, VerifyReportsTileWithHugeHeaderAsFault)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "maps"));
    ASSERT_TRUE(std::filesystem::create_directory(dir / "data"));
    ASSERT_TRUE(std::filesystem::create_directory(dir / "data/m"));
    const std::string descriptor =
        "caption\t=m\r\nTileW\t=64\r\nTileH\t=64\r\nNW\t=1\r\nNH\t=1\r\nGenerator\t=g\r\n"
        "Storage\t=dir:..\\data\\m\r\nWaymarks\t=..\\marks\\m.txt\r\nPoints\t=..\\points\\m.txt\r\n"
        "Geo1\t=\r\nGeo2\t=\r\nGeo3\t=\r\n";
    WriteFileBytes(dir / "maps/m.map", std::vector<uint8_t>(descriptor.begin(), descriptor.end()));
    WriteFileBytes(dir / "data/m/0.png", JpegHeaderOnly(65000, 65000));

    const TVerifyReport report = VerifyMap(dir / "maps/m.map");
    ASSERT_EQ(report.Faults.size(), 1u);
    EXPECT_NE(report.Faults[0].find("does not decode"), std::string::npos) << report.Faults[0];
    EXPECT_NE(report.Faults[0].find("65000 x 65000"), std::string::npos) << report.Faults[0];
}

// jpeg_fuzz: a progressive JPEG of 525 bytes whose frame header claims
// 65288 x 256 pixels (its coefficients: 100 MB) made libjpeg report that it
// had not the memory its limit allowed. The reader answers by the rules a
// run has for every picture: the plan's gate refuses it for its memory when
// the budget is below it, the file is refused as damaged when the budget
// holds it, and a library that runs out of its share is out of memory
// (std::bad_alloc, "Out of memory while reading ..."), never a picture
// called invalid.
TEST(FuzzRegression, ProgressiveJpegClaimingAWidePictureGetsEveryAnswerARunKnows)
{
    const std::string path = TestData("pictures/jpeg/progressive-65288x256-header.jpg");
    const auto planWith = [&](uint64_t budget) {
        GenerationSettings settings;
        settings.SourcePath = path;
        settings.MemoryLimit = budget;
        return settings;
    };

    const GenerationSettings small = planWith(uint64_t{64} << 20);
    TMemoryPlan refusing(small, 1);
    try {
        OpenJpegReader(path, {refusing.Gate(), {}, {}});
        ADD_FAILURE() << "opened within 64 MiB";
    } catch (const EMemoryNeeded& e) {
        EXPECT_NE(std::string(e.what()).find("(65288 x 256 pixels)"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("a progressive JPEG is held whole"), std::string::npos) << e.what();
    }

    // Given the memory, libjpeg reads the file to its end, which comes
    // early: refused as damaged, naming the file.
    const GenerationSettings large = planWith(uint64_t{1} << 30);
    TMemoryPlan granting(large, 1);
    try {
        OpenJpegReader(path, {granting.Gate(), {}, {}});
        ADD_FAILURE() << "a file cut short opened";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + path + "\" is not valid: Corrupt JPEG data"), std::string::npos)
            << e.what();
    }

    // A gate that lets the picture pass but gives libjpeg less than its
    // coefficients take.
    const TReaderOptions stingy{[](const TReaderMemory&) { return uint64_t{32} << 20; }, {}, {}};
    EXPECT_THROW(OpenJpegReader(path, stingy), std::bad_alloc);
}

}  // namespace
