#include "platform/codepage.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"

// Windows converts with its own tables (MultiByteToWideChar and
// WideCharToMultiByte); code pages keep the names the program has always
// taken, as iconv spells them.

namespace {

std::string Upper(const std::string& name)
{
    std::string up;
    for (char c : name)
        up += c == '_' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
}

bool Number(const std::string& text, UINT& value)
{
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = static_cast<UINT>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// The Windows code page of a name; throws "Unknown code page" otherwise.
UINT CodePageNumber(const std::string& name)
{
    const std::string up = Upper(name);
    UINT n = 0;
    struct Named {
        const char* Name;
        UINT Number;
    };
    static const Named named[] = {{"KOI8-R", 20866},     {"KOI8-U", 21866},    {"KOI8-RU", 21866},
                                  {"ASCII", 20127},      {"US-ASCII", 20127},  {"ANSI-X3.4-1968", 20127},
                                  {"LATIN1", 28591},     {"MAC", 10000},       {"MACINTOSH", 10000},
                                  {"MACCYRILLIC", 10007}, {"UTF-8", CP_UTF8},  {"UTF8", CP_UTF8}};
    for (const Named& n : named)
        if (up == n.Name)
            return n.Number;
    if ((up.rfind("WINDOWS-", 0) == 0 && Number(up.substr(8), n)) || (up.rfind("CP", 0) == 0 && Number(up.substr(2), n)) ||
        (up.rfind("IBM", 0) == 0 && Number(up.substr(3), n)))
        if (IsValidCodePage(n))
            return n;
    if (up.rfind("ISO-8859-", 0) == 0 && Number(up.substr(9), n) && n >= 1 && n <= 16 && IsValidCodePage(28590 + n))
        return 28590 + n;
    if (up.rfind("ISO8859-", 0) == 0 && Number(up.substr(8), n) && n >= 1 && n <= 16 && IsValidCodePage(28590 + n))
        return 28590 + n;
    throw ESettingError("Unknown code page \"" + name + "\"");
}

std::wstring Decode(UINT cp, const std::string& bytes, DWORD flags, bool& ok)
{
    ok = true;
    if (bytes.empty())
        return {};
    const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        ok = false;
        return {};
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

// Encodes UTF-16 text; false when a character is not in the code page (no
// best fit, no default character).
bool Encode(UINT cp, const std::wstring& text, std::string& out)
{
    out.clear();
    if (text.empty())
        return true;
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        &usedDefault);
    return !usedDefault;
}

// The length of the UTF-8 character that starts with `lead`.
std::size_t Utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::string ToCodePage(const std::string& utf8, const std::string& codepage, const std::string& what)
{
    const UINT cp = CodePageNumber(codepage);
    bool ok = false;
    const std::wstring wide = Decode(CP_UTF8, utf8, MB_ERR_INVALID_CHARS, ok);
    if (!ok)
        throw ESettingError("The " + what + " is not valid UTF-8 text");
    std::string out;
    if (Encode(cp, wide, out))
        return out;
    // Which character it is, for the message.
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t len = Utf8Length(static_cast<unsigned char>(utf8[at]));
        std::string one;
        if (!Encode(cp, Decode(CP_UTF8, utf8.substr(at, len), MB_ERR_INVALID_CHARS, ok), one))
            throw ESettingError("The " + what + " holds the character " + DescribeCharacter(utf8, at) +
                                ", which code page " + codepage + " cannot represent");
        at += len;
    }
    throw ESettingError("The " + what + " cannot be converted to code page " + codepage);
}

namespace {

// The length of the well-formed UTF-8 character at `at` (no overlong form, no
// surrogate, at most U+10FFFF); 0 when there is none.
std::size_t WellFormedAt(const std::string& s, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char lead = b(0);
    std::size_t len = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + len > s.size() || b(1) < low || b(1) > high)
        return 0;
    for (std::size_t i = 2; i < len; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return 0;
    return len;
}

}  // namespace

std::string FromCodePage(const std::string& bytes, const std::string& codepage)
{
    const UINT cp = CodePageNumber(codepage);
    if (cp == CP_UTF8) {  // a list's UTF-8 text: each byte of a bad sequence becomes U+FFFD
        std::string out;
        out.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t len = WellFormedAt(bytes, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(bytes, i, len);
                i += len;
            }
        }
        return out;
    }
    // One byte a character: a table of the 256 decodings.
    std::string table[256];
    for (int c = 0; c < 256; ++c) {
        bool ok = false;
        const std::wstring one = Decode(cp, std::string(1, static_cast<char>(c)), MB_ERR_INVALID_CHARS, ok);
        std::string utf8;
        table[c] = ok && Encode(CP_UTF8, one, utf8) ? utf8 : std::string("\xEF\xBF\xBD");
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes)
        out += table[static_cast<unsigned char>(c)];
    return out;
}

// The same checks as wherever the program runs: one byte a character, ASCII
// as itself, every defined byte decoding to one character that encodes back
// to it, and a character outside the code page refused (Windows is told
// never to put a best fit or a default character in its place).
void CheckCodePage(const std::string& codepage)
{
    const UINT cp = CodePageNumber(codepage);
    const auto refuse = [&](const std::string& why) {
        throw ESettingError("Code page " + codepage + " cannot be used: " + why +
                            "; only code pages of one byte a character that keep ASCII as it is can be used");
    };
    CPINFO info{};
    if (cp == CP_UTF8 || !GetCPInfo(cp, &info) || info.MaxCharSize != 1)
        refuse("it takes more than one byte for some characters");
    for (int c = 0; c < 0x80; ++c) {
        bool ok = false;
        const std::string byte(1, static_cast<char>(c));
        const std::wstring one = Decode(cp, byte, MB_ERR_INVALID_CHARS, ok);
        std::string back;
        if (!ok || one != std::wstring(1, static_cast<wchar_t>(c)) || !Encode(cp, one, back) || back != byte)
            refuse("it does not keep ASCII text as it is");
    }
    for (int c = 0x80; c < 0x100; ++c) {
        bool ok = false;
        const std::string byte(1, static_cast<char>(c));
        const std::wstring one = Decode(cp, byte, MB_ERR_INVALID_CHARS, ok);
        if (!ok)
            continue;  // a byte the code page leaves undefined
        std::string back;
        if (one.size() != 1 || !Encode(cp, one, back) || back != byte) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
            refuse(std::string("byte ") + hex + " does not stand for one character of its own");
        }
    }
}
