#pragma once
// The glue between the PNG writer and zlib's deflate compressor.
#include <cstddef>
#include <cstdint>

#include <zlib.h>

// Owns one zlib deflate stream. The stream is kept between images and reset,
// since setting up a level-9 compressor (about 270 KB of tables) for every
// tile of a large map costs more than resetting one.
class TZDeflater {
public:
    TZDeflater();
    ~TZDeflater();
    TZDeflater(const TZDeflater&) = delete;
    TZDeflater& operator=(const TZDeflater&) = delete;

    // Starts a new zlib stream at `level` with zlib's defaults for the rest
    // (15-bit window, memory level 8, default strategy). A stream already open
    // at the same level is reset, which gives the same bytes as a new one; at
    // another level it is replaced. Throws Exception naming zlib's message.
    void Begin(int level);

    // The bytes to compress next; they must stay valid until consumed.
    void SetInput(const uint8_t* data, std::size_t count);
    // The buffer that the next compressed bytes go to.
    void SetOutput(uint8_t* buffer, std::size_t count);
    std::size_t AvailIn() const { return FStream.avail_in; }
    std::size_t AvailOut() const { return FStream.avail_out; }

    // Runs deflate once with `flush` (Z_NO_FLUSH or Z_FINISH) and returns true
    // when the stream has ended. Throws Exception on any zlib failure, and when
    // the call consumed and produced nothing, so no caller can loop forever.
    bool Deflate(int flush);

private:
    [[noreturn]] void Fail(const char* call, int code) const;

    z_stream FStream;
    bool FOpen = false;
    int FLevel = 0;
};
