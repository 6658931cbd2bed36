#pragma once
// Helpers shared by the tests: fixtures, temporary folders, independent
// decoders (libjpeg, libpng) and running the command-line program.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

std::string TestData(const std::string& relative);

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }  // ends with '/'
    std::string operator/(const std::string& name) const { return FPath + name; }

private:
    std::string FPath;
};

// A BMP file decoded whole, from memory (no path in the messages).
TBitmap LoadBmpFile(const std::string& path);

// A binary PPM (P6, maxval 255) as a 24-bit bitmap (B G R).
TBitmap LoadPpm(const std::string& path);
void SavePpm(const TBitmap& bitmap, const std::string& path);

// Decodes with the libraries themselves; pixels are R G B, rows top first.
// Return false when the data does not decode.
bool DecodeJpegWithLibjpeg(const std::vector<uint8_t>& data, int& width, int& height, std::vector<uint8_t>& rgb);
// libjpeg's own baseline JFIF of a bitmap (float DCT, libjpeg's tables at
// `quality`), with libjpeg's optimize_coding when asked.
std::vector<uint8_t> EncodeJpegWithLibjpeg(const TBitmap& bitmap, int quality, bool optimizeCoding);
bool DecodePngWithLibpng(const std::vector<uint8_t>& data, int& width, int& height, std::vector<uint8_t>& rgb);

// The markers of a JPEG file in order (0xD8 for SOI, 0xC0 for SOF0, 0xDA for
// SOS ...), walking each segment by its length and each scan's entropy-coded
// data to the next marker; stops at EOI or at bytes that are no JPEG.
std::vector<int> JpegMarkers(const std::vector<uint8_t>& jpeg);

// R G B bytes of a bitmap region, for comparing with decoded tiles.
std::vector<uint8_t> BitmapRgb(const TBitmap& bitmap);

// Peak signal-to-noise ratio in dB of two equal-sized R G B buffers.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFileText(const std::string& path);
bool PathExists(const std::string& path);

struct CommandResult {
    int ExitCode = -1;
    std::string Output;  // stdout and stderr together
};
// Runs a shell command line and captures its output.
CommandResult RunCommand(const std::string& commandLine);
// Runs tessellor-cli with the given (already quoted) arguments.
CommandResult RunCli(const std::string& arguments);
std::string Quote(const std::string& text);
