/*
 * Converts place lists between a file's bytes and UTF-8 text with '\n' breaks, and parses and
 * formats their "title:X,Y" lines. Loading limits the size, settles the encoding and then unifies
 * the breaks; saving converts everything in memory before the file is written. Line parsing rests
 * on StrToInt, whose EConvertError passes through ParsePoint and becomes a plain false in
 * ReadPlace.
 */
#include "points/pointlist.h"

#include <fcntl.h>

#include <cstdint>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/streams.h"

namespace {

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

// Gives -1 for a character that is no hexadecimal digit, which StrToInt turns into its error.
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

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
// and at least one byte past ASCII: ASCII alone reads the same either way.
bool IsNonAsciiUtf8(const std::string& s)
{
    bool nonAscii = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t len = 0;
        // Narrowed below for four lead bytes: E0 and F0 could otherwise start overlong forms, ED
        // surrogates, and F4 values past U+10FFFF. ED A0 80, which would be U+D800, fails because
        // A0 is above 9F.
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        // Lead bytes 80 to C1 match no branch and are refused: they are stray continuation bytes
        // or the start of an overlong two-byte form.
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        // A sequence cut off by the end of the text makes the whole text invalid.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF))
                return false;
        }
        i += len;
    }
    return nonAscii;
}

// The file's text as UTF-8. What editors on Linux write is UTF-8: a file that
// is valid UTF-8 beyond ASCII, or starts with a byte-order mark, is taken as
// such; anything else is the code page's bytes, as lists were always written.
std::string ListFileTextAsUtf8(const std::string& bytes, const std::string& codepage)
{
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    // Tested before the validity check, so a marked file is read as UTF-8 even when it is pure
    // ASCII or malformed, and never falls back to the code page.
    if (bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        return FromCodePage(bytes.substr(kByteOrderMark.size()), "UTF-8");  // bad sequences become U+FFFD
    if (IsNonAsciiUtf8(bytes))
        return bytes;
    return FromCodePage(bytes, codepage);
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
    // The prefix comes after the sign, so "-$10" is -16. A lone "0" has no next character to test
    // and stays decimal.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches an empty text, blanks alone, and a sign or prefix with no digits after it.
    if (i == text.size())
        NotAnInteger(text);

    // Decimal values must fit the signed range; hexadecimal ones are 32-bit
    // patterns, so $FFFFFFFF is -1.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    // 64 bits wide, and checked against the limit after each digit, so the next multiplication by
    // 16 cannot overflow.
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            NotAnInteger(text);
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (value > limit)
            NotAnInteger(text);
    }
    // Negated in unsigned arithmetic, then cut to 32 bits, so the lowest value needs no special
    // case: "-2147483648" gives the pattern 80000000. Likewise "-$FFFFFFFF" gives 1.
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
    // The first comma after the colon splits X from Y, so a title may hold commas. In "a:1,2,3"
    // the Y text is "2,3", which StrToInt refuses.
    const std::size_t comma = line.find(',', colon + 1);
    if (comma == std::string::npos)
        return;
    const int px = StrToInt(line.substr(colon + 1, comma - colon - 1));
    const int py = StrToInt(line.substr(comma + 1));
    x = px;
    y = py;
}

bool ReadPlace(const std::string& line, std::string& title, int& x, int& y)
{
    const std::size_t colon = line.find(':');
    // Checked here because ParsePoint does not throw for a missing separator; it returns
    // placeholder values that would pass for a place.
    if (colon == std::string::npos || line.find(',', colon + 1) == std::string::npos)
        return false;
    std::string t;
    int px = -1, py = -1;
    try {
        ParsePoint(line, t, px, py);
    } catch (const EConvertError&) {
        return false;
    }
    title = std::move(t);
    x = px;
    y = py;
    return true;
}

// ReadPlace gets the same title and numbers back as long as the title holds no ":", which
// PointTitleFault checks.
std::string FormatPoint(const std::string& title, int x, int y)
{
    return title + ":" + std::to_string(x) + "," + std::to_string(y);
}

std::vector<std::string> ListLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After a final break `start` equals the size and the loop ends, so "a\n\nb\n" gives "a", ""
    // and "b".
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
    // An empty text gets no break first, so the new line does not follow a blank one.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out + line + '\n';
}

std::string ListTextToFileBytes(const std::string& text, const std::string& codepage, const std::string& what)
{
    std::string crlf;
    // Room for one added CR per 16 bytes, only an estimate; shorter lines make the string grow.
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    try {
        return ToCodePage(crlf, codepage, what);
    } catch (const ESettingError&) {
        // Converted again line by line, only to name the line that fails.
        const std::vector<std::string> lines = ListLines(text);
        for (std::size_t i = 0; i < lines.size(); ++i)
            ToCodePage(lines[i], codepage, what + ", line " + std::to_string(i + 1) + ",");
        // Reached only when every line converts by itself; the error for the whole text then
        // stands.
        throw;
    }
}

std::string FileBytesToListText(const std::string& bytes, const std::string& codepage)
{
    // The breaks are normalized before the CRs are dropped: dropping a lone CR straight from the
    // file's text would join two lines.
    const std::string crlf = NormalizeLineBreaks(ListFileTextAsUtf8(bytes, codepage));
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
    return ReadListFileBytes(TFileHandle(path, O_RDONLY, "Cannot open file"));
}

std::string ReadListFileBytes(const TFileHandle& file)
{
    // One byte more than allowed tells a file at the limit from a larger one,
    // without reading an endless one to its end.
    std::string bytes(kPointListMaxBytes + 1, '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    // A file of exactly 1048576 bytes passes; one byte more fills the buffer and is refused.
    if (bytes.size() > kPointListMaxBytes)
        throw EStreamError("The list file \"" + file.Path() + "\" is larger than " + std::to_string(kPointListMaxBytes) +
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
    WriteOutputFile(path, bytes.data(), bytes.size());
}

std::string PointTitleFault(const std::string& title, const std::string& codepage)
{
    if (title.find(':') != std::string::npos)
        return "A title cannot hold \":\", which separates the title from X and Y in the list";
    // A CR counts too, since reading the list back would end the line there.
    if (title.find_first_of("\r\n") != std::string::npos)
        return "A title cannot hold a line break";
    // A trial conversion whose result is dropped; the message of its error becomes the answer.
    try {
        ToCodePage(title, codepage, "title");
    } catch (const ESettingError& e) {
        return e.what();
    }
    return {};
}
