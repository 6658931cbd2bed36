#include "platform/codepage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage_rule.h"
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

// Code pages whose conversion Windows does not report byte by byte (the
// escape sequences of ISO-2022 and HZ; UTF-7's shifts), and those of several
// bytes a character that a Windows may lack: what they are is known by their
// number.
TCodePageConverter::EKnown KnownOf(UINT cp)
{
    switch (cp) {
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229: case 52936: case 65000:
        return TCodePageConverter::EKnown::Stateful;
    case 932: case 936: case 949: case 950: case 1361: case 20932: case 20936: case 51932: case 51936: case 51949:
    case 54936:
        return IsValidCodePage(cp) ? TCodePageConverter::EKnown::Ask : TCodePageConverter::EKnown::MultiByte;
    default:
        return TCodePageConverter::EKnown::Ask;
    }
}

// What iconv's suffixes ask for a character the code page lacks: to refuse it
// (none), put something else in its place (//TRANSLIT) or drop it (//IGNORE).
enum class ELacking { Refuse, Replace, Drop };

struct TCodePage {
    UINT Number = 0;
    ELacking Lacking = ELacking::Refuse;
};

// The Windows code page of a name; throws "Unknown code page" otherwise.
TCodePage CodePageOf(const std::string& name)
{
    const auto unknown = [&] { return ESettingError("Unknown code page \"" + name + "\""); };
    TCodePage page;
    std::string up = Upper(name);
    for (std::size_t at; (at = up.rfind("//")) != std::string::npos; up.resize(at)) {
        const std::string suffix = up.substr(at + 2);
        if (suffix == "TRANSLIT")
            page.Lacking = ELacking::Replace;
        else if (suffix == "IGNORE")
            page.Lacking = page.Lacking == ELacking::Replace ? ELacking::Replace : ELacking::Drop;
        else
            throw unknown();
    }
    struct Named {
        const char* Name;
        UINT Number;
    };
    static const Named named[] = {{"KOI8-R", 20866},      {"KOI8-U", 21866},      {"KOI8-RU", 21866},
                                  {"ASCII", 20127},       {"US-ASCII", 20127},    {"ANSI-X3.4-1968", 20127},
                                  {"LATIN1", 28591},      {"MAC", 10000},         {"MACINTOSH", 10000},
                                  {"MACCYRILLIC", 10007}, {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8},
                                  {"SHIFT-JIS", 932},     {"SJIS", 932},          {"EUC-JP", 20932},
                                  {"EUCJP", 20932},       {"GBK", 936},           {"GB2312", 936},
                                  {"EUC-CN", 936},        {"GB18030", 54936},     {"BIG5", 950},
                                  {"BIG-5", 950},         {"EUC-KR", 51949},      {"JOHAB", 1361},
                                  {"ISO-2022-JP", 50220}, {"ISO-2022-KR", 50225}, {"HZ-GB-2312", 52936}};
    UINT n = 0;
    const auto usable = [&](UINT number) {
        page.Number = number;
        return IsValidCodePage(number) || KnownOf(number) != TCodePageConverter::EKnown::Ask;
    };
    for (const Named& entry : named)
        if (up == entry.Name) {
            if (usable(entry.Number))
                return page;
            throw unknown();
        }
    if ((up.rfind("WINDOWS-", 0) == 0 && Number(up.substr(8), n)) || (up.rfind("CP", 0) == 0 && Number(up.substr(2), n)) ||
        (up.rfind("IBM", 0) == 0 && Number(up.substr(3), n)))
        if (usable(n))
            return page;
    if ((up.rfind("ISO-8859-", 0) == 0 && Number(up.substr(9), n)) ||
        (up.rfind("ISO8859-", 0) == 0 && Number(up.substr(8), n)))
        if (n >= 1 && n <= 16 && usable(28590 + n))
            return page;
    throw unknown();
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
// best fit, no default character), unless `lacking` lets Windows put its best
// fit or default character in its place.
bool Encode(UINT cp, const std::wstring& text, std::string& out, ELacking lacking = ELacking::Refuse)
{
    out.clear();
    if (text.empty())
        return true;
    // UTF-8 and GB18030 hold every character and take no default one.
    const bool whole = cp == CP_UTF8 || cp == 54936;
    const DWORD flags = lacking == ELacking::Replace ? 0 : whole ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = lacking == ELacking::Replace || whole ? nullptr : &usedDefault;
    const int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, used);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, used);
    return !usedDefault;
}

