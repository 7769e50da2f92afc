/*
 * Fills a table model with generated log rows and checks, through the list view attached to it,
 * the texts, selection, scrolling, painting and signals that result. Each test starts with an
 * empty model already set on a hidden view. Tests that depend on geometry go through showView(),
 * which appends rows and waits for the window, because row rectangles and scroll ranges are
 * measured against the real viewport. The generated texts depend on the row index, so expected
 * values can be worked out by hand. Slots ending in _data supply the rows that the slot of the
 * same name fetches.
 */
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace zel;

namespace {

// Gives the texts for columns 2 to 8; the number and the time go to appendRow() separately. Only
// the first two texts vary, with periods 10 and 7: i = 2 gives "2E-3" and "2", i = 12 gives "2E-3"
// and "5". The other five are the same in every row, so they can tell columns apart but not rows.
std::array<QString, kSubTextCount - 1> sampleTexts(int i)
{
    return {QStringLiteral("%1E-3").arg(i % 10),
            QString::number(i % 7),
            QStringLiteral("12.5"),
            "600",
            "610",
            "620",
            "630"};
}

// Rises by one kOneSecond per row from a fixed base, so the expected time text of a row can be
// formatted from its index alone.
DateTimeValue sampleTime(int i)
{
    return 46372.0 + i * kOneSecond;
}

} // namespace

class TestLogListView : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each test function, and again for each data row, so
    // no rows, selection or scroll position carry over.
    void init();
    void cleanup();

    void modelTexts_data();
    void modelTexts();
    void modelHeaders();
    void modelRemovesAndResets();
    void modelKeepsItsContract();

    void changedForEveryAppendedRow();
    void scrollToBottomShowsLastRow();
    void clickSelectsWholeRow_data();
    void clickSelectsWholeRow();
    void keyboardMovesCurrentRow_data();
    void keyboardMovesCurrentRow();
    void noEditingNoSorting();
    void selectedRowPaintedWithoutFocus();
    void headerFollowsHorizontalScroll();
    void scrollRangeFollowsRowCount();
    void millionRowsStillAddressed();

private:
    void showView(int rows);

    // The models keep using this through a pointer, so it belongs to the test object and outlives
    // them. The C locale keeps the date text independent of the machine's settings.
    DateTimeTextFormatter m_formatter{QLocale::c()};
    LogTableModel* m_model = nullptr;
    LogListView* m_view = nullptr;
};

void TestLogListView::init()
{
    // Neither object gets a parent and setModel() does not take ownership, so both are deleted by
    // hand in cleanup().
    m_model = new LogTableModel(&m_formatter);
    m_view = new LogListView;
    m_view->setModel(m_model);
    // The widths add up to 925 pixels: less than the 1000 that showView() gives, more than the 400
    // of the horizontal scrolling test. Column 1 starts at x 60, which the tests with fixed x
    // positions rely on.
    const int widths[] = {60, 200, 100, 105, 100, 90, 90, 90, 90};
    for (int c = 0; c < kLogColumnCount; ++c)
        m_view->header()->resizeSection(c, widths[c]);
}

void TestLogListView::cleanup()
{
    // The view goes first, so it is never attached to a deleted model.
    delete m_view;
    delete m_model;
}

void TestLogListView::showView(int rows)
{
    // Displayed numbers start at 1 and row indexes at 0, so row 3 shows "4".
    for (int i = 0; i < rows; ++i)
        m_model->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    m_view->resize(1000, 329);
    m_view->show();
    // The viewport gets its final size only with the shown window; rectangles asked for earlier
    // could be out of date.
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestLogListView::modelTexts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");

    // Alignments travel as int, because that is the form in which the model's role value is
    // compared.
    const int centre = int(Qt::AlignCenter);
    // All expectations are for row 2 of three: number 2 + 1 = 3, then 2 % 10 and 2 % 7 for the two
    // varying texts.
    QTest::newRow("number") << 0 << "3" << int(Qt::AlignLeft | Qt::AlignVCenter);
    QTest::newRow("date time") << 1 << DateTimeTextFormatter(QLocale::c()).format(sampleTime(2))
                               << centre;
    QTest::newRow("vacuum") << 2 << "2E-3" << centre;
    QTest::newRow("turbo") << 3 << "2" << centre;
    QTest::newRow("gas") << 4 << "12.5" << centre;
    QTest::newRow("tc1") << 5 << "600" << centre;
    QTest::newRow("tc4") << 8 << "630" << centre;
}

