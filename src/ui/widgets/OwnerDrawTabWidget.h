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
    // The pages sit this far inside the control at both sides and at the end
    // away from the tabs, as the layout's page sizes take it: 1016 wide
    // around pages of 1008, and 1008 around pages of 1000.
    static constexpr int kPageInset = 4;

    // The tab bar's rectangle of tab `index`, in the tab bar's coordinates.
    QRect tabRect(int index) const;
    // The rectangle the handler receives: unselected tabs are inset at the
    // top and bottom.
    QRect tabRect(int index, bool active) const;
    QTabBar* bar() const { return tabBar(); }

    // Gives the tab row whatever height leaves the pages `pageHeight` when
    // the control is `controlHeight` high: the layout fixes its pages' size,
    // not its tabs'. Call once the pages are added.
    void setPageHeight(int pageHeight, int controlHeight);

private:
    class Bar;
    Bar* m_bar;
    DrawTabHandler m_handler;
};

} // namespace zel
