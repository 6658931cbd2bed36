#pragma once
// Conversion between the program's UTF-8 and the 8-bit code page of the
// descriptor and list files (Windows-1251 unless the user names another).
#include <cstddef>
#include <string>

inline constexpr const char* kDefaultCodePage = "WINDOWS-1251";

// Converts UTF-8 text to the code page. Throws ESettingError naming `what`, the
// character and the code page when the code page cannot represent it, or when
// the code page is unknown.
std::string ToCodePage(const std::string& utf8, const std::string& codepage, const std::string& what);

// Converts code-page bytes to UTF-8; bytes the code page does not define
// become U+FFFD.
std::string FromCodePage(const std::string& bytes, const std::string& codepage);

// Refuses (ESettingError naming it and saying why) a code page that is
// unknown, takes more or less than one byte for a character (multi-byte and
// stateful encodings), does not keep ASCII as it is (the descriptor's keys and
// numbers, and the lists' ":" and ",", are ASCII bytes), or replaces or drops
// what it cannot hold (//TRANSLIT, //IGNORE) instead of refusing it.
void CheckCodePage(const std::string& codepage);

// The UTF-8 character at byte `at` of `s` with its code point, for messages:
// "\"Я\" (U+042F)".
std::string DescribeCharacter(const std::string& s, std::size_t at);

// The first control character (C0, DEL or C1) in UTF-8 text, as "U+0009";
// "" when there is none. A descriptor line ends at CR or LF and splits at TAB.
std::string ControlCharacterIn(const std::string& utf8);
