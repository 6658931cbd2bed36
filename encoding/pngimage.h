#pragma once
// A PNG image object that writes 8-bit truecolour images: the signature and a
// list of chunks, each of which writes itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/pngzlib.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

class TPNGObject;

// PNG filter types and the bits that stand for them in a filter set.
enum TPngFilter : uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };
constexpr uint8_t FilterBit(TPngFilter type) { return static_cast<uint8_t>(1u << type); }
constexpr uint8_t AllPngFilters = 0x1F;

// The working rows of one image-data write. Every buffer keeps one spare byte
// in front of its row, so that the filter byte and the row reach the
// compressor as one piece.
class TPngRowBuffers {
public:
    // Sizes the buffers for rows of up to `maxRowLength` bytes with
    // `pixelStep` bytes per pixel, keeping memory from earlier images.
    void Prepare(std::size_t maxRowLength, std::size_t pixelStep, uint8_t rowFilters);
    // Begins a run of rows of `rowLength` bytes: the prior row becomes zero.
    void StartPass(std::size_t rowLength);

    std::size_t RowLength() const { return FRowLength; }
    std::size_t PixelStep() const { return FPixelStep; }
    uint8_t* RawRow() { return FRaw.data() + 1; }
    uint8_t* PriorRow() { return FPrior.data() + 1; }
    // The filtered row of `type`; for None that is the prior row, which holds
    // the current row once it has been filtered.
    uint8_t* Candidate(TPngFilter type) { return type == pfNone ? PriorRow() : FCandidate[type - 1].data() + 1; }
    // The candidate with its filter byte in front, ready to compress.
    uint8_t* FilteredLine(TPngFilter type) { return Candidate(type) - 1; }
    // Makes the current row the prior row of the next; the raw row's old
    // content is garbage afterwards.
    void SwapRawAndPrior() { FRaw.swap(FPrior); }

private:
    std::size_t FRowLength = 0;
    std::size_t FPixelStep = 0;
    std::vector<uint8_t> FRaw;
    std::vector<uint8_t> FPrior;
    std::array<std::vector<uint8_t>, 4> FCandidate;
};

// Everything that writing image data allocates. Kept by a caller that writes
// many images (one per thread), so that no image pays for it anew.
struct TPngWorkspace {
    TZDeflater Deflater;
    TPngRowBuffers Rows;
    std::vector<uint8_t> Output;  // the body of each IDAT chunk as it fills
};

class TChunk {
public:
    TChunk(TPNGObject& owner, const char (&chunkType)[5]);
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The chunk type as text, "IHDR" for TChunkIHDR.
    virtual std::string TypeName() const;
    // Writes the whole chunk at the stream's position.
    virtual void WriteChunk(TMemoryStream& stream);

    const std::array<uint8_t, 4>& ChunkType() const { return FChunkType; }
    const std::vector<uint8_t>& Body() const { return FBody; }
    uint32_t BodySize() const;
    TPNGObject& OwnerImage() const { return FOwnerImage; }

    // Writes length, type, body and CRC-32 of a chunk.
    static void WriteFramed(TMemoryStream& stream, const std::array<uint8_t, 4>& chunkType, const uint8_t* body,
                            std::size_t bodySize);

protected:
    std::vector<uint8_t> FBody;

private:
    std::array<uint8_t, 4> FChunkType;
    TPNGObject& FOwnerImage;
};

class TChunkIHDR : public TChunk {
public:
    explicit TChunkIHDR(TPNGObject& owner) : TChunk(owner, "IHDR") {}

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 8;
    uint8_t ColorType = 2;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;

    // (Re)creates the zero-filled, bottom-up pixel store for the header's
    // size and format. Only 8-bit truecolour is written; anything else is
    // refused.
    void PreparePixelStore();
    // Stored row `storeRow` (0 = bottom image row): blue, green, red pixels.
    const uint8_t* StoreRow(uint32_t storeRow) const { return FPixelStore.data() + FStoreStride * storeRow; }
    uint8_t* StoreRow(uint32_t storeRow) { return FPixelStore.data() + FStoreStride * storeRow; }
    std::size_t StoreStride() const { return FStoreStride; }
    std::size_t StoreSize() const { return FPixelStore.size(); }