// The length of the UTF-8 character that starts with `lead`.
std::size_t Utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Windows' tables asked for the rule of codepage.cpp.
class TWindowsConverter final : public TCodePageConverter {
public:
    explicit TWindowsConverter(const TCodePage& page)
        : FPage(page)
    {
    }

    EKnown Known() const override { return KnownOf(FPage.Number); }

    EDecoded Decode(const std::string& bytes, std::string& utf8) const override
    {
        bool ok = false;
        const std::wstring wide = ::Decode(FPage.Number, bytes, MB_ERR_INVALID_CHARS, ok);
        if (ok && ::Encode(CP_UTF8, wide, utf8))
            return EDecoded::Whole;
        // Windows does not tell a character cut short from an undefined
        // byte: the bytes are incomplete when one more makes them whole.
        for (int next = 0x21; next < 0x100; ++next)
            if (next != 0x7F) {
                ::Decode(FPage.Number, bytes + static_cast<char>(next), MB_ERR_INVALID_CHARS, ok);
                if (ok)
                    return EDecoded::Incomplete;
            }
        return EDecoded::Undefined;
    }

    bool Encode(const std::string& text, std::string& out, std::size_t& taken) const override
    {
        out.clear();
        taken = 0;
        if (EncodeText(text, out)) {
            taken = text.size();
            return true;
        }
        if (FPage.Lacking == ELacking::Replace)
            return false;  // not UTF-8
        // One character at a time, to say where it stops (or, with
        // //IGNORE, to leave out what the code page lacks).
        out.clear();
        while (taken < text.size()) {
            const std::size_t len = std::min(Utf8Length(static_cast<unsigned char>(text[taken])), text.size() - taken);
            std::string one;
            if (EncodeText(text.substr(taken, len), one))
                out += one;
            else if (FPage.Lacking != ELacking::Drop)
                return false;
            taken += len;
        }
        return true;
    }

private:
    bool EncodeText(const std::string& text, std::string& out) const
    {
        bool ok = false;
        const std::wstring wide = ::Decode(CP_UTF8, text, MB_ERR_INVALID_CHARS, ok);
        return ok && ::Encode(FPage.Number, wide, out, FPage.Lacking);
    }

    TCodePage FPage;
};

// The code page of a name, for a conversion; one known only by its number
// (which this Windows may lack, or converts without a word on what it cannot
// take) is refused as CheckCodePage refuses it, not half converted.
TCodePage ConvertibleOf(const std::string& codepage)
{
    const TCodePage page = CodePageOf(codepage);
    if (KnownOf(page.Number) != TCodePageConverter::EKnown::Ask)
        CheckCodePageWith(codepage, TWindowsConverter(page));
    return page;
}

}  // namespace

std::string ToCodePage(const std::string& utf8, const std::string& codepage, const std::string& what)
{
    // No text converts to none in any code page whose name is known (the
    // command line asks so whether a name is known).
    if (utf8.empty()) {
        CodePageOf(codepage);
        return "";
    }
    const TWindowsConverter converter(ConvertibleOf(codepage));
    bool ok = false;
    Decode(CP_UTF8, utf8, MB_ERR_INVALID_CHARS, ok);
    if (!ok)
        throw ESettingError("The " + what + " is not valid UTF-8 text");
    std::string out;
    std::size_t taken = 0;
    if (converter.Encode(utf8, out, taken))
        return out;
    if (taken < utf8.size())
        throw ESettingError("The " + what + " holds the character " + DescribeCharacter(utf8, taken) +
                            ", which code page " + codepage + " cannot represent");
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
    if (bytes.empty()) {
        CodePageOf(codepage);
        return "";
    }
    const TCodePage page = ConvertibleOf(codepage);
    if (page.Number == CP_UTF8) {  // a list's UTF-8 text: each byte of a bad sequence becomes U+FFFD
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
        const std::wstring one = Decode(page.Number, std::string(1, static_cast<char>(c)), MB_ERR_INVALID_CHARS, ok);
        std::string utf8;
        table[c] = ok && Encode(CP_UTF8, one, utf8) ? utf8 : std::string("\xEF\xBF\xBD");
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes)
        out += table[static_cast<unsigned char>(c)];
    return out;
}

void CheckCodePage(const std::string& codepage)
{
    CheckCodePageWith(codepage, TWindowsConverter(CodePageOf(codepage)));
}
