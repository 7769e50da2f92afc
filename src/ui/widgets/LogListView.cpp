/*
 * Draws a log as a flat list of equally high rows under a header that supplies the column widths
 * and positions. Both scroll bars count pixels, so painting, hit testing and selection find rows
 * by dividing by lineHeight() instead of measuring each one. updateGeometries() places the header
 * and then sets the scroll ranges; the ranges must be refreshed whenever the row count, font,
 * header or viewport size changes. Row positions are computed in 64 bits and narrowed at the end.
 * changed() is emitted for inserted rows and for moves of the current cell or the selection.
 */
#include "LogListView.h"

#include "ui/widgets/LogTableModel.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace zel {

namespace {
constexpr int kCellPadding = 4;

// Limits a pixel position to what Qt's int coordinates hold: 200,000,000 rows of 20 pixels make
// 4,000,000,000, which becomes 2,147,483,647 instead of wrapping to a negative number.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}
} // namespace

LogListView::LogListView(QWidget* parent)
    : QAbstractItemView(parent), m_header(new QHeaderView(Qt::Horizontal, this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setTabKeyNavigation(false);

    // Captions only: the log's order is the order of logging.
    m_header->setSectionsClickable(false);
    m_header->setSectionsMovable(false);
    m_header->setSortIndicatorShown(false);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setFocusPolicy(Qt::NoFocus);

    // A new column width changes the header's total length and with it the horizontal scroll
    // range, so a repaint alone is not enough.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::geometriesChanged, this, &LogListView::updateGeometries);
}

LogListView::~LogListView()
{
    // The base destructor hides the header, whose signals must not reach
    // this half-destroyed view.
    m_header->disconnect(this);
    if (model())
        model()->disconnect(this);
}

void LogListView::setModel(QAbstractItemModel* model)
{
    // Drops every connection from the old model to this view, including those made below, so that
    // its later changes no longer reach the view.
    if (QAbstractItemModel* old = this->model(); old && old != model)
        disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    if (model) {
        // The base view relays inserts, but not removals or resets, to the
        // geometry; the scroll range depends on the row count alone.
        connect(model, &QAbstractItemModel::rowsRemoved, this, &LogListView::layoutChangedWholly);
        connect(model, &QAbstractItemModel::modelReset, this, &LogListView::layoutChangedWholly);
        connect(model, &QAbstractItemModel::layoutChanged, this, &LogListView::layoutChangedWholly);
    }
    updateGeometries();
    viewport()->update();
}

void LogListView::layoutChangedWholly()
{
    updateGeometries();
    viewport()->update();
}

int LogListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Every row has this height, which is what lets the other methods convert between rows and pixels
// by plain arithmetic. It follows the font, so event() recalculates the geometry after a font
// change.
int LogListView::lineHeight() const
{
    return fontMetrics().height() + 2;
}

// Counts whole rows only: 205 pixels at 20 a row give 10. At least 1 is returned, even for a
// viewport lower than one row.
int LogListView::visibleRowCount() const
{
    return std::max(1, viewport()->height() / lineHeight());
}

// The row may be partly scrolled out: an offset of 50 at 20 pixels a row gives row 2. An empty log
// gives 0, so callers cannot take the result for an existing row.
int LogListView::firstVisibleRow() const
{
    return std::min(verticalOffset() / lineHeight(), std::max(0, rowCount() - 1));
}

int LogListView::rowAt(int y) const
{
    const qint64 content = qint64(y) + verticalOffset();
    // Tested before dividing, as integer division rounds towards zero and would turn -5 / 20 into
    // row 0.
    if (content < 0)
        return -1;
    const qint64 row = content / lineHeight();
    return row < rowCount() ? int(row) : -1;
}

void LogListView::scrollToBottom()
{
    // The maximum may still belong to an earlier row count, so the range is refreshed before
    // jumping to its end.
    updateScrollBars();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Gives the cell in viewport coordinates. The header's own offset already accounts for horizontal
// scrolling, so only the vertical offset is subtracted here. An index of another model or parent,
// or in a hidden column, gives an empty rectangle.
QRect LogListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        m_header->isSectionHidden(index.column()))
        return {};
    const int lh = lineHeight();
    const qint64 y = qint64(index.row()) * lh - verticalOffset();
    return QRect(m_header->sectionViewportPosition(index.column()), clampToInt(y),
                 m_header->sectionSize(index.column()), lh);
}

// Scrolls vertically only; the column of the index plays no part. The scroll bar itself confines
// the value to its range, so asking for the last row at the top simply stops at the end of the
// log.
void LogListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const int lh = lineHeight();
    const qint64 top = qint64(index.row()) * lh;
    const qint64 height = viewport()->height();
    qint64 value = verticalScrollBar()->value();
    switch (hint) {
    // Moves as little as possible. In a viewport 100 high at offset 0, row 7 of 20-pixel rows
    // spans 140 to 160, so the offset becomes 160 - 100 = 60; a row already in full view moves
    // nothing.
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + lh > value + height)
            value = top + lh - height;
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + lh - height;
        break;
    case PositionAtCenter:
        value = top - (height - lh) / 2;
        break;
    }
    verticalScrollBar()->setValue(clampToInt(value));
}

