/*
 * Converts text between UTF-8 and a named code page through iconv, and lets the shared code page
 * check question that same iconv. Both conversion functions open their own descriptor for one
 * call, so no conversion state passes between calls. The check instead keeps one descriptor per
 * direction and resets it before each question.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/codepage_rule.h"
#include "platform/error.h"

namespace {

// Owns one iconv descriptor; copying is deleted because two owners would close the same handle
// twice.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from)
        : FHandle(iconv_open(to.c_str(), from.c_str()))
    {
        // A throw here skips the destructor, so the invalid handle is never passed to iconv_close.
        // One side is UTF-8, so the message names the other.
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw ESettingError("Unknown code page \"" + (to == "UTF-8" ? from : to) + "\"");
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    iconv_t Get() const { return FHandle; }

private:
    iconv_t FHandle;
};

}  // namespace

std::string ToCodePage(const std::string& utf8, const std::string& codepage, const std::string& what)
{
    TIconv cd(codepage, "UTF-8");
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd.Get(), &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        // iconv leaves the input pointer at the character it could not convert: with 5 bytes given
        // and 3 left, that character starts at byte 2.
        const std::size_t at = utf8.size() - inLeft;
        if (errno == EILSEQ && at < utf8.size())
            throw ESettingError("The " + what + " holds the character " + DescribeCharacter(utf8, at) +
                                ", which code page " + codepage + " cannot represent");
        throw ESettingError("The " + what + " is not valid UTF-8 text");
    }
    // A null input makes iconv write any closing shift sequence, which must happen before the
    // unused tail is cut off.
    if (iconv(cd.Get(), nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1))
        throw ESettingError("The " + what + " cannot be converted to code page " + codepage);
    out.resize(out.size() - outLeft);
    return out;
}

std::string FromCodePage(const std::string& bytes, const std::string& codepage)
{
    TIconv cd("UTF-8", codepage);
    std::string out;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::vector<char> buffer(4096);
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t r = iconv(cd.Get(), &in, &inLeft, &o, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r == static_cast<std::size_t>(-1)) {
            // A full buffer is no error: its bytes are already appended and `in` has advanced, so
            // the next pass resumes there.
            if (errno == E2BIG)
                continue;
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte the code page leaves undefined
            // Stepping over one byte guarantees progress; without it the loop would meet the same
            // byte forever.
            ++in;
            --inLeft;
        }
    }
    return out;
}

namespace {

// iconv asked for the rule of codepage.cpp: a fresh state for each question.
class TIconvConverter final : public TCodePageConverter {
public:
    explicit TIconvConverter(const std::string& codepage)
        : FDecode("UTF-8", codepage),
          FEncode(codepage, "UTF-8")
    {
    }

    EDecoded Decode(const std::string& bytes, std::string& utf8) const override
    {
        std::size_t taken = 0;
        if (Convert(FDecode, bytes, utf8, taken))
            return EDecoded::Whole;
        // errno still comes from the failed iconv call; EINVAL means the input ended inside a
        // character.
        return errno == EINVAL ? EDecoded::Incomplete : EDecoded::Undefined;
    }

    bool Encode(const std::string& text, std::string& out, std::size_t& taken) const override
    {
        return Convert(FEncode, text, out, taken);
    }

private:
    static bool Convert(const TIconv& cd, const std::string& in, std::string& out, std::size_t& taken)
    {
        out.assign(in.size() * 8 + 16, '\0');
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        // Returns the descriptor to its initial state, so a question that failed midway cannot
        // affect this one.
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        const bool whole = iconv(cd.Get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
                           iconv(cd.Get(), nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
        out.resize(out.size() - dstLeft);
        // Input bytes consumed, also on failure: "a" before a refused character gives 1.
        taken = in.size() - srcLeft;
        return whole;
    }

    TIconv FDecode;
    TIconv FEncode;
};

}  // namespace

void CheckCodePage(const std::string& codepage)
{
    // An unknown name throws while the converter is being built, before any question is asked.
    CheckCodePageWith(codepage, TIconvConverter(codepage));
}
