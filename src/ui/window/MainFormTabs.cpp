/*
 * Paints one tab, first the background and then the centred caption, with colours and weight
 * chosen by whether the tab is active. An inactive tab is filled a little beyond its rectangle,
 * except on the inner controls, which keep to it.
 */
#include "ui/window/MainForm.h"

#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/window/Palette.h"

#include <QPainter>

namespace zel {

namespace {
constexpr int kInactiveExtension = 2; // reaches from a top tab down to its page
const QStringList kInnerControls = {QStringLiteral("PC_F1"), QStringLiteral("PC_F2"),
                                    QStringLiteral("PC_F3"), QStringLiteral("PC_F4")};
} // namespace

void TForm1::PC_MainDrawTab(QTabWidget* Control, QPainter& canvas, int TabIndex, const QRect& Rect,
                            bool Active)
{
    QFont font = canvas.font();
    font.setBold(Active);
    const QColor brush = Active ? palette::clBlack : palette::clAppWorkSpace;
    const QColor textColour = Active ? palette::clWindow : palette::clBlack;
    QRect fill = Active ? Rect : Rect.adjusted(0, 0, 0, kInactiveExtension);

    const QString name = Control->objectName();
    if (name == QLatin1String("PC_Main")) {
        QString caption = BaseCaption;
        if (TabIndex >= 0 && TabIndex < kFurnaceCount)
            caption += PC_Main->tabText(TabIndex);
        setWindowTitle(caption);
    } else if (kInnerControls.contains(name)) {
        fill = Rect;
    }

    canvas.fillRect(fill, brush);
    canvas.setFont(font);
    canvas.setPen(textColour);
    // Set only after the fill, which for an inactive top tab reaches 2 pixels below Rect, 22
    // instead of 20 for a tab 20 high. Clipping earlier would cut that strip off.
    canvas.setClipRect(Rect);
    canvas.drawText(Rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                    Control->tabText(TabIndex));
}

} // namespace zel
