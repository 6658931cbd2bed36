#pragma once
// A picture read in order at 1 : factor of its size, for views that show it
// small: each side divided and rounded up, each pixel about the average of
// the factor x factor square it stands for (TRowReducer's squares). Where the
// library can decode at a smaller size it does, and costs a fraction of a
// whole decode: libjpeg's DCT scaling gives a JPEG at 1/2, 1/4 or 1/8 (the
// rest of a larger factor by averaging). Other pictures, and JPEG in CMYK, are
// decoded whole and averaged as their rows pass, in bounded memory.
#include <memory>
#include <string>

#include "pictures/picture_reader.h"

// `factor` is a power of two from 1 to 2^24. Opens as OpenPngReader and the
// others do (PNG, JPEG, TIFF), with the same messages; a picture of another
// format throws EInvalidGraphic as ReadablePictureFormat does.
std::unique_ptr<TPictureReader> OpenReducedPicture(const std::string& path, int factor,
                                                   const TReaderOptions& options = {});

// The rows of `source` reduced by `factor` (TRowReducer), read in order.
std::unique_ptr<TPictureReader> ReduceRows(std::unique_ptr<TPictureReader> source, int factor);

// The factor libjpeg takes of `factor` for a JPEG (1, 2, 4 or 8), for
// callers and tests that must know which part was the library's.
int JpegScaleOf(int factor);

// A JPEG picture's size from its header alone, and whether OpenReducedPicture
// decodes it at a smaller size (not CMYK): true for such a JPEG; false for
// any other picture, read or not. Throws what opening the JPEG throws.
bool ScaledJpegSize(const std::string& path, int& width, int& height);