    void WriteChunk(TMemoryStream& stream) override;

private:
    std::vector<uint8_t> FPixelStore;
    std::size_t FStoreStride = 0;
};

class TChunkIDAT : public TChunk {
public:
    explicit TChunkIDAT(TPNGObject& owner) : TChunk(owner, "IDAT") {}

    // Writes the image data as a run of IDAT chunks.
    void WriteChunk(TMemoryStream& stream) override;

    // Filters the raw row of `rows` with every type of the owner's RowFilters,
    // makes it the prior row, and returns the type to write it with.
    TPngFilter ChooseRowFilter(TPngRowBuffers& rows) const;

private:
    void WriteRows(TMemoryStream& stream, TPngWorkspace& work, const TChunkIHDR& header);
    void WriteRow(TMemoryStream& stream, TPngWorkspace& work);
    void DeflateBytes(TMemoryStream& stream, TPngWorkspace& work, const uint8_t* data, std::size_t count);
    void FinishDeflate(TMemoryStream& stream, TPngWorkspace& work);
    void WriteIdatChunk(TMemoryStream& stream, const uint8_t* data, std::size_t count);
};

class TChunkIEND : public TChunk {
public:
    explicit TChunkIEND(TPNGObject& owner) : TChunk(owner, "IEND") {}
};

// The chunks of an image in file order; owns them.
class TPNGList {
public:
    void Add(std::unique_ptr<TChunk> chunk) { FItems.push_back(std::move(chunk)); }
    std::size_t Count() const { return FItems.size(); }
    // The chunk at `index`, or nullptr at or past the count.
    TChunk* Item(std::size_t index) const { return index < FItems.size() ? FItems[index].get() : nullptr; }
    // The first chunk of class T, or nullptr.
    template <class T>
    T* ItemFromClass() const
    {
        for (const auto& chunk : FItems)
            if (auto* found = dynamic_cast<T*>(chunk.get()))
                return found;
        return nullptr;
    }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TChunk>> FItems;
};

class TPNGObject {
public:
    static constexpr int32_t MinIdatChunkLimit = 65535;

    TPNGObject() = default;
    ~TPNGObject() { ClearChunks(); }
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    // Filter types tried per row; bit n stands for type n.
    uint8_t RowFilters() const { return FRowFilters; }
    void SetRowFilters(uint8_t filters) { FRowFilters = filters; }
    // zlib level; not checked here, zlib refuses what it cannot use.
    uint8_t DeflateLevel() const { return FDeflateLevel; }
    void SetDeflateLevel(uint8_t level) { FDeflateLevel = level; }
    // Size of every full IDAT chunk; values below 65535 become 65535.
    int32_t IdatChunkLimit() const { return FIdatChunkLimit; }
    void SetIdatChunkLimit(int32_t limit) { FIdatChunkLimit = limit < MinIdatChunkLimit ? MinIdatChunkLimit : limit; }
    // 0 none, 1 Adam7; other values are refused.
    uint8_t Interlacing() const { return FInterlacing; }
    void SetInterlacing(uint8_t method);

    TPNGList& Chunks() { return FChunks; }
    const TPNGList& Chunks() const { return FChunks; }
    void ClearChunks() { FChunks.Clear(); }

    // Buffers and compressor to write with; nullptr (the default) makes every
    // save allocate its own. Not owned; must outlive the saves that use it.
    void SetWorkspace(TPngWorkspace* workspace) { FWorkspace = workspace; }
    TPngWorkspace* Workspace() const { return FWorkspace; }

    // The image becomes the bitmap: chunks IHDR, IDAT, IEND and its pixels.
    void Assign(const TBitmap& bitmap) { BuildFromBitmap(bitmap); }
    void BuildFromBitmap(const TBitmap& bitmap);

    // Writes the signature and every chunk at the stream's position.
    void SaveToStream(TMemoryStream& stream);

private:
    uint8_t FRowFilters = FilterBit(pfSub);
    uint8_t FDeflateLevel = 7;
    int32_t FIdatChunkLimit = MinIdatChunkLimit;
    uint8_t FInterlacing = 0;
    TPNGList FChunks;
    TPngWorkspace* FWorkspace = nullptr;
};

// CRC-32 of the PNG standard over `count` bytes, continuing from `crc`
// (start with 0).
uint32_t PngCrc32(uint32_t crc, const uint8_t* data, std::size_t count);
