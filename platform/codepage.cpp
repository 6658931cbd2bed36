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

// The UTF-8 character at `at`, with its code point, for messages.
std::string DescribeCharacter(const std::string& s, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + len > s.size())
        len = s.size() - at;
    unsigned cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", cp);
    return "\"" + s.substr(at, len) + "\" (" + code + ")";
}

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

}  // namespace

void CheckCodePage(const std::string& codepage)
{
    const TIconv decode("UTF-8", codepage);
    const TIconv encode(codepage, "UTF-8");
    const auto refuse = [&](const std::string& why) {
        throw ESettingError("Code page " + codepage + " cannot be used: " + why);
    };
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::string out;
    if (!ConvertWhole(encode, ascii, out) || out != ascii || !ConvertWhole(decode, ascii, out) || out != ascii)
        refuse("it does not keep ASCII text as it is");
    for (int c = 0x80; c < 0x100; ++c) {
        // A byte that is the start of a longer character shows as incomplete
        // input; one the code page leaves undefined is merely invalid.
        std::string in(1, static_cast<char>(c));
        char* src = in.data();
        std::size_t srcLeft = 1;
        char buffer[16];
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        iconv(decode.Get(), nullptr, nullptr, nullptr, nullptr);
        if (iconv(decode.Get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) && errno == EINVAL)
            refuse("it takes more than one byte for some characters");
    }
}