QModelIndex LogListView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (row < 0 || column < 0 || !model())
        return {};
    return model()->index(row, column, rootIndex());
}

QModelIndex LogListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0 || !model())
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : 0;
    // One row less than fits, so a page step keeps a row of the previous page in sight: 10 visible
    // rows move by 9.
    const int page = std::max(1, visibleRowCount() - 1);
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        // Without a current row this is -1 + 1, so the first press lands on row 0 as the other
        // upward and downward moves do.
        row = row + 1;
        break;
    case MovePageUp:
        row = row < 0 ? 0 : row - page;
        break;
    case MovePageDown:
        row = row < 0 ? 0 : row + page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    // Left and right scroll sideways and leave the current cell alone, as whole rows are selected.
    case MoveLeft:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return current;
    case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return current;
    }
    // Moves past either end stop at the first or last row instead of wrapping round.
    return model()->index(std::clamp(row, 0, rows - 1), column, rootIndex());
}

int LogListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int LogListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool LogListView::isIndexHidden(const QModelIndex& index) const
{
    return m_header->isSectionHidden(index.column());
}

// Selects whole rows, from the first column to the last, whatever the rectangle's width. With
// offset 50 and 20-pixel rows, a rectangle from y 15 to 35 covers content 65 to 85 and so rows 3
// to 4.
void LogListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!model() || !selectionModel())
        return;
    const int rows = rowCount();
    const int columns = model()->columnCount(rootIndex());
    const QRect r = rect.normalized();
    const int lh = lineHeight();
    const qint64 top = (qint64(r.top()) + verticalOffset()) / lh;
    const qint64 bottom = (qint64(r.bottom()) + verticalOffset()) / lh;
    if (rows == 0 || columns == 0 || top >= rows || bottom < 0) {
        // The empty selection still goes out with the flags, so that one which asks for clearing
        // clears the old selection on a click below the last row.
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    const QItemSelection selection(
        model()->index(int(std::max<qint64>(top, 0)), 0, rootIndex()),
        model()->index(int(std::min<qint64>(bottom, rows - 1)), columns - 1, rootIndex()));
    selectionModel()->select(selection, flags);
}

QRegion LogListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int lh = lineHeight();
    const qint64 height = viewport()->height();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex())
            continue;
        // Clipped to the viewport before the conversion to int, so a range reaching far outside
        // the view cannot overflow. The region spans the full width, matching the highlight of
        // whole rows.
        const qint64 top = std::max<qint64>(qint64(range.top()) * lh - verticalOffset(), 0);
        const qint64 bottom =
            std::min<qint64>(qint64(range.bottom() + 1) * lh - verticalOffset(), height);
        if (top < bottom)
            region += QRect(0, int(top), viewport()->width(), int(bottom - top));
    }
    return region;
}

void LogListView::paintEvent(QPaintEvent* event)
{
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const int rows = rowCount();
    const int lh = lineHeight();
    const QRect area = event->rect();
    const qint64 offset = verticalOffset();
    // Only rows touching the exposed area are painted, so the cost does not grow with the log. An
    // area from y 0 to 99 at offset 50 with 20-pixel rows gives rows 2 to 7.
    const qint64 first = std::max<qint64>(0, (area.top() + offset) / lh);
    const qint64 last = std::min<qint64>(rows - 1, (area.bottom() + offset) / lh);
    if (first > last)
        return;

    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int rowLeft = -horizontalOffset();
    const int rowWidth = m_header->length();
    const QModelIndex current = currentIndex();
    const bool showFocus = hasFocus() && current.isValid();

    for (qint64 row = first; row <= last; ++row) {
        const int y = int(row * lh - offset);
        const QRect rowRect(rowLeft, y, rowWidth, lh);
        // The first column stands for the whole row when asking whether it is selected, as
        // setSelection() takes all columns together.
        const QModelIndex rowIndex = m->index(int(row), 0, rootIndex());
        // Highlighted whether or not the view has the focus: the operator's
        // selected row stays visible while working elsewhere.
        const bool selected = selectionModel() && selectionModel()->isSelected(rowIndex);
        if (selected)
            painter.fillRect(rowRect, pal.brush(QPalette::Highlight));
        painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));

        for (int visual = 0; visual < m_header->count(); ++visual) {
            const int column = m_header->logicalIndex(visual);
            if (m_header->isSectionHidden(column))
                continue;
            const int x = m_header->sectionViewportPosition(column);
            const int width = m_header->sectionSize(column);
            // Columns wholly outside the exposed area are skipped before the model is asked for
            // their text.
            if (x + width <= area.left() || x > area.right())
                continue;
            const QModelIndex index = m->index(int(row), column, rootIndex());
            const QRect textRect =
                QRect(x, y, width, lh).adjusted(kCellPadding, 0, -kCellPadding, 0);
            if (textRect.width() <= 0)
                continue;
            const QString text = shownText(index, textRect.width());
            if (text.isEmpty())
                continue;
            // A model that gives no alignment gets left-aligned, vertically centred text.
            const QVariant align = index.data(Qt::TextAlignmentRole);
            const Qt::Alignment alignment =
                align.isValid() ? Qt::Alignment(align.toInt()) : Qt::AlignLeft | Qt::AlignVCenter;
            painter.drawText(textRect, int(alignment) | Qt::TextSingleLine, text);
        }

        if (showFocus && current.row() == row) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rowRect;
            option.backgroundColor = pal.color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