void TestLogListView::modelTexts()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, alignment);

    for (int i = 0; i < 3; ++i)
        m_model->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    QCOMPARE(m_model->rowCount(), 3);
    QCOMPARE(m_model->columnCount(), 9);
    const QModelIndex index = m_model->index(2, column);
    QCOMPARE(index.data().toString(), text);
    QCOMPARE(index.data(Qt::TextAlignmentRole).toInt(), alignment);
    QVERIFY(index.flags().testFlag(Qt::ItemIsSelectable));
    QVERIFY(!index.flags().testFlag(Qt::ItemIsEditable));
}

void TestLogListView::modelHeaders()
{
    for (int c = 0; c < kLogColumnCount; ++c)
        QCOMPARE(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                 logColumnCaptions()[c]);
    // The loop would pass with any caption table that the model follows; these literals pin its
    // first and last entries.
    QCOMPARE(m_model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "순번");
    QCOMPARE(m_model->headerData(8, Qt::Horizontal, Qt::DisplayRole).toString(), "TC4");
}

// Qt's own model checks, run on every signal while rows are appended, the
// last one removed and all cleared.
void TestLogListView::modelKeepsItsContract()
{
    // Has to exist before the first append, since it checks the model's signals as they arrive. In
    // QtTest mode a broken rule is recorded as a test failure.
    QAbstractItemModelTester tester(m_model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 20; ++i)
        m_model->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    m_model->removeLastRow();
    QCOMPARE(m_model->rowCount(), 19);
    m_model->clear();
    QCOMPARE(m_model->rowCount(), 0);
    m_model->removeLastRow(); // on an empty model: nothing to remove
    QCOMPARE(m_model->rowCount(), 0);
    // A cleared model must take rows again, starting from index 0.
    m_model->appendRow(1, sampleTime(0), sampleTexts(0));
    QCOMPARE(m_model->rowCount(), 1);
}

void TestLogListView::modelRemovesAndResets()
{
    for (int i = 0; i < 5; ++i)
        m_model->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    // Created after the five appends, so the spies record only what removing and clearing emit.
    QSignalSpy removed(m_model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(m_model, &QAbstractItemModel::modelReset);

    m_model->removeLastRow();
    QCOMPARE(m_model->rowCount(), 4);
    QCOMPARE(removed.count(), 1);
    // rowsRemoved carries parent, first and last; argument 1 is the first removed row, index 4 of
    // the five.
    QCOMPARE(removed.at(0).at(1).toInt(), 4);
    QCOMPARE(m_model->index(3, 0).data().toString(), "4");

    m_model->clear();
    QCOMPARE(m_model->rowCount(), 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m_view->verticalScrollBar()->maximum(), 0);

    m_model->removeLastRow(); // empty: nothing to remove
    // Still 1: clear() was announced as a reset, not as removed rows, and removing from the empty
    // model emitted nothing.
    QCOMPARE(removed.count(), 1);
}

void TestLogListView::changedForEveryAppendedRow()
{
    showView(0);
    QSignalSpy changed(m_view, &LogListView::changed);
    for (int i = 0; i < 25; ++i)
        m_model->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    // One signal for each row, not one for a batch, and already there without running the event
    // loop.
    QCOMPARE(changed.count(), 25);

    // Following the newest row, as the window does on each change.
    connect(m_view, &LogListView::changed, m_view, &LogListView::scrollToBottom);
    for (int i = 25; i < 200; ++i)
        m_model->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    const QModelIndex last = m_model->index(199, 0);
    // Each append scrolled from inside the signal. If changed came before the scroll range had
    // grown, the view would stop one row short and row 199 would lie outside.
    QVERIFY(m_view->viewport()->rect().contains(m_view->visualRect(last)));
}

void TestLogListView::scrollToBottomShowsLastRow()
{
    showView(500);
    // Appending alone does not scroll; the view moves only when asked to.
    QCOMPARE(m_view->firstVisibleRow(), 0);
    m_view->scrollToBottom();
    const QModelIndex last = m_model->index(499, 0);
    const QRect rect = m_view->visualRect(last);
    QVERIFY(m_view->viewport()->rect().contains(rect));
    // QRect::bottom() is the last pixel inside the rectangle, hence height - 1: the last row ends
    // exactly at the viewport's lower edge.
    QCOMPARE(rect.bottom(), m_view->viewport()->height() - 1);
    QCOMPARE(m_view->indexAt(rect.center()), last);
    QVERIFY(m_view->firstVisibleRow() > 400);
}

void TestLogListView::clickSelectsWholeRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("first row, number") << 0 << 0;
    QTest::newRow("middle row, date") << 5 << 1;
    QTest::newRow("last visible row, tc4") << 9 << 8;
}

