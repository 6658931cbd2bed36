#pragma once
// The values of one generation run, and the choices they are taken from.
#include <cstdint>
#include <optional>
#include <string>

#include "encoding/compression.h"
#include "encoding/jpeg_tables.h"
#include "encoding/tile_encoder.h"
#include "maps/map_format.h"
#include "platform/choice.h"
#include "platform/codepage.h"
#include "stores/store_kind.h"

// The colour-depth hint written for the viewer; it does not change the tiles.
enum class TDepthHint { Auto = 0, Bit8 = 1, Bit16 = 2 };

// In the window's order.
inline constexpr TChoice<TDepthHint> kDepthHints[] = {
    {TDepthHint::Auto, "auto", "<auto>"},
    {TDepthHint::Bit8, "8", "8 bit"},
    {TDepthHint::Bit16, "16", "16 bit"},
};

// A map's default name is its source's file name less the extension: the
// last 4 characters, or 5 for these (in any case).
inline constexpr const char* kFiveCharacterExtensions[] = {".tiff", ".jpeg"};

// The rectangle of the source picture that becomes the map, in source pixels.
struct TCrop {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// The longest caption, in characters: the phone viewer's caption line.
inline constexpr int kMaxCaptionCharacters = 32;

struct GenerationSettings {
    std::string SourcePath;
    std::string MapName;     // UTF-8; names files on disk and in the descriptor
    std::string MapCaption;  // UTF-8; converted to CodePage for the descriptor
    std::string OutputRoot;  // a folder; a missing trailing '/' is added
    int TileWidth = 192;
    int TileHeight = 192;
    TStoreKind StoreKind = TStoreKind::Block64;
    TCompression Compression = TCompression::Adaptive;
    TDepthHint DepthHint = TDepthHint::Auto;
    int PointListFormat = 0;
    // The two lists as their files hold them: code-page bytes, CR LF breaks.
    std::string WaymarkLines;
    std::string PointLines;
    std::string CodePage = kDefaultCodePage;
    TJpegTables JpegTables = TJpegTables::Standard;
    std::optional<TCrop> Crop;  // none: the whole picture
    // Bytes the run may hold; 0: what the process can get (memory_plan.h).
    uint64_t MemoryLimit = 0;
};

// Makes `encoder` the tile encoder of the settings (compression, JPEG tables):
// the one place every pipeline and the writer take theirs from.
void MakeTileEncoder(const GenerationSettings& settings, std::optional<TTileEncoder>& encoder);
