#pragma once

#include <QComboBox>

namespace zel {

// The sampling interval box: an editable drop-down whose typed text is
// lower-cased. It starts showing "10 sec" with no item selected. Typing
// leaves no item selected, as the field then holds the operator's text;
// only a pick from the open list selects an item.
class IntervalComboBox : public QComboBox
{
    Q_OBJECT
public:
    // The layout's height of a row in the open list.
    static constexpr int kItemHeight = 13;

    explicit IntervalComboBox(QWidget* parent = nullptr);

    // The selected item 0..5, or -1 when none is.
    int itemIndex() const { return m_itemIndex; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

signals:
    // The operator picked an item from the list or typed into the field.
    void changed();

private:
    int m_itemIndex = -1;
};

} // namespace zel
