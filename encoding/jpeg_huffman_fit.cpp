#include "encoding/jpeg_huffman_fit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace {

[[noreturn]] void Unexpected(const std::string& what)
{
    throw Exception("A JPEG tile cannot get fitted Huffman tables: " + what);
}

int Be16(const uint8_t* p)
{
    return p[0] << 8 | p[1];
}

}  // namespace

// The optimal table for the frequencies (Annex K.2): a Huffman code over the
// symbols that occur and one reserved symbol (256), so that no code is all
// ones; codes longer than 16 bits moved up as in K.3. The two smallest counts
// are merged first, a tie going to the larger symbol number, so the lengths,
// and the table, are those of the standard's procedure.
THuffmanTable OptimalHuffmanTable(const uint32_t* counts)
{
    std::array<uint64_t, 257> freq{};
    std::copy(counts, counts + 256, freq.begin());
    if (std::all_of(freq.begin(), freq.end() - 1, [](uint64_t f) { return f == 0; }))
        return {};  // a table no symbol uses
    constexpr int kMaxLength = 32;
    std::array<int, 257> codesize{};
    std::array<int, 257> others;
    others.fill(-1);
    freq[256] = 1;
    // Count above, 256 - symbol below: the smallest key is the smallest
    // count and, of equal counts, the larger symbol.
    std::array<uint64_t, 257> heap;
    std::size_t size = 0;
    for (int i = 0; i <= 256; ++i)
        if (freq[static_cast<std::size_t>(i)] != 0)
            heap[size++] = freq[static_cast<std::size_t>(i)] << 9 | static_cast<uint64_t>(256 - i);
    const auto greater = std::greater<uint64_t>();
    std::make_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size), greater);
    auto pop = [&] {
        std::pop_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size--), greater);
        return 256 - static_cast<int>(heap[size] & 511);
    };
    while (size > 1) {
        int c1 = pop();
        int c2 = pop();
        freq[static_cast<std::size_t>(c1)] += freq[static_cast<std::size_t>(c2)];
        freq[static_cast<std::size_t>(c2)] = 0;
        heap[size++] = freq[static_cast<std::size_t>(c1)] << 9 | static_cast<uint64_t>(256 - c1);
        std::push_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size), greater);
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
    THuffmanTable t;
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

void ReplaceHuffmanTables(const uint8_t* jpeg, std::size_t size, const THuffmanTable (&tables)[4],
                          TMemoryStream& out)
{
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        Unexpected("no start of image");
    // The table segments, which stand together before the scan.
    std::size_t at = 2, first = 0, end = 0;
    std::vector<int> order;
    for (;;) {
        if (at + 4 > size || jpeg[at] != 0xFF)
            Unexpected("a segment that is not where the one before it ends");
        const int marker = jpeg[at + 1];
        const std::size_t length = static_cast<std::size_t>(Be16(jpeg + at + 2));
        if (length < 2 || at + 2 + length > size)
            Unexpected("a segment longer than the file");
        if (marker == 0xDA)
            break;
        if (marker == 0xC4) {
            if (first != 0 && end != at)
                Unexpected("Huffman tables apart from each other");
            first = first == 0 ? at : first;
            for (std::size_t t = at + 4; t < at + 2 + length;) {
                const int tableClass = jpeg[t] >> 4, id = jpeg[t] & 15;
                if (tableClass > 1 || id > 1 || t + 17 > at + 2 + length)
                    Unexpected("a Huffman table that baseline JPEG does not have");
                order.push_back(tableClass * 2 + id);
                std::size_t count = 0;
                for (int l = 1; l <= 16; ++l)
                    count += jpeg[t + static_cast<std::size_t>(l)];
                t += 17 + count;
            }
            end = at + 2 + length;
        }
        at += 2 + length;
    }
    if (first == 0)
        Unexpected("no Huffman tables before the scan");
    out.Write(jpeg, first);
    for (const int slot : order) {  // class * 2 + id: the order of `tables`
        const THuffmanTable& t = tables[slot];
        const int length = 2 + 1 + 16 + t.Count;
        uint8_t head[5 + 16] = {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                                static_cast<uint8_t>((slot / 2) << 4 | (slot % 2))};
        std::memcpy(head + 5, t.Bits.data() + 1, 16);
        out.Write(head, sizeof head);
        out.Write(t.Values.data(), static_cast<std::size_t>(t.Count));
    }
    out.Write(jpeg + end, size - end);
}
