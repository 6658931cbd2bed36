// TIFF and BigTIFF pictures through libtiff, first page only, in bounded
// memory: strips of interleaved samples are read scanline by scanline (one
// row, plus libtiff's copy of the strip's compressed bytes); tiles and
// strips of separate sample planes one row of tiles, or one strip, at a
// time. libtiff's own whole-picture RGBA interface is not used: it is slow
// and converts by rules of its own. Rows are taken as stored: the
// Orientation tag is ignored, as map software mostly does. Libtiff reports
// through handlers, which record the message for the exception thrown once
// libtiff has returned.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "pictures/picture_reader.h"
#include "pictures/pixel_convert.h"
#include "pictures/reader_support.h"
#include "platform/error.h"
#include "platform/file_handle.h"

namespace {

constexpr TPictureFormat kTiff = TPictureFormat::Tiff;

// A tile, or a strip of one sample plane, decoded whole: larger ones are
// refused (common ones are a few hundred kilobytes).
constexpr uint64_t kMaxChunkBytes = uint64_t{256} << 20;

constexpr const char* kReadableSamples =
    "it reads unsigned integer samples of 1, 2, 4, 8 and 16 bits, and grey of any depth from 1 to 16 bits";

// What libtiff said since the last Clear: its first error, and whether
// libjpeg (inside libtiff) warned of damaged data, which libtiff lets pass
// as grey rows.
struct TTiffMessages {
    char Error[512] = {};
    bool DamagedJpeg = false;
    void Clear()
    {
        Error[0] = '\0';
        DamagedJpeg = false;
    }
};

int RecordError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* messages = static_cast<TTiffMessages*>(user);
    if (messages->Error[0] != '\0')
        return 1;
    char text[400];
    std::vsnprintf(text, sizeof text, format, args);
    std::snprintf(messages->Error, sizeof messages->Error, "%s%s%s", module ? module : "", module ? ": " : "",
                  text);
    return 1;
}

int RecordWarning(TIFF* tif, void* user, const char* module, const char* format, va_list args)
{
    if (module && std::strcmp(module, "JPEGLib") == 0) {
        RecordError(tif, user, module, format, args);
        static_cast<TTiffMessages*>(user)->DamagedJpeg = true;
    }
    return 1;
}

// libtiff's text without the file's name, which it often puts in as
// "<path>: " and our message already gives.
std::string LibtiffText(const char* text, const std::string& path)
{
    std::string tidy = text;
    const std::string named = path + ": ";
    for (std::size_t at; (at = tidy.find(named)) != std::string::npos;)
        tidy.erase(at, named.size());
    return tidy;
}

// Nothing of libtiff's may reach stderr, not even before a file has a
// handler of its own.
void SilenceLibtiff()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TTiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPointer = std::unique_ptr<TIFF, TTiffCloser>;

struct TOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

const char* SampleFormatName(uint16_t format)
{
    switch (format) {
    case SAMPLEFORMAT_INT: return "signed integer";
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating-point";
    default: return "unknown";
    }
}

std::string PhotometricName(uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MASK: return "a transparency mask";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "CIE L*a*b* colours";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "LogLuv colours";
    case PHOTOMETRIC_CFA: return "raw camera data (CFA)";
    default: return "colours of photometric interpretation " + std::to_string(photometric);
    }
}

// How the picture is stored, read from its first directory.
struct TTiffLayout {
    TSampleLayout Samples;      // as the converter takes them
    int StoredBits = 8;         // bits a sample as stored
    // Grey of a depth the converter does not take (3, 5, 6, 7, 9 ... 15
    // bits): unpacked to 8 bits by the rule of pixel_convert.h first.
    bool UnpackGrey = false;
    int Planes = 1;             // 1: samples interleaved; else one plane per sample
    bool Tiled = false;
    uint32_t ChunkWidth = 0;    // tile width, or the picture's for strips
    uint32_t ChunkRows = 0;     // tile length or rows per strip
};

class TTiffReader final : public TPictureReaderBase {
public:
    TTiffReader(const std::string& path, std::unique_ptr<TTiffMessages> messages, TTiffPointer tif,
                const TTiffLayout& layout, int width, int height)
        : TPictureReaderBase(kTiff, path, width, height), FMessages(std::move(messages)), FTif(std::move(tif)),
          FLayout(layout), FConverter(layout.Samples, width)
    {
        if (Chunked())
            CheckChunks();
        else if (TIFFScanlineSize64(FTif.get()) != StoredRowBytes())
            ThrowInvalidPicture(kTiff, path, "libtiff gives rows of " +
                                                 std::to_string(TIFFScanlineSize64(FTif.get())) + " bytes, not " +
                                                 std::to_string(StoredRowBytes()));
        CountEmptyChunks();
    }

