/*
 * Supplies tests with files, temporary folders and independent picture coding to check results
 * against. The JPEG and PNG decoders deliver packed R G B, BitmapRgb brings a bitmap into the same
 * form, and Psnr then measures how far two such buffers differ. Bitmaps hold B G R, so red and
 * blue change places wherever pixels pass between the two forms. Reading or writing a whole file
 * throws when it fails, while the two decoders return false.
 */
#include "support/test_support.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pictures/bmp.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/unnamed_file.h"

// On success the caller owns the buffer handed back and releases it with std::free.
extern "C" int test_jpeg_decode(const unsigned char* data, unsigned long size, int* width, int* height,
                                unsigned char** rgb);
extern "C" int test_jpeg_encode(const unsigned char* rgb, int width, int height, int quality, int optimize,
                                unsigned char** data, unsigned long* size);

TBitmap LoadBmpFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return LoadBmpFromMemory(bytes.data(), bytes.size());
}

std::string TestData(const std::string& relative)
{
    return std::string(TESSELLOR_TESTDATA) + "/" + relative;
}

TempDir::TempDir()
{
    // CreateFolder makes the one folder or fails, so a name taken by anyone
    // else is passed over.
    std::random_device random;
    const std::string base = SystemTempFolder() + "/tessellor-test-";
    // The number of tries is bounded so that a temporary folder nobody can write to ends in an
    // exception, not in an endless loop.
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
        const std::string path = base + std::to_string(random() % 1000000000);
        if (CreateFolder(path))
            FPath = path + "/";
    }
    if (FPath.empty())
        throw std::runtime_error("cannot create a folder named " + base + "* for the test");
}

TempDir::~TempDir()
{
    // Failures go into `ec` or are caught below, since an exception leaving a destructor would end
    // the whole test program.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(PathOf(FPath), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec))  // never follow a link out of the folder
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    // The platform's removal reaches paths past Windows' classic length limit.
    try {
        // FPath ends with '/', which is cut off to name the folder itself.
        RemovePath(FPath.substr(0, FPath.size() - 1));
    } catch (const std::exception&) {
    }
}

TBitmap LoadPpm(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Only the first 64 bytes are parsed as text, or fewer in a shorter file; the pixels are taken
    // from `bytes`.
    std::istringstream header(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64)));
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    header >> magic >> w >> h >> maxval;
    if (magic != "P6" || maxval != 255)
        throw std::runtime_error("not a P6 PPM: " + path);
    // One whitespace byte separates the header from the pixels. In "P6\n2 2\n255\n" reading stops
    // at offset 10, after "255", so the pixels start at 11, and a 2 x 2 picture needs 11 + 12 = 23
    // bytes.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    TBitmap bitmap(w, h);
    if (bytes.size() < start + static_cast<std::size_t>(w) * h * 3)
        throw std::runtime_error("short PPM: " + path);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // PPM rows follow each other without padding, so the source is indexed by pixel
            // number, while the target asks the bitmap for each row.
            const uint8_t* p = &bytes[start + (static_cast<std::size_t>(y) * w + x) * 3];
            uint8_t* q = bitmap.Row(y) + x * 3;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return bitmap;
}

void SavePpm(const TBitmap& bitmap, const std::string& path)
{
    // Exactly one newline may follow 255, as LoadPpm and the format take the next byte for the
    // first pixel.
    std::string header = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const std::vector<uint8_t> rgb = BitmapRgb(bitmap);
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    WriteFileBytes(path, bytes);
}

bool DecodeJpegWithLibjpeg(const std::vector<uint8_t>& data, int& width, int& height, std::vector<uint8_t>& rgb)
{
    unsigned char* out = nullptr;
    if (!test_jpeg_decode(data.data(), data.size(), &width, &height, &out))
        return false;
    // Copied into the vector so that the C buffer can be freed at once.
    rgb.assign(out, out + static_cast<std::size_t>(width) * height * 3);
    std::free(out);
    return true;
}

std::vector<uint8_t> EncodeJpegWithLibjpeg(const TBitmap& bitmap, int quality, bool optimizeCoding)
{
    const std::vector<uint8_t> rgb = BitmapRgb(bitmap);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (!test_jpeg_encode(rgb.data(), bitmap.Width(), bitmap.Height(), quality, optimizeCoding ? 1 : 0, &data, &size))
        throw std::runtime_error("libjpeg could not compress a " + std::to_string(bitmap.Width()) + " x " +
                                 std::to_string(bitmap.Height()) + " bitmap");
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

bool DecodePngWithLibpng(const std::vector<uint8_t>& data, int& width, int& height, std::vector<uint8_t>& rgb)
{
    png_image image;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return false;
    // The format is chosen between the two calls: the header is known by now, and PNG_IMAGE_SIZE
    // depends on the format. A 5 x 2 picture takes 5 * 3 * 2 = 30 bytes.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return false;
    // Set only after a full decode, so a failure leaves the caller's width and height untouched.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

std::vector<int> JpegMarkers(const std::vector<uint8_t>& jpeg)
{
    std::vector<int> markers;
    std::size_t i = 0;
    while (i + 1 < jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        markers.push_back(marker);
        if (marker == 0xD9)
            break;
        // SOI stands alone, with no length after it.
        if (marker == 0xD8) {
            i += 2;
            continue;
        }
        // A segment cut off before its length still has its marker listed.
        if (i + 3 >= jpeg.size())
            break;
        // The length is big-endian and counts its own two bytes but not the marker: FF E0 00 10
        // moves on by 2 + 16 = 18 bytes.
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: 0xFF is followed by 0 (a stuffed byte) or a
        // restart marker inside it; anything else is the next marker.
        while (i + 1 < jpeg.size() &&
               !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
            ++i;
    }
    return markers;
}

std::vector<uint8_t> BitmapRgb(const TBitmap& bitmap)
{
    // Rows are packed with no padding, so a 3 x 2 bitmap gives 18 bytes whatever its stride.
    std::vector<uint8_t> rgb(static_cast<std::size_t>(bitmap.Width()) * bitmap.Height() * 3);
    std::size_t i = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x, i += 3) {
            const uint8_t* p = bitmap.Row(y) + x * 3;
            rgb[i] = p[2];
            rgb[i + 1] = p[1];
            rgb[i + 2] = p[0];
        }
    return rgb;
}

// Buffers that differ in size or are empty score 0, the worst result, so a threshold check fails
// on them. If every byte is off by 5, the mean square is 25 and the result 10 * log10(65025 / 25),
// about 34.2 dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal buffers would divide by zero; 99 stands for a perfect match.
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take every byte as it is, where formatted reading would skip
    // whitespace.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool PathExists(const std::string& path)
{
    // With an error code, a path that cannot be examined counts as absent and does not throw.
    std::error_code ec;
    return std::filesystem::exists(PathOf(path), ec);
}

std::string Quote(const std::string& text)
{
    std::string q = "'";
    // Inside single quotes a shell gives no character a special meaning but the quote itself, so
    // that one closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'. Empty text becomes '', still one argument.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
