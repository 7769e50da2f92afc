#include "FurnaceSegmentImage.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace zel {

namespace {
const QColor kBorder{188, 187, 187};
const QColor kDarkest{130, 125, 176};  // top and bottom rows
const QColor kLightest{205, 199, 250}; // middle rows
constexpr int kWidth = 120;
constexpr int kHeight = 90;

// Brightness of a cylinder seen side-on at height u in -1..1.
double cylinderLight(double u)
{
    return std::sqrt(std::max(0.0, 1.0 - u * u));
}

int mix(int dark, int light, double t)
{
    return int(std::lround(dark + (light - dark) * t));
}
} // namespace

QImage furnaceSegmentImage()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    image.fill(kBorder);

    const int rows = kHeight - 2;
    auto heightOf = [rows](int row) { return (row + 0.5) / rows * 2.0 - 1.0; };
    // Stretch the shading so the outer rows get the darkest colour and the
    // middle ones the lightest exactly.
    const double edge = cylinderLight(heightOf(0));
    const double middle = cylinderLight(heightOf(rows / 2));
    for (int row = 0; row < rows; ++row) {
        const double t = (cylinderLight(heightOf(row)) - edge) / (middle - edge);
        const QColor colour(mix(kDarkest.red(), kLightest.red(), t),
                            mix(kDarkest.green(), kLightest.green(), t),
                            mix(kDarkest.blue(), kLightest.blue(), t));
        for (int x = 1; x < kWidth - 1; ++x)
            image.setPixelColor(x, row + 1, colour);
    }
    return image;
}

} // namespace zel
