#include "points/pointlist.h"

#include <fcntl.h>

#include <cstdint>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace {

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int StrToInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        NotAnInteger(text);

    // Decimal values must fit the signed range; hexadecimal ones are 32-bit
    // patterns, so $FFFFFFFF is -1.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            NotAnInteger(text);
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (value > limit)
            NotAnInteger(text);
    }
    const uint32_t bits = static_cast<uint32_t>(negative ? (0 - value) : value);
    return static_cast<int32_t>(bits);
}

void ParsePoint(const std::string& line, std::string& title, int& x, int& y)
{
    title = "<ERROR>";
    x = -1;
    y = -1;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    title = line.substr(0, colon);
    const std::size_t comma = line.find(',', colon + 1);
    if (comma == std::string::npos)
        return;
    const int px = StrToInt(line.substr(colon + 1, comma - colon - 1));
    const int py = StrToInt(line.substr(comma + 1));
    x = px;
    y = py;
}

std::string FormatPoint(const std::string& title, int x, int y)
{
    return title + ":" + std::to_string(x) + "," + std::to_string(y);
}

std::vector<std::string> ListLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string AppendListLine(const std::string& text, const std::string& line)
{
    std::string out = text;
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out + line + '\n';
}

std::string ListTextToFileBytes(const std::string& text, const std::string& codepage, const std::string& what)
{
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return ToCodePage(crlf, codepage, what);
}

std::string FileBytesToListText(const std::string& bytes, const std::string& codepage)
{
    const std::string crlf = NormalizeLineBreaks(FromCodePage(bytes, codepage));
    std::string text;
    text.reserve(crlf.size());
    for (const char c : crlf) {
        if (c != '\r')
            text += c;
    }
    return text;
}

std::string ReadListFileBytes(const std::string& path)
{
    const TFileHandle file(path, O_RDONLY, "Cannot open file");
    // One byte more than allowed tells a file at the limit from a larger one,
    // without reading an endless one to its end.
    std::string bytes(kPointListMaxBytes + 1, '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    if (bytes.size() > kPointListMaxBytes)
        throw EStreamError("The list file \"" + path + "\" is larger than " + std::to_string(kPointListMaxBytes) +
                           " bytes, more than any list of places");
    return bytes;
}

std::string LoadListFile(const std::string& path, const std::string& codepage)
{
    return FileBytesToListText(ReadListFileBytes(path), codepage);
}

void SaveListFile(const std::string& path, const std::string& text, const std::string& codepage,
                  const std::string& what)
{
    const std::string bytes = ListTextToFileBytes(text, codepage, what);
    WriteWholeFile(path, bytes.data(), bytes.size());
}
