#include "IntervalComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWheelEvent>

namespace zel {

namespace {
// Rewrites whatever is typed to lower case, rejecting nothing.
class LowerCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toLower();
        return Acceptable;
    }
};
} // namespace

IntervalComboBox::IntervalComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // Neither completion nor Enter may pick an item behind the operator's back.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    // Qt selects the item whose text the field holds whenever the field loses
    // the focus, which opening the list does too; only a pick may select one.
    [[maybe_unused]] const bool cut =
        disconnect(lineEdit(), SIGNAL(editingFinished()), this, SLOT(_q_editingFinished()));
    Q_ASSERT(cut);
    lineEdit()->installEventFilter(this);
    setValidator(new LowerCaseValidator(this));
    addItems({QStringLiteral("10 sec"), QStringLiteral("30 sec"), QStringLiteral("01 min"),
              QStringLiteral("05 min"), QStringLiteral("10 min"), QStringLiteral("stop")});
    // Rows as high as the layout's items rather than the font's line; only
    // the height counts, as the open list takes the box's width.
    for (int i = 0; i < count(); ++i)
        setItemData(i, QSize(0, kItemHeight), Qt::SizeHintRole);
    setCurrentIndex(-1);
    // The box is narrow: no margins, and a shown item starts at its first letter.
    lineEdit()->setTextMargins(0, 0, 0, 0);
    setEditText(QStringLiteral("10 sec"));
    lineEdit()->setCursorPosition(0);

    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_itemIndex = index; });
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_itemIndex = index;
        // Picking the item that was current before typing must still show it.
        setEditText(itemText(index));
        lineEdit()->setCursorPosition(0);
        emit changed();
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_itemIndex = -1;
        emit changed();
    });
}

bool IntervalComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Enter would pick the item whose text was typed; typed text must leave
    // no item selected, so the key goes nowhere.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void IntervalComboBox::keyPressEvent(QKeyEvent* event)
{
    // With the list closed the arrow keys would step to the next item; only
    // Alt+Down (and F4) may act, by opening the list.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->accept();
        return;
    case Qt::Key_Down:
        if (!event->modifiers().testFlag(Qt::AltModifier)) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void IntervalComboBox::wheelEvent(QWheelEvent* event)
{
    // The wheel would step through the items with the list closed.
    event->ignore();
}

} // namespace zel
