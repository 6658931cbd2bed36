#include "generation/tile_source.h"

#include "platform/bmp.h"

std::unique_ptr<TTileSource> OpenTileSource(const std::string& path)
{
    return std::make_unique<TBitmapTileSource>(LoadBmpFile(path));
}
