/*
 * Saves a tile as PNG at deflate level 9, through the caller's reusable workspace or one made for
 * the call.
 */
#include "encoding/png_encoder.h"

void EncodeTilePNG(const TBitmap& tile, TMemoryStream& out, TPngEncoderContext& context)
{
    TPNGObject image;
    image.SetWorkspace(&context.Workspace);
    image.Assign(tile);
    image.SetDeflateLevel(9);
    image.SaveToStream(out);
}

void EncodeTilePNG(const TBitmap& tile, TMemoryStream& out)
{
    TPngEncoderContext context;
    EncodeTilePNG(tile, out, context);
}
