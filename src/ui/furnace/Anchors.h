#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace zel {

// Keeps a child at a fixed distance from the edges of its parent it is
// anchored to, measured at the parent's design size: anchored left and
// right it stretches, right only it moves with the right edge, and likewise
// vertically. A child anchored on no side of an axis keeps its place on it.
// The child's current geometry is taken as its design geometry. Every child
// of one parent must be registered with the same design size.
void anchorChild(QWidget* child, Qt::Edges anchors, QSize parentDesignSize);

// Places the anchored children of `parent` for its current size, and those
// of anchored children that hold anchored children of their own. Runs by
// itself whenever the parent is resized.
void applyAnchors(QWidget* parent);

// Where a child designed at `design` in a parent of `parentDesignSize` goes
// in a parent of `parentSize`.
QRect anchoredGeometry(const QRect& design, Qt::Edges anchors, QSize parentDesignSize,
                       QSize parentSize);

} // namespace zel
