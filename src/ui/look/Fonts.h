#pragma once

#include <QFont>

namespace zel {

// The faces the layout names, each mapped once to a like face from Debian's
// font packages (fonts-dejavu-core, fonts-nanum).
enum class FontFace
{
    MsSansSerif,   // "MS Sans Serif": sans, Korean fallback
    Terminal,      // "Terminal": fixed pitch
    Gulim,         // "굴림": Korean sans
    Dotum,         // "돋움": Korean sans
    TimesNewRoman, // serif
    Arial,         // sans
};

// pixelHeight is the character height in pixels, as the layout gives it.
QFont layoutFont(FontFace face, int pixelHeight, bool bold = false);

// The window font every control without a font of its own inherits.
QFont windowFont();

} // namespace zel
