#pragma once
// Conversion between the program's UTF-8 and the 8-bit code page of the
// descriptor and list files (Windows-1251 unless the user names another).
#include <string>

inline constexpr const char* kDefaultCodePage = "WINDOWS-1251";

// Converts UTF-8 text to the code page. Throws ESettingError naming `what`, the
// character and the code page when the code page cannot represent it, or when
// the code page is unknown.
std::string ToCodePage(const std::string& utf8, const std::string& codepage, const std::string& what);

// Converts code-page bytes to UTF-8; bytes the code page does not define
// become U+FFFD.
std::string FromCodePage(const std::string& bytes, const std::string& codepage);

// Refuses (ESettingError naming it) a code page that is unknown, takes more
// than one byte for a character, or does not keep ASCII as it is: the
// descriptor's keys and numbers, and the lists' ":" and ",", are ASCII bytes.
void CheckCodePage(const std::string& codepage);
