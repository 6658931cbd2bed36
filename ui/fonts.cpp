#include "ui/fonts.h"

QFont WindowFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QFont WindowFontPixels(int pixels)
{
    QFont font = WindowFont();
    font.setPixelSize(pixels);
    return font;
}