void TestLogListView::clickSelectsWholeRow()
{
    QFETCH(int, row);
    QFETCH(int, column);

    showView(50);
    // Created after the rows are in, so that only the click can raise its count.
    QSignalSpy changed(m_view, &LogListView::changed);
    const QRect cell = m_view->visualRect(m_model->index(row, column));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cell.center());

    QCOMPARE(m_view->currentIndex().row(), row);
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // selectedRows() lists a row only if all its columns are selected, so a single selected cell
    // would give 0 here.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().row(), row);
    QVERIFY(m_view->selectionModel()->isRowSelected(row, {}));
    QVERIFY(changed.count() >= 1);

    // Single selection: another click moves it.
    const int other = row == 0 ? 1 : 0;
    // The second target differs from the first: row 1 after a click on row 0, otherwise row 0.
    // Both are near the top and so in view.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                      m_view->visualRect(m_model->index(other, 0)).center());
    QCOMPARE(m_view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(m_view->selectionModel()->selectedRows().first().row(), other);
}

void TestLogListView::keyboardMovesCurrentRow_data()
{
    QTest::addColumn<int>("start"); // -1: the last row
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected"); // -1: the last row
    QTest::addColumn<int>("pages");    // or, if not 0: this many pages from start

    QTest::newRow("down") << 3 << int(Qt::Key_Down) << 4 << 0;
    QTest::newRow("up") << 3 << int(Qt::Key_Up) << 2 << 0;
    QTest::newRow("up at top stays") << 0 << int(Qt::Key_Up) << 0 << 0;
    QTest::newRow("down at bottom stays") << -1 << int(Qt::Key_Down) << -1 << 0;
    QTest::newRow("home") << 40 << int(Qt::Key_Home) << 0 << 0;
    QTest::newRow("end") << 3 << int(Qt::Key_End) << -1 << 0;
    // With pages set, the expected column is ignored, because the page size depends on the line
    // height and is known only once the view is shown.
    QTest::newRow("page down") << 0 << int(Qt::Key_PageDown) << 0 << 1;
    QTest::newRow("page up") << 100 << int(Qt::Key_PageUp) << 0 << -1;
    QTest::newRow("page up near top stops at 0") << 2 << int(Qt::Key_PageUp) << 0 << 0;
}

void TestLogListView::keyboardMovesCurrentRow()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    QFETCH(int, pages);

    showView(300);
    const int last = m_model->rowCount() - 1;
    // A page is the rows that fit, less the one kept for context.
    const int page = m_view->viewport()->height() / m_view->lineHeight() - 1;
    if (start < 0)
        start = last;
    if (expected < 0)
        expected = last;
    if (pages != 0)
        expected = start + pages * page;

    m_view->setCurrentIndex(m_model->index(start, 0));
    // Keys are sent to the view itself, whereas mouse events go to its viewport.
    QTest::keyClick(m_view, Qt::Key(key));
    QCOMPARE(m_view->currentIndex().row(), expected);
    QCOMPARE(m_view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(m_view->selectionModel()->selectedRows().first().row(), expected);
    // The new current row is brought into view.
    QVERIFY(m_view->viewport()->rect().contains(m_view->visualRect(m_view->currentIndex())));
}

