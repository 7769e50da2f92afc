#pragma once

#include <QAbstractItemView>

class QHeaderView;

namespace zel {

// A report-style list over a LogTableModel: one line per row, column headers,
// whole-row selection. It lays out nothing per row (uniform line height), so
// appending to a log of a million rows costs the same as to an empty one.
// `changed` is raised for every row the model appends and for every change of
// the selected or current row. The operator widens a column by dragging its
// header divider; a text cut short in its cell shows whole in a tooltip.
class LogListView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit LogListView(QWidget* parent = nullptr);
    ~LogListView() override;

    QHeaderView* header() const { return m_header; }
    void scrollToBottom();
    int lineHeight() const;
    int firstVisibleRow() const;
    // The row under viewport y, or -1.
    int rowAt(int y) const;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    // What a cell of `width` pixels shows of its text: the whole text where it
    // fits, else the first of the model's narrower texts (NarrowerTextsRole)
    // that fits, else the last of them cut at its start, so that its end, the
    // time, stays readable; without narrower texts, the whole one cut at its end.
    QString shownText(const QModelIndex& index, int width) const;

signals:
    void changed();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowCount() const;
    int visibleRowCount() const;
    void updateScrollBars();
    void layoutChangedWholly();

    QHeaderView* m_header;
};

} // namespace zel