    // Tiles or strips that hold nothing: offset and byte count 0, as GDAL
    // writes the empty tiles of a sparse file. They are read as black.
    uint64_t EmptyChunks() const { return FEmptyChunks; }

    bool HoldsWholePicture() const override { return false; }

    // A stored row and libtiff's copy of a strip's or tile's compressed
    // bytes (at most the file); tiles and separate planes also a decoded
    // chunk and a band of chunks across the picture, per plane.
    TReaderMemory Memory(uint64_t fileBytes) const
    {
        TReaderMemory m;
        m.Width = Width();
        m.Height = Height();
        const uint64_t chunk = FLayout.Tiled ? TIFFTileSize64(FTif.get()) : TIFFStripSize64(FTif.get());
        m.Bytes = StoredRowBytes() + FConverter.InputRowBytes() + std::min(chunk, fileBytes) + (uint64_t{64} << 10);
        if (Chunked()) {
            uint64_t bands = 0;
            if (__builtin_mul_overflow(static_cast<uint64_t>(FBandBytes), static_cast<uint64_t>(FLayout.Planes),
                                       &bands))
                bands = UINT64_MAX;
            m.Bytes = bands > UINT64_MAX - m.Bytes - FChunkBytes ? UINT64_MAX : m.Bytes + FChunkBytes + bands;
            const uint32_t rows = std::min<uint32_t>(FLayout.ChunkRows, static_cast<uint32_t>(Height()));
            if (rows > 1024)
                m.Why = std::string("a TIFF is read a row of its ") + (FLayout.Tiled ? "tiles" : "strips") +
                        " at a time, and its " + (FLayout.Tiled ? "tiles are " : "strips are ") +
                        std::to_string(rows) + " rows high";
            if (rows > 1024)
                m.Remedy = std::string("Saved with ") + (FLayout.Tiled ? "tiles" : "strips") +
                           " of a few hundred rows it needs far less";
        }
        return m;
    }

protected:
    void Decode(uint8_t* out, std::size_t stride, int first, int count) override
    {
        if (FRow.empty())
            Allocate();
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            uint8_t* row = out + stride * static_cast<std::size_t>(i);
            if (!Chunked() && EmptyChunk(TIFFComputeStrip(FTif.get(), static_cast<uint32_t>(y), 0))) {
                std::memset(row, 0, 3 * static_cast<std::size_t>(Width()));
                continue;
            }
            const uint8_t* stored = Chunked() ? ChunkRow(y) : Scanline(y);
            if (FLayout.UnpackGrey) {
                UnpackGrey(stored, FUnpacked.data());
                stored = FUnpacked.data();
            }
            FConverter.Convert(stored, row);
            if (Chunked())
                for (const auto& [left, width] : FEmptySpans)
                    std::memset(row + 3 * static_cast<std::size_t>(left), 0, 3 * static_cast<std::size_t>(width));
        }
    }

