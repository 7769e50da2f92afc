#pragma once

#include <QColor>

namespace zel::palette {

// The layout's colour names. Pure colours are fixed by definition; the
// system colours get fixed values here, as Linux desktops have no matching
// colour scheme, so every screen shows the same console.
inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clRed{255, 0, 0};
inline const QColor clBlue{0, 0, 255};
inline const QColor clYellow{255, 255, 0};
inline const QColor clAqua{0, 255, 255};
inline const QColor clLime{0, 255, 0};
inline const QColor clFuchsia{255, 0, 255};
inline const QColor clGreen{0, 128, 0};
inline const QColor clGray{128, 128, 128};
inline const QColor clSilver{192, 192, 192};
inline const QColor clMoneyGreen{192, 220, 192};

// System colours, fixed.
inline const QColor clWindow{255, 255, 255};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clBackground{58, 110, 165}; // desktop
inline const QColor clHighlight{0, 120, 215};
inline const QColor clActiveCaption{153, 180, 209};
inline const QColor clAppWorkSpace{171, 171, 171};
inline const QColor clInfoBk{255, 255, 225};

// Colour numbers of the layout carry red in the low byte, blue in the high one.
inline QColor fromColorNumber(unsigned number)
{
    return QColor(int(number & 0xFF), int((number >> 8) & 0xFF), int((number >> 16) & 0xFF));
}

} // namespace zel::palette
