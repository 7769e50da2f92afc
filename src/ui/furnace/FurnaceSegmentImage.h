#pragma once

#include <QImage>

namespace zel {

// The picture of one furnace segment, 120 x 90, 24-bit: a horizontal band
// shaded like a cylinder lit from the front, one colour per row, inside a
// one-pixel light-grey border. The one source of the picture; the BMP in
// assets/ is written from it.
QImage furnaceSegmentImage();

} // namespace zel
