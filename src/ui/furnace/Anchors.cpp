#include "Anchors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace zel {

namespace {

// One per parent; filters the parent's resize events.
class AnchorKeeper : public QObject
{
public:
    AnchorKeeper(QWidget* parent, QSize designSize)
        : QObject(parent), m_parent(parent), m_designSize(designSize)
    {
        parent->installEventFilter(this);
    }

    static AnchorKeeper* of(QWidget* parent)
    {
        for (QObject* child : parent->children())
            if (auto* keeper = dynamic_cast<AnchorKeeper*>(child))
                return keeper;
        return nullptr;
    }

    void add(QWidget* child, Qt::Edges anchors)
    {
        m_children.push_back({child, child->geometry(), anchors});
        if (!m_parent->size().isEmpty())
            place(m_children.back());
    }

    void apply()
    {
        // Layouts pass through an empty size while a parent is first shown;
        // squeezing the children to nothing then would only cost a redraw.
        if (m_parent->size().isEmpty())
            return;
        for (const Entry& entry : m_children)
            place(entry);
    }

    QSize designSize() const { return m_designSize; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    struct Entry
    {
        QPointer<QWidget> child;
        QRect design;
        Qt::Edges anchors;
    };

    void place(const Entry& entry) const
    {
        if (!entry.child)
            return;
        const QRect rect =
            anchoredGeometry(entry.design, entry.anchors, m_designSize, m_parent->size());
        if (entry.child->geometry() != rect)
            entry.child->setGeometry(rect);
        // A hidden child gets its resize event only when shown; place its
        // own children now so the page is right before it is first shown.
        if (AnchorKeeper* inner = of(entry.child))
            inner->apply();
    }

    QWidget* m_parent;
    QSize m_designSize;
    std::vector<Entry> m_children;
};

// One axis: start and length of the child, design length of the parent.
std::pair<int, int> anchoredSpan(int start, int length, bool nearEdge, bool farEdge,
                                 int designExtent, int extent)
{
    const int growth = extent - designExtent;
    if (nearEdge && farEdge)
        return {start, std::max(0, length + growth)};
    if (farEdge)
        return {start + growth, length};
    return {start, length};
}

} // namespace

QRect anchoredGeometry(const QRect& design, Qt::Edges anchors, QSize parentDesignSize,
                       QSize parentSize)
{
    const auto [x, width] =
        anchoredSpan(design.x(), design.width(), anchors & Qt::LeftEdge, anchors & Qt::RightEdge,
                     parentDesignSize.width(), parentSize.width());
    const auto [y, height] =
        anchoredSpan(design.y(), design.height(), anchors & Qt::TopEdge, anchors & Qt::BottomEdge,
                     parentDesignSize.height(), parentSize.height());
    return {x, y, width, height};
}

void anchorChild(QWidget* child, Qt::Edges anchors, QSize parentDesignSize)
{
    QWidget* parent = child->parentWidget();
    Q_ASSERT(parent);
    AnchorKeeper* keeper = AnchorKeeper::of(parent);
    if (!keeper)
        keeper = new AnchorKeeper(parent, parentDesignSize);
    Q_ASSERT(keeper->designSize() == parentDesignSize);
    keeper->add(child, anchors);
}

void applyAnchors(QWidget* parent)
{
    if (AnchorKeeper* keeper = AnchorKeeper::of(parent))
        keeper->apply();
}

} // namespace zel
