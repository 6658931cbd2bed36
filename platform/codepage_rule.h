#pragma once
// The one rule that decides whether a code page can be used (CheckCodePage),
// asked of each system's converter: iconv on Linux, Windows' own tables on
// Windows. The converters answer what they do; the rule and its messages are
// the same wherever the program runs.
#include <cstddef>
#include <string>

class TCodePageConverter {
public:
    enum class EDecoded {
        Whole,      // every byte became characters
        Undefined,  // a byte the code page leaves undefined
        Incomplete  // the bytes end inside a character of several bytes
    };
    // What the system says of a code page it cannot be asked about byte by
    // byte: nothing (ask it), or that the code page takes several bytes for
    // some characters, with or without escape sequences between character
    // sets.
    enum class EKnown { Ask, MultiByte, Stateful };

    virtual ~TCodePageConverter() = default;
    virtual EKnown Known() const { return EKnown::Ask; }
    // Decodes all of `bytes`, from a fresh state, into UTF-8.
    virtual EDecoded Decode(const std::string& bytes, std::string& utf8) const = 0;
    // Encodes all of UTF-8 `text` from a fresh state; false when it stops at
    // a character the code page lacks, `out` then holding what was written
    // before it and `taken` how many bytes of `text` that was.
    virtual bool Encode(const std::string& text, std::string& out, std::size_t& taken) const = 0;
};

// Throws ESettingError saying why `codepage` cannot be used (CheckCodePage).
void CheckCodePageWith(const std::string& codepage, const TCodePageConverter& converter);