private:
    // Strips of interleaved samples are read as scanlines, the rest by chunk.
    bool Chunked() const { return FLayout.Tiled || FLayout.Planes > 1; }

    std::size_t StoredRowBytes() const
    {
        if (!FLayout.UnpackGrey)
            return FConverter.InputRowBytes();
        return PackedBytes(kTiff, Path(), static_cast<uint64_t>(Width()), 1, FLayout.StoredBits);
    }

    bool EmptyChunk(uint32_t chunk) const
    {
        return FEmptyChunks > 0 && chunk < FChunkCount && TIFFGetStrileOffset(FTif.get(), chunk) == 0 &&
               TIFFGetStrileByteCount(FTif.get(), chunk) == 0;
    }

    void CountEmptyChunks()
    {
        const uint32_t chunks = FLayout.Tiled ? TIFFNumberOfTiles(FTif.get()) : TIFFNumberOfStrips(FTif.get());
        // Each tile or strip has an offset and a byte count in the file, 2
        // bytes each at the least: a header that claims more than the file can
        // list is broken, and is not walked through.
        struct stat st {};
        if (::fstat(TIFFFileno(FTif.get()), &st) == 0 && uint64_t{4} * chunks > static_cast<uint64_t>(st.st_size))
            ThrowInvalidPicture(kTiff, Path(),
                                "it claims " + std::to_string(chunks) + (FLayout.Tiled ? " tiles" : " strips") +
                                    ", more than its " + std::to_string(st.st_size) + " bytes can list");
        FChunkCount = chunks;
        for (uint32_t c = 0; c < chunks; ++c)
            if (TIFFGetStrileOffset(FTif.get(), c) == 0 && TIFFGetStrileByteCount(FTif.get(), c) == 0)
                ++FEmptyChunks;
    }

    // n-bit samples packed from the most significant bit, each row starting
    // on a byte, to 8 bits: round(v * 255 / (2^n - 1)), which never falls
    // half way, so the nearest value is the only one.
    void UnpackGrey(const uint8_t* in, uint8_t* out) const
    {
        const int bits = FLayout.StoredBits;
        const uint32_t max = (uint32_t{1} << bits) - 1;
        uint32_t held = 0;
        int count = 0;
        for (int x = 0; x < Width(); ++x) {
            while (count < bits) {
                held = (held << 8) | *in++;
                count += 8;
            }
            count -= bits;
            const uint32_t v = (held >> count) & max;
            held &= (uint32_t{1} << count) - 1;
            out[x] = static_cast<uint8_t>((v * 510 + max) / (2 * max));
        }
    }

    std::string Failure() const
    {
        // libtiff's words when its allocation fails.
        if (std::strstr(FMessages->Error, "Out of memory") || std::strstr(FMessages->Error, "No space for"))
            throw std::bad_alloc();
        return FMessages->Error[0] != '\0' ? LibtiffText(FMessages->Error, Path()) : "libtiff could not decode it";
    }

    const uint8_t* Scanline(int y)
    {
        FMessages->Clear();
        if (TIFFReadScanline(FTif.get(), FRow.data(), static_cast<uint32_t>(y), 0) < 0 || FMessages->DamagedJpeg)
            FailAt(y, Failure());
        return FRow.data();
    }

    // Sizes are checked at opening; buffers are made at the first read.
    void CheckChunks()
    {
        TIFF* tif = FTif.get();
        const int samplesPerPlane = FLayout.Planes > 1 ? 1 : FLayout.Samples.SamplesPerPixel;
        const uint64_t chunkBytes = FLayout.Tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
        const std::string what = FLayout.Tiled ? "tiles" : "strips";
        if (chunkBytes == 0 || chunkBytes > kMaxChunkBytes)
            ThrowUnsupportedPicture(kTiff, Path(),
                                    "has " + what + " of " + std::to_string(chunkBytes) + " bytes, over the " +
                                        std::to_string(kMaxChunkBytes >> 20) + " MiB read at once");
        FChunkRowBytes = FLayout.Tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
        FPlaneRowBytes = PackedBytes(kTiff, Path(), static_cast<uint64_t>(Width()), samplesPerPlane,
                                     FLayout.StoredBits);
        const uint32_t chunkPixels = FLayout.Tiled ? FLayout.ChunkWidth : static_cast<uint32_t>(Width());
        if (FChunkRowBytes != PackedBytes(kTiff, Path(), chunkPixels, samplesPerPlane, FLayout.StoredBits) ||
            FChunkRowBytes * std::min<uint64_t>(FLayout.ChunkRows, static_cast<uint64_t>(Height())) > chunkBytes)
            ThrowInvalidPicture(kTiff, Path(), "libtiff gives " + what + " of an unexpected size");
        if (FLayout.Tiled && (static_cast<uint64_t>(FLayout.ChunkWidth) * samplesPerPlane * FLayout.StoredBits) % 8)
            ThrowUnsupportedPicture(kTiff, Path(),
                                    "has tiles " + std::to_string(FLayout.ChunkWidth) +
                                        " pixels wide, whose rows end inside a byte");
        FChunkBytes = static_cast<std::size_t>(chunkBytes);
        const uint64_t bandRows = std::min<uint64_t>(FLayout.ChunkRows, static_cast<uint64_t>(Height()));
        FBandBytes = CheckedProduct(kTiff, Path(), FPlaneRowBytes, bandRows, "a row of " + what);
    }

    void Allocate()
    {
        FRow.resize(std::max(StoredRowBytes(), FConverter.InputRowBytes()));
        if (FLayout.UnpackGrey)
            FUnpacked.resize(FConverter.InputRowBytes());
        if (!Chunked())
            return;
        FChunk.resize(FChunkBytes);
        // One plane at a time: a band may be most of the memory there is.
        FBands.resize(static_cast<std::size_t>(FLayout.Planes));
        for (std::vector<uint8_t>& plane : FBands)
            plane.resize(FBandBytes);
    }

    // Row y of the picture, from the band of chunks that holds it.
    const uint8_t* ChunkRow(int y)
    {
        const uint32_t band = static_cast<uint32_t>(y) / FLayout.ChunkRows;
        if (band != FBand)
            LoadBand(band, y);
        const std::size_t inBand = static_cast<std::size_t>(static_cast<uint32_t>(y) - band * FLayout.ChunkRows);
        if (FLayout.Planes == 1)
            return FBands[0].data() + FPlaneRowBytes * inBand;
        // Interleave the planes' samples (8 or 16 bits each) into one row.
        const std::size_t bytes = static_cast<std::size_t>(FLayout.Samples.Bits / 8);
        const std::size_t planes = FBands.size();
        for (std::size_t p = 0; p < planes; ++p) {
            const uint8_t* in = FBands[p].data() + FPlaneRowBytes * inBand;
            uint8_t* out = FRow.data() + p * bytes;
            for (int x = 0; x < Width(); ++x, in += bytes, out += planes * bytes)
                std::memcpy(out, in, bytes);
        }
        return FRow.data();
    }

    void LoadBand(uint32_t band, int y)
    {
        TIFF* tif = FTif.get();
        const uint32_t top = band * FLayout.ChunkRows;
        const uint32_t rows = std::min<uint32_t>(FLayout.ChunkRows, static_cast<uint32_t>(Height()) - top);
        FBand = UINT32_MAX;  // nothing valid while loading
        FEmptySpans.clear();
        for (int p = 0; p < FLayout.Planes; ++p) {
            const uint16_t sample = static_cast<uint16_t>(p);
            for (uint32_t left = 0; left < static_cast<uint32_t>(Width()); left += FLayout.ChunkWidth) {
                const uint32_t chunk = FLayout.Tiled ? TIFFComputeTile(tif, left, top, 0, sample)
                                                     : TIFFComputeStrip(tif, top, sample);
                if (EmptyChunk(chunk)) {
                    const uint32_t width = std::min(FLayout.ChunkWidth, static_cast<uint32_t>(Width()) - left);
                    if (std::find(FEmptySpans.begin(), FEmptySpans.end(), std::pair{left, width}) ==
                        FEmptySpans.end())
                        FEmptySpans.emplace_back(left, width);
                    continue;
                }
                FMessages->Clear();
                const tmsize_t size = static_cast<tmsize_t>(FChunk.size());
                const tmsize_t got = FLayout.Tiled ? TIFFReadEncodedTile(tif, chunk, FChunk.data(), size)
                                                   : TIFFReadEncodedStrip(tif, chunk, FChunk.data(), size);
                if (got < 0 || FMessages->DamagedJpeg)
                    FailAt(y, Failure());
                if (static_cast<uint64_t>(got) < FChunkRowBytes * rows)
                    FailAt(y, "libtiff decoded " + std::to_string(got) + " bytes of " +
                                  (FLayout.Tiled ? "tile " : "strip ") + std::to_string(chunk) + ", fewer than its " +
                                  std::to_string(rows) + " rows");
                const std::size_t offset = static_cast<std::size_t>(
                    static_cast<uint64_t>(left) * (FLayout.Planes > 1 ? 1 : FLayout.Samples.SamplesPerPixel) *
                    FLayout.StoredBits / 8);  // whole bytes, checked at opening
                const std::size_t bytes = std::min(FPlaneRowBytes - offset, FChunkRowBytes);
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(FBands[static_cast<std::size_t>(p)].data() + FPlaneRowBytes * r + offset,
                                FChunk.data() + FChunkRowBytes * r, bytes);
            }
        }
        FBand = band;
    }

    std::unique_ptr<TTiffMessages> FMessages;  // outlives the TIFF, which reports into it
    TTiffPointer FTif;
    TTiffLayout FLayout;
    TPixelConverter FConverter;
    std::vector<uint8_t> FRow;  // one stored row with samples interleaved
    // Chunked reading:
    std::size_t FChunkRowBytes = 0;  // a row of one tile or strip, one plane
    std::size_t FPlaneRowBytes = 0;  // a row of the picture, one plane
    std::size_t FChunkBytes = 0;
    std::size_t FBandBytes = 0;      // one plane's rows of a band of chunks
    std::vector<uint8_t> FChunk;     // one decoded tile or strip
    std::vector<std::vector<uint8_t>> FBands;  // per plane: the rows of the current band of chunks
    uint32_t FBand = UINT32_MAX;
    // The current band's empty chunks: left column and width, black in every row.
    std::vector<std::pair<uint32_t, uint32_t>> FEmptySpans;
    uint64_t FEmptyChunks = 0;
    uint32_t FChunkCount = 0;
    std::vector<uint8_t> FUnpacked;  // UnpackGrey's row
};

