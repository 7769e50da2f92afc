/*
 * Builds a QFont from a layout face: familiesFor() lists the substitute families in order of
 * preference, and layoutFont() adds size, weight and style hint.
 */
#include "Fonts.h"

#include <QStringList>

namespace zel {

namespace {
const QString kKorean = QStringLiteral("NanumGothic");

QStringList familiesFor(FontFace face)
{
    switch (face) {
    case FontFace::MsSansSerif:
    case FontFace::Arial:
        return {QStringLiteral("DejaVu Sans"), kKorean};
    case FontFace::Terminal:
        return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("NanumGothicCoding")};
    case FontFace::Gulim:
    case FontFace::Dotum:
        // The Korean family leads here, so Latin letters come from it too; the sans faces above
        // use it only for characters their first family lacks.
        return {kKorean, QStringLiteral("DejaVu Sans")};
    case FontFace::TimesNewRoman:
        return {QStringLiteral("DejaVu Serif"), kKorean};
    }
    return {QStringLiteral("DejaVu Sans")};
}
} // namespace

QFont layoutFont(FontFace face, int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies(familiesFor(face));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    if (face == FontFace::Terminal)
        font.setFixedPitch(true);
    // The hint guides Qt's choice when none of the families is installed.
    font.setStyleHint(face == FontFace::Terminal        ? QFont::Monospace
                      : face == FontFace::TimesNewRoman ? QFont::Serif
                                                        : QFont::SansSerif);
    return font;
}

QFont windowFont()
{
    return layoutFont(FontFace::MsSansSerif, 11);
}

} // namespace zel
