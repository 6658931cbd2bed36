#pragma once
// A picture decoded in order, top to bottom, a few rows at a time, so that a
// picture of any size passes through bounded memory: PNG rows, JPEG
// scanlines, TIFF strips or rows of tiles. Pixels come out as the tiles'
// 24-bit blue, green, red by the one conversion of pixel_convert.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/codepage.h"

#include "platform/error.h"

class TPictureReader {
public:
    virtual ~TPictureReader() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Decodes the next `count` rows (top to bottom, continuing where the last
    // call stopped) as 24-bit pixels blue, green, red, rows `stride` bytes
    // apart. Throws EInvalidGraphic naming the file and the first row that
    // could not be decoded (truncated or corrupt data); the reader then stays
    // failed and every later call throws the same. Asking for rows past the
    // bottom throws Exception.
    virtual void ReadRows(uint8_t* out, std::size_t stride, int count) = 0;
    // True when the format forced the whole picture to be decoded up front,
    // at opening: an interlaced PNG (held at its own packed depth, the size
    // of its uncompressed data) or a progressive or otherwise multi-scan JPEG
    // (held as libjpeg's DCT coefficients, 2 bytes each: 2 bytes a pixel for
    // grey, 3 for YCbCr 4:2:0, 6 for 4:4:4; libjpeg needs them all before it
    // gives the first row, so nothing held instead could take less).
    virtual bool HoldsWholePicture() const = 0;
};

// What a reader will hold while it reads, weighed from the header before it
// takes any of it: its buffers and its library's, and the whole picture
// when it must be held whole.
struct TReaderMemory {
    int Width = 0;
    int Height = 0;
    uint64_t Bytes = 0;
    // Why so much, when the picture is held whole or read in large pieces
    // ("an interlaced PNG is held whole"); else empty.
    std::string Why;
    std::string Remedy;  // what makes it take less ("save it without interlacing")
    // Read at any place from the run's workers (a map's tiles), not in order.
    bool AtRandom = false;
    // Held besides Bytes by each worker that reads (a tile being decoded).
    uint64_t WorkerBytes = 0;
};

// Given a reader's memory before it takes it: throws to refuse the picture,
// or returns the bytes the reader's library may take at most (libjpeg's
// max_memory_to_use), UINT64_MAX for no bound.
using TMemoryGate = std::function<uint64_t(const TReaderMemory&)>;

// Asked again and again while a picture is decoded whole at opening (at
// least every few hundred milliseconds): true gives up the decode with
// EPictureStopped. Empty: never asked.
using TStopQuery = std::function<bool()>;

// The decode at opening was given up because `stop` said so.
class EPictureStopped : public Exception {
public:
    using Exception::Exception;
};

// Told, at opening, what the user should know of a picture that is read all
// the same ("... has 12 empty tiles ..., read as black").
using TNoteSink = std::function<void(const std::string& note)>;

// What the caller of a reader has a say in; empty members are not asked.
struct TReaderOptions {
    TMemoryGate Gate;  // asked before anything that grows with the picture is decoded or allocated
    TStopQuery Stop;   // asked while a picture is decoded whole at opening
    std::string CodePage = kDefaultCodePage;  // of a written map read as the source: its descriptor and lists
    TNoteSink Note;
};

// Each opens the file and reads and checks its header (and, for a picture
// that must be held whole, decodes it), so that a bad file fails before any
// output is touched; buffers for rows come with the first ReadRows, so a
// caller can weigh Width() and Height() first. A file whose size cannot hold
// the picture its header claims is refused at once where the format bounds
// it (a PNG's deflated data). Every error names the file: EStreamError
// "Cannot open file "<path>". <reason>" when it cannot be opened, else
// EInvalidGraphic.
std::unique_ptr<TPictureReader> OpenPngReader(const std::string& path, const TReaderOptions& options = {});
std::unique_ptr<TPictureReader> OpenJpegReader(const std::string& path, const TReaderOptions& options = {});
std::unique_ptr<TPictureReader> OpenTiffReader(const std::string& path, const TReaderOptions& options = {});
// How the three are called through a pointer.
using TPictureOpener = std::unique_ptr<TPictureReader> (*)(const std::string& path, const TReaderOptions& options);
