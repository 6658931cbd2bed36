#include "encoding/jpeg_huffman_fit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <string>

#include "platform/error.h"

namespace {

[[noreturn]] void Unexpected(const std::string& what)
{
    throw Exception("A JPEG tile cannot get fitted Huffman tables: " + what);
}

// A table as DHT holds it: how many codes of each length, then the symbols.
struct THuffTable {
    std::array<uint8_t, 17> Bits{};  // [1..16]
    std::array<uint8_t, 256> Values{};
    int Count = 0;
};

// Baseline tables: DC and AC classes, ids 0 and 1.
constexpr int kSlots = 4;
int Slot(int tableClass, int id)
{
    return tableClass * 2 + id;
}

// Canonical decoding with a look-up of the next 10 bits, which for most
// symbols holds their extra bits as well.
struct TDecodeTable {
    static constexpr int kLook = 10;
    // Symbol | code length << 8 | (code and extra bits length, when the
    // look-up holds both, else 0) << 13 | extra bits << 18; 0 for a longer code.
    std::array<uint32_t, 1 << kLook> Fast{};
    std::array<int32_t, 18> MaxCode{};  // largest code of each length, -1 for none
    std::array<int32_t, 17> Offset{};   // code of length l minus this is its index
    THuffTable Table;

    // `dc`: symbols are the extra bits' count, else the count is their low 4 bits.
    void Build(const THuffTable& t, bool dc)
    {
        Table = t;
        Fast.fill(0);
        int32_t code = 0;
        int k = 0;
        for (int l = 1; l <= 16; ++l) {
            Offset[static_cast<std::size_t>(l)] = code - k;
            for (int i = 0; i < t.Bits[static_cast<std::size_t>(l)]; ++i, ++k, ++code) {
                const int symbol = t.Values[static_cast<std::size_t>(k)];
                const int extra = dc ? symbol : symbol & 15;
                if (extra > (dc ? 11 : 10))
                    Unexpected("a Huffman table with a symbol of more extra bits than baseline allows");
                if (l > kLook)
                    continue;
                const int first = code << (kLook - l);
                for (int j = 0; j < (1 << (kLook - l)); ++j) {
                    uint32_t entry = static_cast<uint32_t>(symbol | l << 8);
                    if (l + extra <= kLook)
                        entry |= static_cast<uint32_t>(l + extra) << 13 |
                                 static_cast<uint32_t>(j >> (kLook - l - extra)) << 18;
                    Fast[static_cast<std::size_t>(first + j)] = entry;
                }
            }
            MaxCode[static_cast<std::size_t>(l)] = t.Bits[static_cast<std::size_t>(l)] ? code - 1 : -1;
            if (code > (1 << l))
                Unexpected("a Huffman table with more codes than its lengths allow");
            code <<= 1;
        }
        MaxCode[17] = 0x7FFFFFFF;
    }
};

// Entropy-coded bits, stuffed zero bytes removed; past the marker that ends
// the data it gives zeros, and counts them. Kept in a local object so that
// the compiler holds it in registers.
class TBitReader {
public:
    TBitReader(const uint8_t* data, const uint8_t* end) : FAt(data), FEnd(end) {}

