#include "platform/codepage.h"

#include <cstdio>

#include "platform/codepage_rule.h"
#include "platform/error.h"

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

std::string ControlCharacterIn(const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0x100;
        if (c < 0x20 || c == 0x7F)
            code = c;
        else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            code = static_cast<unsigned char>(utf8[i + 1]);
        if (code != 0x100) {
            char text[16];
            std::snprintf(text, sizeof text, "U+%04X", code);
            return text;
        }
    }
    return "";
}

namespace {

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

// Decided by what the converter does, not by the name: every byte decodes on
// its own to at most one character that encodes back to that byte, ASCII
// decodes and encodes as itself, and a character outside the code page is
// refused.
void CheckCodePageWith(const std::string& codepage, const TCodePageConverter& converter)
{
    const auto refuse = [&](const std::string& why) {
        throw ESettingError("Code page " + codepage + " cannot be used: " + why +
                            "; only code pages of one byte a character that keep ASCII as it is can be used");
    };
    const char* const kMultiByte = "it takes more than one byte for some characters";
    const char* const kSeveralBytes = "it writes some characters as several bytes (a multi-byte or stateful encoding)";
    switch (converter.Known()) {
    case TCodePageConverter::EKnown::MultiByte:
        refuse(kMultiByte);
        break;
    case TCodePageConverter::EKnown::Stateful:
        refuse(kSeveralBytes);
        break;
    case TCodePageConverter::EKnown::Ask:
        break;
    }
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::string out;
    std::size_t taken = 0;
    if (!converter.Encode(ascii, out, taken) || out != ascii ||
        converter.Decode(ascii, out) != TCodePageConverter::EDecoded::Whole || out != ascii)
        refuse("it does not keep ASCII text as it is");
    // A byte that starts a longer character leaves the input incomplete,
    // the first thing to say of a code page, whatever its other bytes do;
    // a byte the code page leaves undefined is merely passed over.
    std::string one;
    for (int c = 0x80; c < 0x100; ++c)
        if (converter.Decode(std::string(1, static_cast<char>(c)), one) == TCodePageConverter::EDecoded::Incomplete)
            refuse(kMultiByte);
    std::string decoded;  // all the characters the code page holds
    for (int c = 0x80; c < 0x100; ++c) {
        const std::string byte(1, static_cast<char>(c));
        if (converter.Decode(byte, one) != TCodePageConverter::EDecoded::Whole)
            continue;
        std::string back;
        if (Characters(one) != 1 || !converter.Encode(one, back, taken) || back != byte) {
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
        const std::string in = std::string("a") + foreign + "b";
        std::string written;
        if (converter.Encode(in, written, taken) || taken != 1)
            refuse(written.size() > 3 ? kSeveralBytes : "it replaces or drops the characters it cannot hold");
        break;
    }
}
