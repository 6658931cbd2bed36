#include "platform/codepage.h"

#include <cstdio>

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
