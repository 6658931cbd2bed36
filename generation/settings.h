#pragma once
// The values of one generation run.
#include <string>

#include "platform/codepage.h"
#include "stores/storage.h"

enum class TCompression { Adaptive = 0, PNG = 1, JPEG = 2 };
enum class TDepthHint { Auto = 0, Bit8 = 1, Bit16 = 2 };

// File name extensions of point lists, by list format: only "txt" is used.
inline constexpr const char* PointListExt[2] = {"txt", "dat"};

// The offered tile sizes, in pixels.
inline constexpr int kTileSizes[] = {64, 96, 128, 192, 256, 384, 512};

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
};

bool IsOfferedTileSize(int size);