    // At least 57 bits ahead: a symbol and its extra bits take at most 27.
    void Fill()
    {
        if (FBits > 56)
            return;
        // Most of the time the next 8 bytes hold no 0xFF: take whole bytes at
        // once.
        if (FEnd - FAt >= 8) {
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word = word << 8 | FAt[i];
            if ((((word & 0x7F7F7F7F7F7F7F7Full) + 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0) {
                FBuffer |= word >> FBits;
                FAt += (63 - FBits) >> 3;
                FBits |= 56;
                return;
            }
        }
        while (FBits <= 56) {
            uint8_t byte = 0;
            if (FAt < FEnd && *FAt != 0xFF)
                byte = *FAt++;
            else if (!FMarker && FAt + 1 < FEnd && FAt[1] == 0) {
                byte = 0xFF;
                FAt += 2;
            } else {
                FMarker = FMarker || FAt < FEnd;
                FEnd = FAt;  // nothing more is read
                FPadBits += 8;
            }
            FBuffer |= static_cast<uint64_t>(byte) << (56 - FBits);
            FBits += 8;
        }
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(FBuffer >> (64 - n)); }
    void Skip(int n)
    {
        FBuffer <<= n;
        FBits -= n;
    }
    // The next symbol and its extra bits, each symbol's count of extra bits
    // given by `extraOf`.
    int Decode(const TDecodeTable& t, int extraMask, uint32_t& extra)
    {
        const uint32_t fast = t.Fast[Peek(TDecodeTable::kLook)];
        const int both = (fast >> 13) & 31;
        if (both != 0) {
            Skip(both);
            extra = fast >> 18;
            return static_cast<int>(fast & 0xFF);
        }
        int symbol = 0;
        if (fast != 0) {
            Skip((fast >> 8) & 31);
            symbol = static_cast<int>(fast & 0xFF);
        } else
            symbol = DecodeLong(t);
        const int count = symbol & extraMask;
        extra = count ? Peek(count) : 0;
        Skip(count);
        return symbol;
    }
    int DecodeLong(const TDecodeTable& t)
    {
        const int32_t bits = static_cast<int32_t>(Peek(16));
        for (int l = TDecodeTable::kLook + 1; l <= 16; ++l) {
            const int32_t code = bits >> (16 - l);
            if (code <= t.MaxCode[static_cast<std::size_t>(l)]) {
                Skip(l);
                return t.Table.Values[static_cast<std::size_t>(code - t.Offset[static_cast<std::size_t>(l)])];
            }
        }
        Unexpected("a code that is in no table");
    }
    // The data ran out before a marker, or a symbol took bits past it.
    bool Overrun() const { return !FMarker || FBits < FPadBits; }
    const uint8_t* MarkerAt() const { return FAt; }

private:
    const uint8_t* FAt;
    const uint8_t* FEnd;
    uint64_t FBuffer = 0;
    int FBits = 0;
    int FPadBits = 0;
    bool FMarker = false;
};

// The optimal table for the frequencies (Annex K.2): a Huffman code over the
// symbols that occur and one reserved symbol (256), so that no code is all
// ones; codes longer than 16 bits moved up as in K.3. The two smallest counts
// are merged first, a tie going to the larger symbol number, so the lengths,
// and the table, are those of the standard's procedure.
THuffTable OptimalTable(const std::array<uint32_t, 257>& counts)
{
    std::array<uint64_t, 257> freq;
    std::copy(counts.begin(), counts.end(), freq.begin());
    constexpr int kMaxLength = 32;
    std::array<int, 257> codesize{};
    std::array<int, 257> others;
    others.fill(-1);
    freq[256] = 1;
    using TEntry = std::pair<uint64_t, int>;  // count, symbol
    // Smallest count first; of equal counts the larger symbol.
    auto later = [](const TEntry& a, const TEntry& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    std::vector<TEntry> storage;
    storage.reserve(257);
    std::priority_queue<TEntry, std::vector<TEntry>, decltype(later)> heap(later, std::move(storage));
    for (int i = 0; i <= 256; ++i)
        if (freq[static_cast<std::size_t>(i)] != 0)
            heap.emplace(freq[static_cast<std::size_t>(i)], i);
    while (heap.size() > 1) {
        int c1 = heap.top().second;
        heap.pop();
        int c2 = heap.top().second;
        heap.pop();
        freq[static_cast<std::size_t>(c1)] += freq[static_cast<std::size_t>(c2)];
        freq[static_cast<std::size_t>(c2)] = 0;
        heap.emplace(freq[static_cast<std::size_t>(c1)], c1);
        ++codesize[static_cast<std::size_t>(c1)];
        while (others[static_cast<std::size_t>(c1)] >= 0) {
            c1 = others[static_cast<std::size_t>(c1)];
            ++codesize[static_cast<std::size_t>(c1)];
        }
        others[static_cast<std::size_t>(c1)] = c2;
        ++codesize[static_cast<std::size_t>(c2)];
        while (others[static_cast<std::size_t>(c2)] >= 0) {
            c2 = others[static_cast<std::size_t>(c2)];
            ++codesize[static_cast<std::size_t>(c2)];
        }
    }
    std::array<int, kMaxLength + 1> bits{};
    for (const int size : codesize) {
        if (size > kMaxLength)
            Unexpected("a code longer than 32 bits");
        if (size > 0)
            ++bits[static_cast<std::size_t>(size)];
    }
    int i = kMaxLength;
    for (; i > 16; --i)
        while (bits[static_cast<std::size_t>(i)] > 0) {
            int j = i - 2;
            while (bits[static_cast<std::size_t>(j)] == 0)
                --j;
            bits[static_cast<std::size_t>(i)] -= 2;
            ++bits[static_cast<std::size_t>(i - 1)];
            bits[static_cast<std::size_t>(j + 1)] += 2;
            --bits[static_cast<std::size_t>(j)];
        }
    while (bits[static_cast<std::size_t>(i)] == 0)
        --i;
    --bits[static_cast<std::size_t>(i)];  // the reserved symbol's code
    THuffTable t;
    for (int l = 1; l <= 16; ++l)
        t.Bits[static_cast<std::size_t>(l)] = static_cast<uint8_t>(bits[static_cast<std::size_t>(l)]);
    // Symbols by the lengths first given them, then by value, as the
    // standard orders them.
    std::array<int, kMaxLength + 2> next{};
    for (int s = 0; s < 256; ++s)
        ++next[static_cast<std::size_t>(codesize[static_cast<std::size_t>(s)]) + 1];
    next[1] = 0;  // length 0: not in the table
    for (int l = 2; l <= kMaxLength + 1; ++l)
        next[static_cast<std::size_t>(l)] += next[static_cast<std::size_t>(l - 1)];
    for (int s = 0; s < 256; ++s)
        if (const int l = codesize[static_cast<std::size_t>(s)]; l > 0)
            t.Values[static_cast<std::size_t>(next[static_cast<std::size_t>(l)]++)] = static_cast<uint8_t>(s);
    t.Count = next[kMaxLength];
    return t;
}

// Each symbol's code and its length, as code << 8 | length.
void EncodeTable(const THuffTable& t, uint32_t* codes)
{
    uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t.Bits[static_cast<std::size_t>(l)]; ++i, ++k, ++code)
            codes[t.Values[static_cast<std::size_t>(k)]] = code << 8 | static_cast<uint32_t>(l);
        code <<= 1;
    }
}

// Entropy-coded bits with a zero byte stuffed after every 0xFF, into a
// buffer large enough for the worst case (see Fit).
class TBitWriter {
public:
    explicit TBitWriter(uint8_t* out) : FOut(out) {}