void TestLogListView::noEditingNoSorting()
{
    showView(5);
    QCOMPARE(m_view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(m_view->frameShape(), QFrame::NoFrame);
    QCOMPARE(m_view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(m_view->selectionBehavior(), QAbstractItemView::SelectRows);

    // A double click and F2 are the usual ways to start editing; a default text editor would show
    // up as a QLineEdit somewhere below the view.
    const QRect cell = m_view->visualRect(m_model->index(1, 2));
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(m_view->findChildren<QLineEdit*>().isEmpty());
    QTest::keyClick(m_view, Qt::Key_F2);
    QVERIFY(m_view->findChildren<QLineEdit*>().isEmpty());

    QHeaderView* header = m_view->header();
    QVERIFY(!header->sectionsClickable());
    QSignalSpy clicked(header, &QHeaderView::sectionClicked);
    // Ten pixels into column 1 keeps the click off the section border, where a header would take
    // it as the start of a resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(m_model->index(0, 0).data().toString(), "1"); // order unchanged
}

void TestLogListView::selectedRowPaintedWithoutFocus()
{
    QPalette palette = m_view->palette();
    // setColor() without a group sets the active, inactive and disabled colours alike, so the
    // expected highlight is the same blue with or without focus.
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    m_view->setPalette(palette);
    showView(10);
    m_view->selectionModel()->setCurrentIndex(
        m_model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->clearFocus();
    QVERIFY(!m_view->hasFocus());

    const QImage image = m_view->viewport()->grab().toImage();
    const int lh = m_view->lineHeight();
    // Near the right end of the last column, where no text is drawn.
    const int x = m_view->header()->length() - 2;
    // Samples the middle of row 2: with a line height of 16 that is y 40, inside 32 to 47. Rows 1
    // and 3 are sampled too, to show that the highlight stops at the row's edges.
    QCOMPARE(image.pixelColor(x, 2 * lh + lh / 2), QColor(0, 120, 215));
    QCOMPARE(image.pixelColor(x, 1 * lh + lh / 2), QColor(Qt::black));
    QCOMPARE(image.pixelColor(x, 3 * lh + lh / 2), QColor(Qt::black));

    // Some text of row 0 is painted in the text colour.
    bool whiteFound = false;
    // The cell searched is in column 1, the date text.
    const QRect number = m_view->visualRect(m_model->index(0, 1));
    // Smoothed glyph edges are blends of both colours, so one pure white pixel is enough and the
    // search stops there.
    for (int px = number.left(); px <= number.right() && !whiteFound; ++px)
        for (int py = number.top(); py <= number.bottom() && !whiteFound; ++py)
            whiteFound = image.pixelColor(px, py) == QColor(Qt::white);
    QVERIFY(whiteFound);
}

void TestLogListView::headerFollowsHorizontalScroll()
{
    showView(10);
    m_view->resize(400, 200);
    // A resize may reach the view only through the event loop, hence the wait.
    QTRY_VERIFY(m_view->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(m_view->horizontalScrollBar()->maximum(),
             m_view->header()->length() - m_view->viewport()->width());
    // The header sits above the rows, not over them.
    QCOMPARE(m_view->header()->geometry().bottom() + 1, m_view->viewport()->geometry().top());

    m_view->horizontalScrollBar()->setValue(50);
    QCOMPARE(m_view->header()->offset(), 50);
    QCOMPARE(m_view->visualRect(m_model->index(0, 0)).left(), -50);
    QCOMPARE(m_view->indexAt(QPoint(20, 1)).column(), 1); // x 70 in the content: column 1
}

void TestLogListView::scrollRangeFollowsRowCount()
{
    showView(100);
    const int lh = m_view->lineHeight();
    QScrollBar* bar = m_view->verticalScrollBar();
    // The range is in pixels: content height less viewport height. It must follow each change at
    // once, as no events are processed between the steps.
    QCOMPARE(bar->maximum(), 100 * lh - m_view->viewport()->height());
    m_model->appendRow(101, sampleTime(101), sampleTexts(101));
    QCOMPARE(bar->maximum(), 101 * lh - m_view->viewport()->height());
    m_model->removeLastRow();
    QCOMPARE(bar->maximum(), 100 * lh - m_view->viewport()->height());
    m_model->clear();
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(!m_view->indexAt(QPoint(10, 2)).isValid());
}

void TestLogListView::millionRowsStillAddressed()
{
    constexpr int rows = 1'000'000;
    // Filled without a view attached; the view must not care how the rows came.
    auto* big = new LogTableModel(&m_formatter, m_view);
    for (int i = 0; i < rows; ++i)
        big->appendRow(i + 1, sampleTime(i), sampleTexts(i));
    m_view->setModel(big);
    m_view->resize(1000, 329);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));

    const int lh = m_view->lineHeight();
    // The product is an int, which holds a million rows up to a line height of 2147 pixels.
    QCOMPARE(m_view->verticalScrollBar()->maximum(), rows * lh - m_view->viewport()->height());
    m_view->scrollToBottom();
    const QModelIndex last = big->index(rows - 1, 8);
    const QRect rect = m_view->visualRect(last);
    QVERIFY(m_view->viewport()->rect().contains(rect));
    QCOMPARE(m_view->indexAt(rect.center()), last);
    QCOMPARE(m_view->indexAt(rect.center()).data().toString(), "630");
    QCOMPARE(big->index(rows - 1, 0).data().toString(), "1000000");
    // One pixel below the last row there is nothing to address, so the lookup must not fall back
    // to the last row.
    QVERIFY(!m_view->indexAt(QPoint(rect.center().x(), rect.bottom() + 1)).isValid());

    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(m_view->currentIndex().row(), rows - 1);

    // One more row: still answered, and the view follows on request.
    QSignalSpy changed(m_view, &LogListView::changed);
    big->appendRow(rows + 1, sampleTime(rows), sampleTexts(rows));
    QCOMPARE(changed.count(), 1);
    m_view->scrollToBottom();
    QCOMPARE(m_view->indexAt(m_view->visualRect(big->index(rows, 0)).center()).row(), rows);
    // Detaches the big model before cleanup() deletes the view that owns it.
    m_view->setModel(m_model);
}

QTEST_MAIN(TestLogListView)
#include "tst_loglistview.moc"
