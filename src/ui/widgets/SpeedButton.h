#pragma once

#include <QToolButton>

namespace zel {

// A flat button drawn as the desktop's speed buttons are: only its caption
// on whatever lies behind it; under the mouse a raised one-pixel edge, and
// pressed a sunken one with the caption a pixel down and right. It never
// paints a face of its own, so captions in white or yellow stay readable.
class SpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zel
