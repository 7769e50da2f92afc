/*
 * Builds a row of sunken text panels from the kPanels table and gives access to their texts by an
 * index counted from 0. The constructor fills every entry of m_panels, and the accessors rely on
 * that.
 */
#include "StatusBar.h"

#include "ui/look/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zel {

namespace {
struct PanelLayout
{
    int width; // 0: the rest
    Qt::Alignment alignment;
};

// The fixed widths add up to 770 pixels, so a bar 1000 wide leaves 230 for the last panel.
constexpr PanelLayout kPanels[StatusBar::kPanelCount] = {
    {150, Qt::AlignHCenter}, {120, Qt::AlignHCenter}, {300, Qt::AlignHCenter},
    {50, Qt::AlignHCenter},  {50, Qt::AlignHCenter},  {50, Qt::AlignHCenter},
    {50, Qt::AlignLeft},     {0, Qt::AlignLeft},
};
} // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    setFixedHeight(kHeight);
    setFont(windowFont());
    // Without this the widget would not paint the Window colour set below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kPanelCount; ++i) {
        auto* label = new QLabel(this);
        // "Panel1", "Panel5" … are the data views' bottom bars: a name of
        // their own keeps a lookup by name from finding the wrong widget.
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(kPanels[i].alignment | Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
        label->setIndent(2);
        if (kPanels[i].width > 0) {
            label->setFixedWidth(kPanels[i].width);
            layout->addWidget(label);
        } else {
            label->setMinimumWidth(0);
            // Ignored takes the text's own width out of the layout, so a long text cannot widen
            // the window; the stretch of 1 gives the label the space left over.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            layout->addWidget(label, 1);
        }
        m_panels[i] = label;
    }
}

QString StatusBar::panelText(int panel) const
{
    return m_panels[panel]->text();
}

// As in panelText, panel must lie between 0 and kPanelCount - 1.
void StatusBar::setPanelText(int panel, const QString& text)
{
    m_panels[panel]->setText(text);
}

} // namespace zel