// Returns the full text if it fits, else the first narrower form from the model that does. The
// forms are tried in the order given, so the model has to list the preferred, wider ones first.
QString LogListView::shownText(const QModelIndex& index, int width) const
{
    const QFontMetrics metrics = fontMetrics();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // A wide locale's date/time: the long time and then the year give way
    // before the seconds do.
    const QStringList narrower = index.data(LogTableModel::NarrowerTextsRole).toStringList();
    for (const QString& candidate : narrower) {
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    if (narrower.isEmpty())
        return metrics.elidedText(text, Qt::ElideRight, width);
    // Even the last form is too wide, so its beginning is cut and its end, where the seconds
    // stand, stays readable.
    return metrics.elidedText(narrower.last(), Qt::ElideLeft, width);
}

void LogListView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
}

// Sets ranges so that the last row ends at the viewport's lower edge: 100 rows of 20 pixels in a
// viewport 300 high give a maximum of 2000 - 300 = 1700. Content that fits gives a range of 0 to
// 0. A scroll value beyond a shrunken range is pulled back by the scroll bar.
void LogListView::updateScrollBars()
{
    const int lh = lineHeight();
    const QSize size = viewport()->size();
    const qint64 content = qint64(rowCount()) * lh;
    verticalScrollBar()->setSingleStep(lh);
    verticalScrollBar()->setPageStep(std::max(size.height(), lh));
    verticalScrollBar()->setRange(0, clampToInt(std::max<qint64>(0, content - size.height())));
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setPageStep(std::max(size.width(), 1));
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - size.width()));
}

void LogListView::updateGeometries()
{
    // As a tree view does: the header sits in the top viewport margin.
    const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
    // The margin must be set before the viewport's geometry is read, as it moves the viewport down
    // to make room for the header placed just above it.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect vg = viewport()->geometry();
    m_header->setGeometry(vg.left(), vg.top() - headerHeight, vg.width(), headerHeight);
    m_header->setOffset(horizontalScrollBar()->value());
    updateScrollBars();
    QAbstractItemView::updateGeometries();
}

void LogListView::scrollContentsBy(int dx, int dy)
{
    // The header lies outside the viewport and does not move with its pixels, so it has to be
    // given the new offset or the captions would part from their columns.
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    viewport()->scroll(dx, dy);
}

void LogListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    updateScrollBars();
    // Repaints from the first new row down, since the rows below it shift. Rows added below the
    // visible part, the usual case while scrolled up in a growing log, cost no repaint.
    const qint64 top = qint64(start) * lineHeight() - verticalOffset();
    if (top < viewport()->height())
        viewport()->update(
            QRect(0, int(std::max<qint64>(top, 0)), viewport()->width(), viewport()->height()));
    // One signal for each row, so a batch from row 5 to row 7 emits three.
    for (int row = start; row <= end; ++row)
        emit changed();
}

void LogListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The focus frame spans the whole row, not only the current cell.
    for (const QModelIndex& index : {previous, current}) {
        if (index.isValid())
            viewport()->update(
                QRect(0, visualRect(index).top(), viewport()->width(), lineHeight()));
    }
    emit changed();
}

void LogListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // A click that moves both the current cell and the selection emits changed() from both
    // handlers, so receivers must cope with repeats.
    emit changed();
}

bool LogListView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractItemView::viewportEvent(event);
    // The tooltip carries the full display text, even where the cell shows one of the narrower
    // forms. The width compared is the one paintEvent() leaves for text: a 100-pixel cell has 92
    // after the padding on both sides.
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = visualRect(index);
    // Only a text the cell cuts short: a whole one needs no tooltip.
    if (!index.isValid() ||
        fontMetrics().horizontalAdvance(text) <= cell.width() - 2 * kCellPadding) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), text, viewport(), cell);
    return true;
}

bool LogListView::event(QEvent* event)
{
    // The base class handles the event first, so the geometry is then worked out with the new font
    // or style.
    const bool result = QAbstractItemView::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometries();
    return result;
}

} // namespace zel