template <typename T>
T Field(TIFF* tif, uint32_t tag, T fallback)
{
    T value = fallback;
    if (!TIFFGetFieldDefaulted(tif, tag, &value))
        return fallback;
    return value;
}

TTiffLayout ReadLayout(TIFF* tif, const std::string& path, uint32_t width)
{
    TTiffLayout layout;
    TSampleLayout& s = layout.Samples;
    const uint16_t bits = Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const uint16_t spp = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t sampleFormat = Field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const uint16_t planar = Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint16_t compression = Field<uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        ThrowInvalidPicture(kTiff, path, "it does not say how its samples make colours (no Photometric tag)");

    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        ThrowUnsupportedPicture(kTiff, path,
                                "has " + std::to_string(bits) + "-bit " + SampleFormatName(sampleFormat) + " samples",
                                kReadableSamples);
    if (bits < 1 || bits > 16)
        ThrowUnsupportedPicture(kTiff, path, "has " + std::to_string(bits) + "-bit samples", kReadableSamples);
    // Old-style JPEG (TIFF 6.0's, dropped by its 1995 technical note) is
    // often told wrongly by libtiff's own guesses: not read at all.
    if (compression == COMPRESSION_OJPEG)
        ThrowUnsupportedPicture(kTiff, path, "is compressed by old-style JPEG (6), which is not supported",
                                "resave it with JPEG (7), Deflate or LZW compression");
    if (!TIFFIsCODECConfigured(compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        ThrowUnsupportedPicture(kTiff, path,
                                std::string("is compressed by ") + (codec ? codec->name : "an unknown method") +
                                    " (" + std::to_string(compression) + "), which this libtiff does not decode");
    }

    int colours = 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        s.Kind = TColorKind::Grey;
        s.MinIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        s.Kind = TColorKind::Rgb;
        colours = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG)
            ThrowUnsupportedPicture(kTiff, path, "stores YCbCr colours without JPEG compression");
        // libjpeg converts to RGB, with its default upsampling.
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            ThrowInvalidPicture(kTiff, path, "libtiff cannot convert its YCbCr colours");
        s.Kind = TColorKind::Rgb;
        colours = 3;
        break;
    case PHOTOMETRIC_PALETTE: {
        if (bits > 8)
            ThrowUnsupportedPicture(kTiff, path, "has a palette of " + std::to_string(bits) + "-bit indices");
        s.Kind = TColorKind::Palette;
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
            ThrowInvalidPicture(kTiff, path, "it has palette colours but no colour map");
        const std::size_t entries = std::size_t{1} << bits;
        // Some old writers store 8-bit values in the 16-bit map; like
        // libtiff's own tools, a map with every entry below 256 is read so.
        bool eightBit = true;
        for (std::size_t i = 0; i < entries; ++i)
            eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
        // Otherwise each entry is read by its high byte, as libtiff's tools
        // do: exact whether the writer scaled 8-bit colours by 257 (the
        // standard's 65535 for full) or by 256.
        const int shift = eightBit ? 0 : 8;
        for (std::size_t i = 0; i < entries; ++i)
            s.Palette.push_back({static_cast<uint16_t>(red[i] >> shift), static_cast<uint16_t>(green[i] >> shift),
                                 static_cast<uint16_t>(blue[i] >> shift), 255});
        s.PaletteMax = 255;
        break;
    }
    case PHOTOMETRIC_SEPARATED: {
        const uint16_t inkSet = Field<uint16_t>(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (inkSet != INKSET_CMYK || spp < 4)
            ThrowUnsupportedPicture(kTiff, path, "has " + std::to_string(spp) + " inks other than CMYK");
        s.Kind = TColorKind::Cmyk;
        s.InkCmyk = true;
        colours = 4;
        break;
    }
    default:
        ThrowUnsupportedPicture(kTiff, path, "has " + PhotometricName(photometric));
    }
    if (spp < colours)
        ThrowInvalidPicture(kTiff, path,
                            "it has " + std::to_string(spp) + " samples a pixel, too few for its colours");
    if (bits < 8 && spp != 1)
        ThrowUnsupportedPicture(kTiff, path,
                                "packs " + std::to_string(spp) + " samples of " + std::to_string(bits) +
                                    " bits a pixel");
    const bool usual = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    if (!usual && (s.Kind != TColorKind::Grey || spp != 1))
        ThrowUnsupportedPicture(kTiff, path, "has " + std::to_string(bits) + "-bit samples", kReadableSamples);
    layout.StoredBits = bits;
    layout.UnpackGrey = !usual;
    s.Bits = usual ? bits : 8;
    s.SamplesPerPixel = photometric == PHOTOMETRIC_YCBCR ? 3 : spp;

    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 &&
        spp > colours && (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
        if (s.Kind == TColorKind::Cmyk)
            ThrowUnsupportedPicture(kTiff, path, "has CMYK colours with alpha");
        s.HasAlpha = true;
        s.Premultiplied = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }

    layout.Planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    if (layout.Planes > 1 && photometric == PHOTOMETRIC_YCBCR)
        ThrowUnsupportedPicture(kTiff, path, "stores YCbCr colours in separate planes");
    layout.Tiled = TIFFIsTiled(tif) != 0;
    if (layout.Tiled) {
        layout.ChunkWidth = Field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
        layout.ChunkRows = Field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
    } else {
        layout.ChunkWidth = width;
        layout.ChunkRows = Field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, UINT32_MAX);
    }
    if ((layout.Tiled && layout.ChunkWidth == 0) || layout.ChunkRows == 0)
        ThrowInvalidPicture(kTiff, path, "its tiles or strips have no size");
    return layout;
}

}  // namespace

