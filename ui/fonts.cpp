#include "ui/fonts.h"

#include <QFontDatabase>

QFont WindowFont()
{
#ifdef Q_OS_WIN
    // "Sans Serif" is a name only fontconfig knows. Windows has no face of
    // that name and substitutes what it likes: under wine with only the
    // DejaVu faces, a math face whose line is taller than the one-line boxes,
    // which then showed their text nowhere. Windows' own dialog face instead.
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
#else
    QFont font(QStringLiteral("Sans Serif"));
#endif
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
