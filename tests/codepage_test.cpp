// Which code pages the descriptor and lists can be written in: the same
// answers, word for word, wherever the program runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/error.h"

namespace {

struct CodePageCase {
    const char* Name;
    const char* Refusal;  // how the message starts; nullptr: the code page can be used
};

TEST(CodePageCheck, NamesAndWhyTheyAreRefused)
{
    const CodePageCase cases[] = {
        {"WINDOWS-1251", nullptr},
        {"windows-1252", nullptr},
        {"CP866", nullptr},
        {"KOI8-R", nullptr},
        {"ISO-8859-5", nullptr},
        {"ISO_8859-15", nullptr},
        {"EUC-JP", "Code page EUC-JP cannot be used: it takes more than one byte for some characters"},
        {"euc-jp", "Code page euc-jp cannot be used: it takes more than one byte for some characters"},
        {"CP932", "Code page CP932 cannot be used: it takes more than one byte for some characters"},
        // Refused everywhere, for what the system's table shows first: iconv's
        // Shift_JIS has the yen sign at the backslash's byte, Windows' keeps
        // ASCII and then takes two bytes.
        {"SHIFT_JIS", "Code page SHIFT_JIS cannot be used: "},
        {"GB18030", "Code page GB18030 cannot be used: it takes more than one byte for some characters"},
        {"GBK", "Code page GBK cannot be used: it takes more than one byte for some characters"},
        {"BIG5", "Code page BIG5 cannot be used: it takes more than one byte for some characters"},
        {"EUC-KR", "Code page EUC-KR cannot be used: it takes more than one byte for some characters"},
        {"UTF-8", "Code page UTF-8 cannot be used: it takes more than one byte for some characters"},
        {"ISO-2022-JP", "Code page ISO-2022-JP cannot be used: it writes some characters as several bytes (a "
                        "multi-byte or stateful encoding)"},
        {"WINDOWS-1251//TRANSLIT",
         "Code page WINDOWS-1251//TRANSLIT cannot be used: it replaces or drops the characters it cannot hold"},
        {"CP1252//IGNORE",
         "Code page CP1252//IGNORE cannot be used: it replaces or drops the characters it cannot hold"},
        {"KOI8-R//translit//ignore",
         "Code page KOI8-R//translit//ignore cannot be used: it replaces or drops the characters it cannot hold"},
        {"no-such-code-page", "Unknown code page \"no-such-code-page\""},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Refusal == nullptr) {
            EXPECT_NO_THROW(CheckCodePage(c.Name));
            continue;
        }
        try {
            CheckCodePage(c.Name);
            ADD_FAILURE() << "accepted";
        } catch (const ESettingError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.Refusal, 0), 0u) << message;
        }
    }
}

// What the code page lacks stops the conversion at that character; the
// message names it.
TEST(CodePageCheck, CharacterTheCodePageLacksIsNamed)
{
    EXPECT_EQ(ToCodePage("a\xD0\x96z", "WINDOWS-1251", "caption"), "a\xC6z");  // "Ж"
    EXPECT_EQ(ToCodePage("a\xD0\x96z", "koi8-r", "caption"), "a\xF6z");
    try {
        ToCodePage("ab\xC3\xA9\xD0\x96", "WINDOWS-1251", "caption");  // "é" then "Ж"
        ADD_FAILURE() << "converted";
    } catch (const ESettingError& e) {
        EXPECT_STREQ(e.what(),
                     "The caption holds the character \"\xC3\xA9\" (U+00E9), which code page WINDOWS-1251 cannot "
                     "represent");
    }
}

// A conversion in a code page that no map can use says why, wherever it runs.
TEST(CodePageCheck, ConversionInARefusedCodePageIsNoHalfConversion)
{
    for (const char* codepage : {"GB18030", "ISO-2022-JP"}) {
        SCOPED_TRACE(codepage);
        std::string out;
        try {
            out = ToCodePage("a\xE4\xB8\x80", codepage, "caption");  // "a" and U+4E00
        } catch (const ESettingError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Code page " + std::string(codepage) + " cannot be used: ", 0), 0u)
                << e.what();
            continue;
        }
        // Converted whole: the character is there, in more than one byte.
        EXPECT_GT(out.size(), 2u);
        EXPECT_EQ(out.front(), 'a');
    }
}

}  // namespace