    // At most 27 bits.
    void Put(uint32_t bits, int count)
    {
        FBuffer = FBuffer << count | bits;
        FBits += count;
        if (FBits < 32)
            return;
        FBits -= 32;
        const auto word = static_cast<uint32_t>(FBuffer >> FBits);
        if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {  // no 0xFF byte
            FOut[0] = static_cast<uint8_t>(word >> 24);
            FOut[1] = static_cast<uint8_t>(word >> 16);
            FOut[2] = static_cast<uint8_t>(word >> 8);
            FOut[3] = static_cast<uint8_t>(word);
            FOut += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte(static_cast<uint8_t>(word >> shift));
    }
    // The last byte filled up with ones; returns the end of the data.
    uint8_t* Finish()
    {
        while (FBits >= 8) {
            FBits -= 8;
            Byte(static_cast<uint8_t>(FBuffer >> FBits));
        }
        if (FBits > 0)
            Byte(static_cast<uint8_t>(FBuffer << (8 - FBits) | (0xFFu >> FBits)));
        FBits = 0;
        return FOut;
    }

private:
    void Byte(uint8_t b)
    {
        *FOut++ = b;
        if (b == 0xFF)
            *FOut++ = 0;
    }

    uint8_t* FOut;
    uint64_t FBuffer = 0;
    int FBits = 0;
};

// A symbol as stored between the passes: the symbol, its extra bits and
// their count, and the table it belongs to.
uint32_t Pack(int slot, int symbol, int extraCount, uint32_t extra)
{
    return static_cast<uint32_t>(symbol) | static_cast<uint32_t>(extraCount) << 8 | extra << 12 |
           static_cast<uint32_t>(slot) << 28;
}

struct TComponent {
    int Id = 0, H = 1, V = 1;
    int DcSlot = -1, AcSlot = -1;
};

struct TFrame {
    int Width = 0, Height = 0;
    std::vector<TComponent> Components;
};

int Be16(const uint8_t* p)
{
    return p[0] << 8 | p[1];
}

void ReadFrame(const uint8_t* s, int length, TFrame& frame)
{
    if (length < 6 || s[0] != 8)
        Unexpected("a frame that is not of 8-bit samples");
    frame.Height = Be16(s + 1);
    frame.Width = Be16(s + 3);
    const int n = s[5];
    if (n < 1 || n > 4 || length != 6 + 3 * n)
        Unexpected("a frame header of the wrong length");
    for (int i = 0; i < n; ++i) {
        TComponent c;
        c.Id = s[6 + 3 * i];
        c.H = s[7 + 3 * i] >> 4;
        c.V = s[7 + 3 * i] & 15;
        if (c.H < 1 || c.H > 4 || c.V < 1 || c.V > 4)
            Unexpected("a sampling factor out of range");
        frame.Components.push_back(c);
    }
}

void ReadTables(const uint8_t* s, int length, std::array<THuffTable, kSlots>& tables, std::vector<int>& order)
{
    int at = 0;
    while (at < length) {
        if (length - at < 17)
            Unexpected("a Huffman table segment cut short");
        const int tableClass = s[at] >> 4, id = s[at] & 15;
        if (tableClass > 1 || id > 1)
            Unexpected("a Huffman table that baseline JPEG does not have");
        THuffTable t;
        for (int l = 1; l <= 16; ++l) {
            t.Bits[static_cast<std::size_t>(l)] = s[at + l];
            t.Count += s[at + l];
        }
        if (t.Count > 256 || length - at < 17 + t.Count)
            Unexpected("a Huffman table segment cut short");
        std::memcpy(t.Values.data(), s + at + 17, static_cast<std::size_t>(t.Count));
        tables[static_cast<std::size_t>(Slot(tableClass, id))] = t;
        order.push_back(Slot(tableClass, id));
        at += 17 + t.Count;
    }
}

void ReadScanHeader(const uint8_t* s, int length, TFrame& frame, std::vector<TComponent*>& scan)
{
    const int n = length > 0 ? s[0] : 0;
    if (length != 4 + 2 * n || n != static_cast<int>(frame.Components.size()))
        Unexpected("a scan that does not hold every component");
    for (int i = 0; i < n; ++i) {
        TComponent* c = nullptr;
        for (TComponent& f : frame.Components)
            if (f.Id == s[1 + 2 * i])
                c = &f;
        if (!c || (s[2 + 2 * i] >> 4) > 1 || (s[2 + 2 * i] & 15) > 1)
            Unexpected("a scan component without its frame component or tables");
        c->DcSlot = Slot(0, s[2 + 2 * i] >> 4);
        c->AcSlot = Slot(1, s[2 + 2 * i] & 15);
        scan.push_back(c);
    }
    if (s[1 + 2 * n] != 0 || s[2 + 2 * n] != 63 || s[3 + 2 * n] != 0)
        Unexpected("a scan that is not sequential");
}

void AppendTable(TMemoryStream& out, int slot, const THuffTable& t)
{
    const int length = 2 + 1 + 16 + t.Count;
    uint8_t head[5 + 16] = {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                            static_cast<uint8_t>((slot / 2) << 4 | (slot % 2))};
    std::memcpy(head + 5, t.Bits.data() + 1, 16);
    out.Write(head, sizeof head);
    out.Write(t.Values.data(), static_cast<std::size_t>(t.Count));
}

}  // namespace

// Every tile of a run carries the same tables: their decoding tables are
// built once.
struct THuffmanFitter::TDecoders {
    std::array<TDecodeTable, kSlots> Tables;
    std::array<bool, kSlots> Built{};

