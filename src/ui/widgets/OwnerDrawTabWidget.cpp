#include "OwnerDrawTabWidget.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace zel {

namespace {

// The desktop's style, except that the pages keep kPageInset from the
// control's edges where the style would give them only its thin frame.
class PageInsetStyle : public QProxyStyle
{
public:
    explicit PageInsetStyle(QObject* owner) : QProxyStyle(QApplication::style()->name())
    {
        setParent(owner);
    }

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subElementRect(element, option, widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
        if (element != SE_TabWidgetTabContents || !frame)
            return rect;
        const int inset = OwnerDrawTabWidget::kPageInset;
        rect.setLeft(frame->rect.left() + inset);
        rect.setRight(frame->rect.right() - inset);
        if (frame->shape == QTabBar::RoundedSouth || frame->shape == QTabBar::TriangularSouth)
            rect.setTop(frame->rect.top() + inset);
        else
            rect.setBottom(frame->rect.bottom() - inset);
        return rect;
    }
};

} // namespace

class OwnerDrawTabWidget::Bar : public QTabBar
{
public:
    explicit Bar(OwnerDrawTabWidget* control) : QTabBar(control), m_control(control) {}

    void setTabHeight(int height)
    {
        m_tabHeight = height;
        // Lays the tabs out anew, and the control around them.
        setIconSize(iconSize());
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        if (m_tabHeight > 0)
            size.setHeight(m_tabHeight);
        return size;
    }

    void paintEvent(QPaintEvent* event) override
    {
        const DrawTabHandler& handler = m_control->drawTabHandler();
        if (!handler) {
            QTabBar::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const int selected = currentIndex();
        // The selected tab last, so that whatever it draws lies on top.
        for (int i = 0; i < count(); ++i) {
            if (i != selected)
                drawTab(painter, handler, i, false);
        }
        if (selected >= 0 && selected < count())
            drawTab(painter, handler, selected, true);
    }

private:
    void drawTab(QPainter& painter, const DrawTabHandler& handler, int index, bool active)
    {
        // Every tab starts from the control's own font and background, so a
        // change one call makes never reaches the next tab.
        painter.save();
        painter.setFont(m_control->font());
        painter.setBrush(m_control->palette().brush(m_control->backgroundRole()));
        handler(m_control, painter, index, m_control->tabRect(index, active), active);
        painter.restore();
    }

    OwnerDrawTabWidget* m_control;
    int m_tabHeight = 0; // 0: as the font gives it
};

OwnerDrawTabWidget::OwnerDrawTabWidget(QWidget* parent) : QTabWidget(parent), m_bar(new Bar(this))
{
    setStyle(new PageInsetStyle(this));
    setTabBar(m_bar);
    // Not a tab stop: the operator switches pages with the mouse only.
    m_bar->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
}

void OwnerDrawTabWidget::setDrawTabHandler(DrawTabHandler handler)
{
    m_handler = std::move(handler);
    m_bar->update();
}

const OwnerDrawTabWidget::DrawTabHandler& OwnerDrawTabWidget::drawTabHandler() const
{
    return m_handler;
}

void OwnerDrawTabWidget::setPageHeight(int pageHeight, int controlHeight)
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect.setHeight(controlHeight);
    const QRect pages = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    // What the pages lack or have too much the tab row gives up or takes.
    m_bar->setTabHeight(option.tabBarSize.height() + pages.height() - pageHeight);
}

QRect OwnerDrawTabWidget::tabRect(int index) const
{
    return m_bar->tabRect(index);
}

QRect OwnerDrawTabWidget::tabRect(int index, bool active) const
{
    // Unselected tabs stand 2 px shorter at each end, as on the desktop, so
    // the selected one stands out and a handler can close the gap to the page.
    const QRect rect = m_bar->tabRect(index);
    return active ? rect : rect.adjusted(0, kInactiveInset, 0, -kInactiveInset);
}

} // namespace zel
