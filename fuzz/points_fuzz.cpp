// Point lists: a list file's bytes in one of several code pages, read as the
// picker reads them, every line through ParsePoint; plus the integer parser
// and the write path on the same text.
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "points/pointlist.h"

namespace {

// Single-byte pages as the users pick them, and multi-byte ones whose
// incomplete sequences stress the conversion loop.
const char* const kCodePages[] = {"WINDOWS-1251", "WINDOWS-1252", "CP866", "UTF-8", "SHIFT_JIS", "GB18030"};

void CheckLine(const std::string& line)
{
    std::string title;
    int x = 0, y = 0;
    try {
        ParsePoint(line, title, x, y);
    } catch (const EConvertError&) {
        return;
    }
    if (title.find(':') != std::string::npos)
        __builtin_trap();
    // A place the picker writes must read back as the same place.
    std::string title2;
    int x2 = 0, y2 = 0;
    ParsePoint(FormatPoint(title, x, y), title2, x2, y2);
    if (title2 != title || x2 != x || y2 != y)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string codepage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    try {
        const int v = StrToInt(bytes);
        if (StrToInt(std::to_string(v)) != v)
            __builtin_trap();
    } catch (const EConvertError&) {
    }

    const std::string text = FileBytesToListText(bytes, codepage);
    if (text.find('\r') != std::string::npos)
        __builtin_trap();
    for (const std::string& line : ListLines(text))
        CheckLine(line);

    const std::string appended = AppendListLine(text, "fuzz:1,2");
    if (ListLines(appended).back() != "fuzz:1,2")
        __builtin_trap();
    try {
        ListTextToFileBytes(text, codepage, "point list");
    } catch (const ESettingError&) {
        // A character the page lacks; expected for most pages.
    }
    return 0;
}
