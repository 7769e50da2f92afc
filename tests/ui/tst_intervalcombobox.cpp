// The sampling interval box: its items, typed text, and picking an item.

#include "support/FurnacePages.h"
#include "ui/widgets/IntervalComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>

using namespace zel;
using namespace zel::test;

// The tests of the start state and of the open list share one set of furnace pages and have to
// leave its boxes as found. Those that type or pick make a box of their own.
class TestIntervalComboBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_pages.reset(); }

    void intervalStartsWithNoItem_data();
    void intervalStartsWithNoItem();
    void intervalLowerCasesTypedText();
    void intervalPickThenType_data();
    void intervalPickThenType();
    void listRowsAre13High_data();
    void listRowsAre13High();

private:
    std::unique_ptr<FurnacePages> m_pages;
};

void TestIntervalComboBox::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    // The list test clicks into a real window, so the pages must be on screen. A failure here
    // makes Qt Test skip all the tests.
    QVERIFY(m_pages->exposed());
}

void TestIntervalComboBox::intervalStartsWithNoItem_data()
{
    addFurnaceRows();
}

void TestIntervalComboBox::intervalStartsWithNoItem()
{
    QFETCH(int, furnace);
    IntervalComboBox* box = m_pages->page(furnace).interval;
    QCOMPARE(box->currentText(), QStringLiteral("10 sec"));
    // The text equals the first item's, yet no item counts as picked: text and picked item are
    // separate states.
    QCOMPARE(box->itemIndex(), -1);
    QCOMPARE(box->currentIndex(), -1);
    QVERIFY(box->isEditable());
    QCOMPARE(box->focusPolicy(), Qt::ClickFocus); // not a tab stop, yet typed into
    QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
    const QStringList items{"10 sec", "30 sec", "01 min", "05 min", "10 min", "stop"};
    QCOMPARE(box->count(), int(items.size()));
    for (int i = 0; i < box->count(); ++i)
        QCOMPARE(box->itemText(i), items[i]);
}

void TestIntervalComboBox::intervalLowerCasesTypedText()
{
    IntervalComboBox box;
    QSignalSpy changed(&box, &IntervalComboBox::changed);
    // With everything selected, the first key replaces "10 sec" instead of adding to it.
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("05 MIN"));
    QCOMPARE(box.currentText(), QStringLiteral("05 min"));
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.count(), 6); // Enter adds nothing
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    QCOMPARE(box.count(), 6);
    // Six keys, "05 MIN", each change the text, so at least six signals come.
    QVERIFY(changed.count() >= 6);
    // Nor does Enter pick the item whose text was typed.
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.currentIndex(), -1);
}

void TestIntervalComboBox::intervalPickThenType_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    const char* texts[] = {"10 sec", "30 sec", "01 min", "05 min", "10 min", "stop"};
    for (int i = 0; i < 6; ++i)
        QTest::addRow("%s", texts[i]) << i << QString(texts[i]);
}

void TestIntervalComboBox::intervalPickThenType()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    IntervalComboBox box;
    QSignalSpy changed(&box, &IntervalComboBox::changed);

    // As the drop-down list picks: the index changes, then activation.
    box.setCurrentIndex(item);
    emit box.activated(item);
    QCOMPARE(box.itemIndex(), item);
    QCOMPARE(box.currentText(), text);
    // The index change and the activation together count as one change, not two.
    QCOMPARE(changed.count(), 1);

    // Puts the cursor at the end with nothing selected, so Backspace takes just the last
    // character: "10 sec" becomes "10 se", which is no item any more.
    box.lineEdit()->end(false);
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(changed.count(), 2);

    // Picking the same item again shows it whole and selects it again.
    emit box.activated(item);
    // The test does not set the index this time: activation alone has to restore the text and the
    // item.
    QCOMPARE(box.itemIndex(), item);
    QCOMPARE(box.currentText(), text);
    QCOMPARE(changed.count(), 3);
}

void TestIntervalComboBox::listRowsAre13High_data()
{
    addFurnaceRows();
}

// The open list as the operator sees it: six rows of the layout's item height.
void TestIntervalComboBox::listRowsAre13High()
{
    QFETCH(int, furnace);
    IntervalComboBox* box = m_pages->page(furnace).interval;
    QStyleOptionComboBox option;
    option.initFrom(box);
    // initFrom() fills in only what all widgets share, so this is set by hand for the style to
    // place the arrow as in an editable box.
    option.editable = true;
    const QRect arrow =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    // The click goes to the arrow because elsewhere in an editable box it would land in the text
    // field.
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    for (int row = 0; row < 6; ++row) {
        // Relative to the viewport, so row 3 has its top at 39. That holds only if the rows have
        // no gaps and the list is not scrolled.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QCOMPARE(rect.height(), 13);
        QCOMPARE(rect.top(), 13 * row);
    }
    QVERIFY(list->viewport()->height() >= 6 * 13); // every row shows, none scrolled away
    // The open list has the focus, so the key goes there. Escape closes it without picking, which
    // leaves the shared box with no item.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->itemIndex(), -1);
}

QTEST_MAIN(TestIntervalComboBox)
#include "tst_intervalcombobox.moc"
