#pragma once

#include <QTabWidget>

class QPainter;

#include <functional>

namespace zel {

// A page control whose tabs are painted by a handler, one call per tab with
// its index, rectangle and selected state. The selected tab is painted last.
// Before each call the painter carries the control's own font and a brush of
// the control's background, so one call's changes never reach the next tab.
class OwnerDrawTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    using DrawTabHandler = std::function<void(QTabWidget* control, QPainter& canvas, int tabIndex,
                                              const QRect& rect, bool active)>;

    explicit OwnerDrawTabWidget(QWidget* parent = nullptr);
    void setDrawTabHandler(DrawTabHandler handler);
    const DrawTabHandler& drawTabHandler() const;

    static constexpr int kInactiveInset = 2;

    // The tab bar's rectangle of tab `index`, in the tab bar's coordinates.
    QRect tabRect(int index) const;
    // The rectangle the handler receives: unselected tabs are inset at the
    // top and bottom.
    QRect tabRect(int index, bool active) const;
    QTabBar* bar() const { return tabBar(); }

    // Gives the tab row whatever height leaves the pages `height` at the
    // control's current height: the layout fixes its pages' size, not its
    // tabs'. Call once the pages are added and the control placed.
    void setPageHeight(int height);

private:
    class Bar;
    Bar* m_bar;
    DrawTabHandler m_handler;
};

} // namespace zel
