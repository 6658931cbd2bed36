#pragma once
// Point lists: one place per line, "title:X,Y", in the code page of the list
// files, lines ended by CR LF. The window holds a list as UTF-8 text with '\n'
// breaks; these helpers convert between that text and the file's bytes.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_handle.h"

// The most bytes a list may hold: far beyond any real list, and a bound on
// what reading one (or /dev/zero, given by mistake) can take.
inline constexpr std::size_t kPointListMaxBytes = std::size_t{1} << 20;

// Converts a whole text to a 32-bit signed integer: leading blanks, an
// optional sign, then decimal digits, or hexadecimal digits after "$", "x",
// "X", "0x" or "0X". Throws EConvertError "'<text>' is not a valid integer
// value" for anything else, trailing blanks included, and for a decimal value
// outside the 32-bit range.
int StrToInt(const std::string& text);

// Splits one line "title:X,Y". Without ":" the results are "<ERROR>", -1, -1;
// without "," after the ":" the title is set and X, Y are -1. Throws
// EConvertError (for the X text first) when X or Y is no integer; the outputs
// are then left as they were.
void ParsePoint(const std::string& line, std::string& title, int& x, int& y);

// Whether a line is a place: "title:X,Y" with a "," after the ":" and X and Y
// integers (StrToInt). True sets the outputs; false leaves them as they were.
// Every path that judges a list's lines (a run, a crop, verify) asks this.
bool ReadPlace(const std::string& line, std::string& title, int& x, int& y);

// The line the picker appends for a place.
std::string FormatPoint(const std::string& title, int x, int y);

// The lines of a list text (UTF-8, '\n' breaks): a trailing break makes no
// extra empty line, an empty line between others counts.
std::vector<std::string> ListLines(const std::string& text);

// The text with `line` appended as its last line, ended by a break; a last
// line without a break gets one first.
std::string AppendListLine(const std::string& text, const std::string& line);

// A list text as its file holds it: code-page bytes, CR LF breaks. `what`
// names the list in the error thrown (ESettingError, naming the character and
// its line) when the code page cannot represent a character.
std::string ListTextToFileBytes(const std::string& text, const std::string& codepage, const std::string& what);

// A list file's bytes as list text: CR LF, lone CR and lone LF each end a
// line and become '\n'. Bytes that are valid UTF-8 beyond ASCII, or start with
// a UTF-8 byte-order mark (dropped), are read as UTF-8; any others in the code
// page.
std::string FileBytesToListText(const std::string& bytes, const std::string& codepage);

// A list file's bytes as they are. Throws EStreamError naming the path when
// it cannot be read ("Cannot open file ...") or holds more than
// kPointListMaxBytes.
std::string ReadListFileBytes(const std::string& path);
// The same from a file already open.
std::string ReadListFileBytes(const TFileHandle& file);

// Reads a list file (ReadListFileBytes) as list text.
std::string LoadListFile(const std::string& path, const std::string& codepage);

// Writes the list text to the file as a TOutputFile (the file is replaced
// whole, keeping its permissions). The text is converted first, so a
// character the code page lacks leaves the file untouched.
void SaveListFile(const std::string& path, const std::string& text, const std::string& codepage,
                  const std::string& what);

// Why `title` cannot name a place written as "title:X,Y" in the code page, or
// an empty text when it can: a ":" would end the title early, a line break
// would split the line, and every character must be one the code page holds.
std::string PointTitleFault(const std::string& title, const std::string& codepage);
