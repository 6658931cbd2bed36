#pragma once
// The face of both windows: the desktop's sans-serif at 8 points, in place of
// a face Linux does not have.
#include <QFont>

QFont WindowFont();
// The same face at a height given in pixels (picker titles, the link).
QFont WindowFontPixels(int pixels);
