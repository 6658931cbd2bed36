#pragma once
// The picture the point picker shows: a BMP, PNG or JPEG file as a 24-bit
// image that the picker may draw into.
#include <QImage>
#include <QString>

// Throws Exception "Unknown picture file extension (.<ext>)" for any other
// extension, EStreamError "Cannot open file ..." when the file cannot be
// opened, EInvalidGraphic naming the path when it is no valid picture.
QImage LoadPickerPicture(const QString& path);