    const TDecodeTable& For(int slot, const THuffTable& t)
    {
        TDecodeTable& d = Tables[static_cast<std::size_t>(slot)];
        const bool same = Built[static_cast<std::size_t>(slot)] && d.Table.Bits == t.Bits && d.Table.Count == t.Count &&
                          std::equal(t.Values.begin(), t.Values.begin() + t.Count, d.Table.Values.begin());
        if (!same) {
            Built[static_cast<std::size_t>(slot)] = false;
            d.Build(t, slot < 2);
            Built[static_cast<std::size_t>(slot)] = true;
        }
        return d;
    }
};

THuffmanFitter::THuffmanFitter() : FDecoders(std::make_unique<TDecoders>()) {}

THuffmanFitter::~THuffmanFitter() = default;

void THuffmanFitter::Fit(const uint8_t* jpeg, std::size_t size, TMemoryStream& out)
{
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        Unexpected("no start of image");
    std::array<THuffTable, kSlots> tables;
    std::vector<int> tableOrder;
    TFrame frame;
    std::vector<TComponent*> scan;
    // Segments up to the scan: where the tables sit, and where the scan starts.
    std::size_t at = 2, firstTable = 0, tablesEnd = 0, scanStart = 0;
    while (scanStart == 0) {
        if (at + 4 > size || jpeg[at] != 0xFF)
            Unexpected("a segment that is not where the one before it ends");
        const int marker = jpeg[at + 1];
        const int length = Be16(jpeg + at + 2) - 2;
        if (length < 0 || at + 4 + static_cast<std::size_t>(length) > size)
            Unexpected("a segment longer than the file");
        const uint8_t* s = jpeg + at + 4;
        if (marker == 0xC0)
            ReadFrame(s, length, frame);
        else if (marker == 0xC4) {
            if (firstTable == 0)
                firstTable = at;
            else if (tablesEnd != at)
                Unexpected("Huffman tables apart from each other");
            ReadTables(s, length, tables, tableOrder);
            tablesEnd = at + 4 + static_cast<std::size_t>(length);
        } else if (marker == 0xDA) {
            ReadScanHeader(s, length, frame, scan);
            scanStart = at + 4 + static_cast<std::size_t>(length);
        } else if (marker == 0xDD) {
            if (length != 2 || Be16(s) != 0)
                Unexpected("restart markers");
        } else if ((marker >= 0xC1 && marker <= 0xCF) || marker == 0xD8 || marker == 0xD9)
            Unexpected("a marker that is not baseline sequential");
        at += 4 + static_cast<std::size_t>(length);
    }
    if (frame.Components.empty() || firstTable == 0)
        Unexpected("no frame header or no Huffman tables before the scan");

    std::array<const TDecodeTable*, kSlots> decode{};
    std::array<bool, kSlots> used{};
    for (const TComponent* c : scan)
        used[static_cast<std::size_t>(c->DcSlot)] = used[static_cast<std::size_t>(c->AcSlot)] = true;
    for (int slot = 0; slot < kSlots; ++slot)
        if (used[static_cast<std::size_t>(slot)]) {
            if (std::find(tableOrder.begin(), tableOrder.end(), slot) == tableOrder.end())
                Unexpected("a scan that uses a Huffman table the file does not define");
            decode[static_cast<std::size_t>(slot)] = &FDecoders->For(slot, tables[static_cast<std::size_t>(slot)]);
        }

    // Blocks: a scan of one component goes block by block; an interleaved one
    // MCU by MCU, each component's H x V blocks in turn.
    int hMax = 1, vMax = 1;
    for (const TComponent& c : frame.Components) {
        hMax = std::max(hMax, c.H);
        vMax = std::max(vMax, c.V);
    }
    const bool single = scan.size() == 1;
    const int64_t mcus = single ? int64_t{(frame.Width + 7) / 8} * ((frame.Height + 7) / 8)
                                : int64_t{(frame.Width + 8 * hMax - 1) / (8 * hMax)} *
                                      ((frame.Height + 8 * vMax - 1) / (8 * vMax));
    int64_t blocksPerMcu = 0;
    for (const TComponent* c : scan)
        blocksPerMcu += single ? 1 : c->H * c->V;
    // A block has at most 64 symbols; their count must fit the frequencies.
    const int64_t maxSymbols = mcus * blocksPerMcu * 64;
    if (maxSymbols > int64_t{0xFFFFFFFF})
        Unexpected("a picture too large for one pass");
    FSymbols.resize(static_cast<std::size_t>(maxSymbols));
    uint32_t* symbol = FSymbols.data();
    std::array<std::array<uint32_t, 257>, kSlots> freq{};
    TBitReader in(jpeg + scanStart, jpeg + size);
    for (int64_t m = 0; m < mcus; ++m)
        for (const TComponent* c : scan) {
            const int blocks = single ? 1 : c->H * c->V;
            const TDecodeTable& dc = *decode[static_cast<std::size_t>(c->DcSlot)];
            const TDecodeTable& ac = *decode[static_cast<std::size_t>(c->AcSlot)];
            auto& dcFreq = freq[static_cast<std::size_t>(c->DcSlot)];
            auto& acFreq = freq[static_cast<std::size_t>(c->AcSlot)];
            for (int b = 0; b < blocks; ++b) {
                in.Fill();
                uint32_t extra = 0;
                const int s = in.Decode(dc, 0xFF, extra);
                ++dcFreq[static_cast<std::size_t>(s)];
                *symbol++ = Pack(c->DcSlot, s, s, extra);
                for (int k = 1; k < 64;) {
                    in.Fill();
                    const int rs = in.Decode(ac, 15, extra);
                    const int run = rs >> 4, bits = rs & 15;
                    ++acFreq[static_cast<std::size_t>(rs)];
                    *symbol++ = Pack(c->AcSlot, rs, bits, extra);
                    if (bits == 0) {
                        if (run != 15)
                            break;  // end of block
                        k += 16;
                        continue;
                    }
                    k += run + 1;
                    if (k > 64)
                        Unexpected("an AC coefficient out of its block");
                }
            }
        }
    in.Fill();
    if (in.Overrun())
        Unexpected("a scan shorter than its blocks");
    const std::size_t markerAt = static_cast<std::size_t>(in.MarkerAt() - jpeg);
    if (markerAt + 2 != size || jpeg[markerAt + 1] != 0xD9)
        Unexpected("anything but the end of image after the scan");

    std::array<THuffTable, kSlots> fitted;
    std::array<uint32_t, kSlots * 256> codes{};
    for (int slot = 0; slot < kSlots; ++slot)
        if (used[static_cast<std::size_t>(slot)]) {
            fitted[static_cast<std::size_t>(slot)] = OptimalTable(freq[static_cast<std::size_t>(slot)]);
            EncodeTable(fitted[static_cast<std::size_t>(slot)], codes.data() + slot * 256);
        }
    // Each symbol takes at most 27 bits, each of its bytes at most two.
    const std::size_t count = static_cast<std::size_t>(symbol - FSymbols.data());
    FScan.resize(count * 7 + 2);
    TBitWriter bitsOut(FScan.data());
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t p = FSymbols[i];
        const uint32_t code = codes[(p >> 28) * 256 + (p & 0xFF)];
        const int extra = (p >> 8) & 15;
        bitsOut.Put((code >> 8) << extra | ((p >> 12) & 0xFFFF), static_cast<int>(code & 0xFF) + extra);
    }
    FScan.resize(static_cast<std::size_t>(bitsOut.Finish() - FScan.data()));

    // The file again: its segments as they were, the fitted tables where the
    // tables were (those the scan uses, in the file's order), the new scan.
    out.Write(jpeg, firstTable);
    for (const int slot : tableOrder)
        if (used[static_cast<std::size_t>(slot)])
            AppendTable(out, slot, fitted[static_cast<std::size_t>(slot)]);
    out.Write(jpeg + tablesEnd, scanStart - tablesEnd);
    out.Write(FScan.data(), FScan.size());
    const uint8_t end[2] = {0xFF, 0xD9};
    out.Write(end, 2);
}
