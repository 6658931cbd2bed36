#pragma once
// The picture a run reads, recognised by its first bytes: a BMP file is read
// at any place, from several threads at once (a TTileSource); PNG, JPEG and
// TIFF pictures are read once, top to bottom, through their library's reader.
// A written map (its descriptor, told by its first line) is read at any place
// too, its tiles decoded through maps/.
#include <memory>
#include <string>

#include "generation/tile_source.h"
#include "pictures/picture_reader.h"
#include "platform/codepage.h"

struct TPictureSource {
    std::unique_ptr<TTileSource> Random;     // BMP
    std::unique_ptr<TPictureReader> Rows;    // the others

    int Width() const { return Random ? Random->Width() : Rows->Width(); }
    int Height() const { return Random ? Random->Height() : Rows->Height(); }
};

// Opens the picture; a written map's descriptor and lists are read in
// `options.CodePage`. The readers of the formats read in order are wrapped so
// that, like the BMP source, they stop with "The source picture "<path>"
// changed during the run" when the file changes (TFileReader::ChangedSince). Throws what
// the format recognition and the readers throw (every message names the
// file). With a gate, the readers weigh what they will hold before they take
// it; the stop is asked while a picture is decoded whole at opening (an
// interlaced PNG, a multi-scan JPEG): EPictureStopped when it says so
// (picture_reader.h).
TPictureSource OpenPictureSource(const std::string& path, const TReaderOptions& options = {});

// Refuses a file that holds no picture Tessellor reads: EInvalidGraphic
// ""<path>" is a GIF picture; Tessellor reads BMP, PNG, JPEG and TIFF". A file
// that cannot be opened passes, to be reported where it is opened.
void RefuseUnreadablePicture(const std::string& path);