// A TIFF is never decoded whole at opening, so the stop is not asked here.
std::unique_ptr<TPictureReader> OpenTiffReader(const std::string& path, const TReaderOptions& options)
{
    SilenceLibtiff();
    const int fd = OpenRegularFile(path).Release();
    auto messages = std::make_unique<TTiffMessages>();
    TIFF* opened = nullptr;
    {
        std::unique_ptr<TIFFOpenOptions, TOptionsFree> tiffOptions(TIFFOpenOptionsAlloc());
        if (tiffOptions) {
            TIFFOpenOptionsSetErrorHandlerExtR(tiffOptions.get(), RecordError, messages.get());
            TIFFOpenOptionsSetWarningHandlerExtR(tiffOptions.get(), RecordWarning, messages.get());
            // "m": read with read(), not a mapping: a file cut short under a
            // mapping kills the process with SIGBUS.
            opened = TIFFFdOpenExt(fd, path.c_str(), "rm", tiffOptions.get());
        }
    }
    if (!opened) {
        ::close(fd);  // libtiff closes it only once opened
        ThrowInvalidPicture(kTiff, path,
                            messages->Error[0] != '\0' ? LibtiffText(messages->Error, path) : "libtiff cannot open it");
    }
    TTiffPointer tif(opened);
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        ThrowInvalidPicture(kTiff, path, "it does not give its size");
    CheckPictureSides(kTiff, path, width, height);
    const TTiffLayout layout = ReadLayout(tif.get(), path, width);
    struct stat status {};
    const uint64_t fileBytes = fstat(TIFFFileno(tif.get()), &status) == 0 && S_ISREG(status.st_mode)
                                   ? static_cast<uint64_t>(status.st_size)
                                   : UINT64_MAX;
    auto reader = std::make_unique<TTiffReader>(path, std::move(messages), std::move(tif), layout,
                                                static_cast<int>(width), static_cast<int>(height));
    if (options.Gate)
        options.Gate(reader->Memory(fileBytes));
    if (options.Note && reader->EmptyChunks() > 0)
        options.Note(PictureTitle(kTiff, path) + " has " + std::to_string(reader->EmptyChunks()) + " empty " +
                     (layout.Tiled ? "tiles" : "strips") +
                     " (no data stored, as in a sparse GeoTIFF); they were read as black");
    return reader;
}
