#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/error.h"

namespace {

class TIconv {
public:
    TIconv(const std::string& to, const std::string& from)
        : FHandle(iconv_open(to.c_str(), from.c_str()))
    {
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw ESettingError("Unknown code page \"" + (to == "UTF-8" ? from : to) + "\"");
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    iconv_t Get() const { return FHandle; }

private:
    iconv_t FHandle;
};

}  // namespace

std::string ToCodePage(const std::string& utf8, const std::string& codepage, const std::string& what)
{
    TIconv cd(codepage, "UTF-8");
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd.Get(), &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        const std::size_t at = utf8.size() - inLeft;
        if (errno == EILSEQ && at < utf8.size())
            throw ESettingError("The " + what + " holds the character " + DescribeCharacter(utf8, at) +
                                ", which code page " + codepage + " cannot represent");
        throw ESettingError("The " + what + " is not valid UTF-8 text");
    }
    if (iconv(cd.Get(), nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1))
        throw ESettingError("The " + what + " cannot be converted to code page " + codepage);
    out.resize(out.size() - outLeft);
    return out;
}

std::string FromCodePage(const std::string& bytes, const std::string& codepage)
{
    TIconv cd("UTF-8", codepage);
    std::string out;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::vector<char> buffer(4096);
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t r = iconv(cd.Get(), &in, &inLeft, &o, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte the code page leaves undefined
            ++in;
            --inLeft;
        }
    }
    return out;
}

namespace {

// Converts all of `in` with a fresh state; false when the code page takes it
// for anything but whole characters, or when a character is undefined.
bool ConvertWhole(const TIconv& cd, const std::string& in, std::string& out)
{
    out.assign(in.size() * 8 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd.Get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd.Get(), nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1))
        return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// How many characters UTF-8 text holds.
std::size_t Characters(const std::string& utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Characters no single-byte code page holds; one that the code page does not
// decode to must then be refused when encoding, not replaced or dropped.
constexpr const char* kForeignCharacters[] = {"\xE4\xB8\x80" /* U+4E00 */, "\xEF\xBF\xBD" /* U+FFFD */,
                                              "\xF0\x9F\x97\xBA" /* U+1F5FA */};

}  // namespace

// Decided by what iconv does, not by the name: every byte decodes on its own
// to at most one character that encodes back to that byte, ASCII decodes and
// encodes as itself, and a character outside the code page is refused.
void CheckCodePage(const std::string& codepage)
{
    const TIconv decode("UTF-8", codepage);
    const TIconv encode(codepage, "UTF-8");
    const auto refuse = [&](const std::string& why) {
        throw ESettingError("Code page " + codepage + " cannot be used: " + why +
                            "; only code pages of one byte a character that keep ASCII as it is can be used");
    };
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::string out;
    if (!ConvertWhole(encode, ascii, out) || out != ascii || !ConvertWhole(decode, ascii, out) || out != ascii)
        refuse("it does not keep ASCII text as it is");
    std::string decoded;  // all the characters the code page holds
    for (int c = 0x80; c < 0x100; ++c) {
        const std::string byte(1, static_cast<char>(c));
        std::string one;
        if (!ConvertWhole(decode, byte, one)) {
            // A byte that is the start of a longer character shows as
            // incomplete input; one the code page leaves undefined is merely
            // invalid.
            if (errno == EINVAL)
                refuse("it takes more than one byte for some characters");
            continue;
        }
        std::string back;
        if (Characters(one) != 1 || !ConvertWhole(encode, one, back) || back != byte) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
            refuse(std::string("byte ") + hex + " does not stand for one character of its own");
        }
        decoded += one;
    }
    for (const char* foreign : kForeignCharacters) {
        if (decoded.find(foreign) != std::string::npos)
            continue;
        // A character the code page lacks must stop the conversion where it
        // stands, as ToCodePage relies on, not be replaced (//TRANSLIT) or
        // dropped (//IGNORE), nor written by some other means (the escape
        // sequences of a stateful encoding such as ISO-2022-JP).
        std::string in = std::string("a") + foreign + "b";
        char* src = in.data();
        std::size_t srcLeft = in.size();
        char buffer[64];
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        iconv(encode.Get(), nullptr, nullptr, nullptr, nullptr);
        const bool stopped = iconv(encode.Get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) &&
                             errno == EILSEQ && srcLeft == in.size() - 1;
        if (!stopped)
            refuse(sizeof buffer - dstLeft > 3 ? "it writes some characters as several bytes (a multi-byte or "
                                                 "stateful encoding)"
                                               : "it replaces or drops the characters it cannot hold");
        break;
    }
}
