// The containers of the four furnace pages: panel, inner tabs, chart and
// data view, what the page hands to the window, and what furnaces 2 to 4 do
// differently.

#include "support/FurnacePages.h"
#include "ui/chart/TrendChart.h"
#include "ui/look/Palette.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/widgets/Tag.h"
#include "ui/widgets/UpDownArrows.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QToolTip>

using namespace zel;
using namespace zel::test;

// Apart from the last test, which builds its own page, the tests work on one shared set of pages
// and run in the order they are declared. A test that switches tabs, resizes a column or appends a
// row therefore has to undo it: innerTabsStartOnChart and innerPageHeights expect the chart tab to
// be current, and the former also expects an empty log.
class TestPageContainers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_pages.reset(); }

    void pageFields_data();
    void pageFields();
    void furnaceDifferences_data();
    void furnaceDifferences();
    void innerTabsStartOnChart_data();
    void innerTabsStartOnChart();
    void innerPageHeights_data();
    void innerPageHeights();
    void cornerLabelClearsTheLastTimeLabel_data();
    void cornerLabelClearsTheLastTimeLabel();
    void dataView_data();
    void dataView();
    void dataViewColumnWidensByDraggingItsDivider_data();
    void dataViewColumnWidensByDraggingItsDivider();
    void dataViewCutTextShowsWholeInATooltip();
    void dataViewKeepsTheSecondsInItsColumn_data();
    void dataViewKeepsTheSecondsInItsColumn();

private:
    std::unique_ptr<FurnacePages> m_pages;
};

void TestPageContainers::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    // Later tests read visibility and painted pixels, which need a shown window. If this check
    // fails, Qt Test skips the test functions of the class.
    QVERIFY(m_pages->exposed());
}

void TestPageContainers::pageFields_data()
{
    addFurnaceRows();
}

void TestPageContainers::pageFields()
{
    QFETCH(int, furnace);
    const FurnacePage& p = m_pages->page(furnace);
    const QString f = QStringLiteral("F%1_").arg(furnace);

    QCOMPARE(p.furnaceNo, furnace);
    // Pairs each pointer the page hands out with the object name it must carry, so two fields
    // swapped by mistake show up as a wrong name.
    const std::pair<QObject*, QString> fields[] = {
        {p.panel, containersOf(furnace).panel},
        {p.innerTabs, containersOf(furnace).tabs},
        {p.lowVacuum, f + "Edit_LV"},
        {p.highVacuum, f + "Edit_HV"},
        {p.interval, f + "CB"},
        {p.timerButton, f + "Timer_SB"},
        {p.resetButton, f + "Reset_SB"},
        {p.hours, f + "HH_ST"},
        {p.minutes, f + "MM_ST"},
        {p.seconds, f + "SS_ST"},
        {p.chart, f + "Chart"},
        {p.listView, f + "ListView"},
        {p.progress, f + "PB"},
        {p.autoSave, f + "Autosave_CB"},
        {p.autoSaveThreshold, f + "Autosavenum_E"},
        {p.saveToExcel, f + "Save2Excel"},
        {p.clear, f + "Clear"},
        {p.upDown, f + "UpDown"},
    };
    for (const auto& [object, name] : fields) {
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(object->objectName(), name);
        // The name alone does not tell which sheet an object sits in; this ties it to the
        // furnace's own sheet.
        QVERIFY(m_pages->sheet(furnace)->isAncestorOf(qobject_cast<QWidget*>(object)));
    }
    QVERIFY(p.log);
    // The list view is the model's parent, so Qt deletes the log together with the view. Code that
    // keeps the log pointer must not outlive the view.
    QCOMPARE(p.log->parent(), p.listView);
    QCOMPARE(p.listView->model(), p.log);
    QCOMPARE(p.chart->parentWidget()->objectName(), containersOf(furnace).chartPage);
    QCOMPARE(p.listView->parentWidget()->objectName(), containersOf(furnace).dataPage);
    QCOMPARE(p.panel->parentWidget(), m_pages->sheet(furnace));
    QCOMPARE(p.panel->geometry(), QRect(QPoint(0, 0), FurnacePages::kDesign));
}

void TestPageContainers::furnaceDifferences_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QColor>("panelColour");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<int>("tag");      // combo, list view, Save To Excel
    QTest::addColumn<int>("resetTag"); // ReSet

    // The ReSet tag is one less than the tag of the other three controls in every row, so the two
    // cannot be used interchangeably as a furnace number.
    QTest::newRow("F1") << 1 << palette::clBlack << "FURNACE Ⅰ" << true << "3000" << 1 << 0;
    QTest::newRow("F2") << 2 << palette::clBackground << "FURNACE Ⅱ" << false << "2000" << 2 << 1;
    QTest::newRow("F3") << 3 << palette::clBackground << "FURNACE Ⅲ" << false << "2000" << 3 << 2;
    QTest::newRow("F4") << 4 << palette::clBackground << "FURNACE Ⅳ" << false << "2000" << 4 << 3;
}

void TestPageContainers::furnaceDifferences()
{
    QFETCH(int, furnace);
    QFETCH(QColor, panelColour);
    QFETCH(QString, title);
    QFETCH(bool, autoSave);
    QFETCH(QString, threshold);
    QFETCH(int, tag);
    QFETCH(int, resetTag);
    const FurnacePage& p = m_pages->page(furnace);
    const Containers names = containersOf(furnace);

    QVERIFY(p.panel->autoFillBackground());
    QCOMPARE(p.panel->palette().color(QPalette::Window), panelColour);
    // The palette only says which colour is meant. A painted pixel, taken at a spot where the
    // panel itself shows, proves that the background is filled with it.
    QCOMPARE(pixel(p.panel, {300, 20}), panelColour);

    auto* titleText = m_pages->find<QLabel>(furnace, names.title);
    QVERIFY(titleText);
    QCOMPARE(titleText->text(), title);
    QCOMPARE(titleText->geometry(), QRect(344, 32, 197, 41));
    QCOMPARE(titleText->palette().color(QPalette::WindowText), palette::clWhite);
    // Furnace 1's title has no colour of its own; the others carry the panel's.
    QCOMPARE(pixel(titleText, {titleText->width() - 2, titleText->height() - 2}), panelColour);

    QCOMPARE(p.autoSave->isChecked(), autoSave);
    QCOMPARE(p.autoSaveThreshold->text(), threshold);
    QVERIFY(!p.autoSaveThreshold->isReadOnly());
    QCOMPARE(tagOf(p.interval), tag);
    QCOMPARE(tagOf(p.listView), tag);
    QCOMPARE(tagOf(p.saveToExcel), tag);
    QCOMPARE(tagOf(p.resetButton), resetTag);
    // These two controls have tag 0 on all four furnaces, so the tag cannot tell which furnace
    // they belong to. For ReSet, 0 does mean furnace 1.
    QCOMPARE(tagOf(p.timerButton), 0);
    QCOMPARE(tagOf(p.autoSave), 0);

    // Containers.
    QCOMPARE(p.innerTabs->count(), 2);
    QCOMPARE(p.innerTabs->widget(0)->objectName(), names.chartPage);
    QCOMPARE(p.innerTabs->widget(1)->objectName(), names.dataPage);
    QCOMPARE(p.innerTabs->tabText(0), QStringLiteral("  CHART  "));
    QCOMPARE(p.innerTabs->tabText(1), QStringLiteral("  DATA VIEW  "));
    QCOMPARE(p.innerTabs->tabPosition(), QTabWidget::South);
    QCOMPARE(p.innerTabs->focusPolicy(), Qt::NoFocus);
    QWidget* bar = m_pages->find(furnace, names.bar);
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget()->objectName(), names.dataPage);
    QCOMPARE(bar->palette().color(QPalette::Window), palette::clBlack);

    // The chart's corner: "Save -> Bmp" on furnace 1, the label "X " elsewhere.
    const QList<QLabel*> cornerLabels = p.chart->findChildren<QLabel*>();
    // saveBitmap is set on furnace 1 only and null on the other three, so code that walks over the
    // pages must test it before use. The label search covers the whole chart, so it also proves
    // that the button and the label never appear together.
    if (furnace == 1) {
        QVERIFY(p.saveBitmap);
        QCOMPARE(p.saveBitmap->objectName(), QStringLiteral("SpeedButton1"));
        QCOMPARE(p.saveBitmap->parentWidget(), p.chart);
        QCOMPARE(p.saveBitmap->geometry(), QRect(909, 312, 84, 25));
        QCOMPARE(p.saveBitmap->text(), QStringLiteral("Save -> Bmp"));
        QVERIFY(p.saveBitmap->autoRaise());
        QVERIFY(cornerLabels.isEmpty());
        QCOMPARE(p.innerTabs->font().families().first(), QStringLiteral("DejaVu Sans"));
    } else {
        QVERIFY(!p.saveBitmap);
        // Searches the whole sheet and not just the chart, so a button that exists but was left
        // out of the page's fields would be found as well.
        QVERIFY(!m_pages->sheet(furnace)->findChild<QWidget*>("SpeedButton1"));
        QCOMPARE(cornerLabels.size(), 1);
        QLabel* corner = cornerLabels.first();
        QCOMPARE(corner->text(), QStringLiteral("X "));
        QCOMPARE(corner->geometry(), QRect(788, 347, 12, 11));
        QCOMPARE(corner->palette().color(QPalette::WindowText), palette::clWindow);
        // "@굴림" 11, as the inner tabs.
        QCOMPARE(p.innerTabs->font().families().first(), QStringLiteral("NanumGothic"));
        QCOMPARE(p.innerTabs->font().pixelSize(), 11);
        QCOMPARE(p.innerTabs->palette().color(QPalette::WindowText), palette::clWindow);
        // Compares the complete fonts, which also catches a difference in weight or style that the
        // family and size checks above would miss.
        QCOMPARE(corner->font(), p.innerTabs->font());
    }
}

void TestPageContainers::innerTabsStartOnChart_data()
{
    addFurnaceRows();
}

void TestPageContainers::innerTabsStartOnChart()
{
    QFETCH(int, furnace);
    const FurnacePage& p = m_pages->page(furnace);
    // The starting state, read without setting it first. This holds because the tests declared
    // before this one leave the tabs and the log alone.
    QCOMPARE(p.innerTabs->currentIndex(), 0);
    QVERIFY(p.chart->isVisible());
    // The chart's geometry is in its parent page's coordinates, so equality with the page's rect
    // means it fills the page with no margin.
    QCOMPARE(p.chart->geometry(), p.innerTabs->currentWidget()->rect());
    QCOMPARE(p.progress->value(), 0);
    QCOMPARE(p.progress->minimum(), 0);
    QCOMPARE(p.progress->maximum(), 100);
    QCOMPARE(p.hours->text(), QStringLiteral("00"));
    QCOMPARE(p.hours->alignment(), Qt::AlignCenter);
    QCOMPARE(p.hours->frameShape(), QFrame::Panel);
    QCOMPARE(p.timerButton->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(p.timerButton->autoRaise());
    QCOMPARE(p.log->rowCount(), 0);
}

void TestPageContainers::innerPageHeights_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("listHeight");
    // The list height is the page height less the 37 pixel bar: 366 - 37 = 329, and 368 - 37 = 331
    // on the others.
    QTest::newRow("F1") << 1 << 366 << 329;
    QTest::newRow("F2") << 2 << 368 << 331;
    QTest::newRow("F3") << 3 << 368 << 331;
    QTest::newRow("F4") << 4 << 368 << 331;
}

// Inside inner tabs of one height, furnaces 2 to 4 have pages two pixels
// taller than furnace 1's; chart and data view fill them.
void TestPageContainers::innerPageHeights()
{
    QFETCH(int, furnace);
    QFETCH(int, pageHeight);
    QFETCH(int, listHeight);
    FurnacePage& p = m_pages->page(furnace);
    // The outer height is the same for all four, so the two pixels of difference come from inside
    // the tab widget: 392 - 366 leaves 26 outside the page on furnace 1, 392 - 368 leaves 24
    // elsewhere.
    QCOMPARE(p.innerTabs->geometry(), QRect(0, 272, 1008, 392));

    QCOMPARE(p.innerTabs->currentIndex(), 0);
    QCOMPARE(p.innerTabs->widget(0)->height(), pageHeight);
    QCOMPARE(p.chart->height(), pageHeight);

    p.innerTabs->setCurrentIndex(1);
    // Waits until the page switch has taken effect, since the heights below are only settled once
    // the data page is shown.
    QTRY_VERIFY(p.listView->isVisible());
    QWidget* dataPage = p.innerTabs->widget(1);
    QCOMPARE(dataPage->height(), pageHeight);
    QCOMPARE(p.listView->geometry().top(), 0);
    QCOMPARE(p.listView->height(), listHeight);
    QWidget* bar = m_pages->find(furnace, containersOf(furnace).bar);
    // The bar begins exactly where the list ends, so the two meet without a gap or an overlap: 329
    // + 37 = 366 on furnace 1.
    QCOMPARE(bar->geometry().top(), listHeight);
    QCOMPARE(bar->height(), 37);
    // Back to the chart tab, which the next furnace's row and the corner label test expect to
    // find.
    p.innerTabs->setCurrentIndex(0);
}

void TestPageContainers::cornerLabelClearsTheLastTimeLabel_data()
{
    QTest::addColumn<int>("furnace");
    // Furnace 1 has no row because its chart carries a button instead of this label.
    QTest::newRow("F2") << 2;
    QTest::newRow("F3") << 3;
    QTest::newRow("F4") << 4;
}

// "X " and the bottom axis's last label, "00:02", both near the chart's lower
// right corner, stand apart.
void TestPageContainers::cornerLabelClearsTheLastTimeLabel()
{
    QFETCH(int, furnace);
    TrendChart* chart = m_pages->page(furnace).chart;
    const QList<QLabel*> corners = chart->findChildren<QLabel*>();
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(corners.size(), 1);
    QCOMPARE(corners.first()->geometry(), QRect(788, 347, 12, 11));
    QCOMPARE(chart->xAxis->tickVectorLabels().constLast(), QStringLiteral("00:02"));

    // The chart's own drawing, without the label on it: the ink of "00:02" is
    // the grey below the plot around the axis's end (the right axis's labels
    // are green).
    const QImage image = chart->toPixmap().toImage();
    // The pixel column where the axis range ends. The last tick label is looked for within 50
    // pixels either side of it.
    const int end = qRound(chart->xAxis->coordToPixel(chart->xAxis->range().upper));
    QRect last;
    // Starting two rows below the axis rect's last row keeps a line drawn along the plot's edge
    // out of the search. The limits on x keep pixelColor() inside the image when the axis ends
    // near the border.
    for (int y = chart->axisRect()->bottom() + 2; y < image.height(); ++y)
        for (int x = std::max(0, end - 50); x < std::min(image.width(), end + 50); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Equal red, green and blue means a neutral grey. The softened edges of grey text on
            // black are neutral too, so they count, while green ink and the black ground do not.
            // Each hit widens the rectangle until it bounds all the ink found.
            if (c != palette::clBlack && c.red() == c.green() && c.green() == c.blue())
                last |= QRect(x, y, 1, 1);
        }
    // Guards the next check: if no ink were found, the rectangle would be empty, and an empty
    // rectangle intersects nothing, so the test would pass without having looked at a label.
    QVERIFY(last.width() > 20);
    QVERIFY2(!last.intersects(corners.first()->geometry()),
             qPrintable(QStringLiteral("\"00:02\" drawn at %1,%2 %3 x %4")
                            .arg(last.x())
                            .arg(last.y())
                            .arg(last.width())
                            .arg(last.height())));
}

void TestPageContainers::dataView_data()
{
    addFurnaceRows();
}

void TestPageContainers::dataView()
{
    QFETCH(int, furnace);
    const FurnacePage& p = m_pages->page(furnace);
    LogListView* view = p.listView;

    QCOMPARE(view->font().pixelSize(), 13);
    QCOMPARE(view->palette().color(QPalette::Base), palette::clBlack);
    QCOMPARE(view->palette().color(QPalette::Text), palette::clWhite);
    QCOMPARE(view->frameShape(), QFrame::NoFrame);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    // The same highlight in both states keeps a selected row looking alike when the window loses
    // the focus.
    QCOMPARE(view->palette().color(QPalette::Inactive, QPalette::Highlight),
             view->palette().color(QPalette::Active, QPalette::Highlight));

    // Compared exactly, the last column included. They add up to 925 inside inner tabs 1008 wide,
    // so a last column stretched over the free space would fail.
    const int widths[] = {60, 200, 100, 105, 100, 90, 90, 90, 90};
    QCOMPARE(view->header()->count(), 9);
    for (int column = 0; column < 9; ++column)
        QCOMPARE(view->header()->sectionSize(column), widths[column]);
}

void TestPageContainers::dataViewColumnWidensByDraggingItsDivider_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("drag"); // pixels to the right
    QTest::newRow("F1 date/time wider") << 1 << 1 << 80;
    QTest::newRow("F2 number narrower") << 2 << 0 << -20;
    QTest::newRow("F4 TC3 wider") << 4 << 7 << 30;
}

// The operator's drag on the divider at a column's right end; a click on a
// caption afterwards still changes nothing.
void TestPageContainers::dataViewColumnWidensByDraggingItsDivider()
{
    QFETCH(int, furnace);
    QFETCH(int, column);
    QFETCH(int, drag);
    FurnacePage& p = m_pages->page(furnace);
    p.innerTabs->setCurrentIndex(1);
    QHeaderView* header = p.listView->header();
    // The header has to be laid out and visible before section positions and mouse events on it
    // mean anything.
    QTRY_VERIFY(header->isVisible());
    // All widths are kept, not just that of the dragged column, to show afterwards that the others
    // did not change.
    QList<int> widths;
    for (int c = 0; c < header->count(); ++c)
        widths << header->sectionSize(c);

    QWidget* target = header->viewport();
    const int y = header->height() / 2;
    // The last pixel inside the column, where the header takes hold of the divider. With the
    // header unscrolled, column 1 starts at 60 and is 200 wide, so this is 259.
    const int divider = header->sectionViewportPosition(column) + widths[column] - 1;
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(divider, y));
    // Moves in two steps, as a real drag does: for a drag of 80 from 259 the pointer goes to 299
    // and then to 339. For -20 on column 0 it goes from 59 to 49 and 39.
    QTest::mouseMove(target, QPoint(divider + drag / 2, y));
    QTest::mouseMove(target, QPoint(divider + drag, y));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(divider + drag, y));
    QList<int> expected = widths;
    expected[column] += drag;
    QList<int> after;
    for (int c = 0; c < header->count(); ++c)
        after << header->sectionSize(c);
    // The dragged column takes the whole change, so 200 becomes 280. The columns to its right keep
    // their widths and only shift.
    QCOMPARE(after, expected);

    // The position is read again because the drag may have moved things. Ten pixels in from the
    // left lands on the caption, away from the divider just used.
    QTest::mouseClick(target, Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, y));
    QCOMPARE(header->sectionSize(column), expected[column]);

    // The header belongs to the shared pages, so the old width is put back for the tests that
    // follow.
    header->resizeSection(column, widths[column]);
    p.innerTabs->setCurrentIndex(0);
}

// A text its cell cuts short shows whole in the cell's tooltip; a text that
// fits brings none.
void TestPageContainers::dataViewCutTextShowsWholeInATooltip()
{
    FurnacePage& p = m_pages->page(1);
    p.innerTabs->setCurrentIndex(1);
    LogListView* view = p.listView;
    QTRY_VERIFY(view->viewport()->isVisible());
    // The fraction .5 is half a day, which is why the text is expected to contain 12:00:00 further
    // down.
    p.log->appendRow(7, WallTime(46372.5), {"7.60E+02", "10", "754", "900", "850", "600", "300"});
    const int dateWidth = view->header()->sectionSize(1);
    view->header()->resizeSection(1, 40); // the date/time no longer fits

    // Sends the tooltip event straight to the viewport, so the test depends neither on the hover
    // delay nor on where the real pointer is. The event needs the same point twice, in viewport
    // and in screen coordinates.
    auto hover = [view](int column) {
        const QRect cell = view->visualRect(view->model()->index(0, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &help);
    };
    hover(1);
    QTRY_VERIFY(QToolTip::isVisible());
    // The full text comes from the model, which knows nothing of the column width; the view does
    // the shortening.
    const QString whole = p.log->index(0, 1).data().toString();
    QVERIFY(whole.contains(u"12:00:00"));
    QCOMPARE(QToolTip::text(), whole);

    // Without this the first tooltip would still be up and the check for the number column would
    // fail. Hiding can take effect after a short delay, hence the wait.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    hover(0); // "7" fits its 60 pixels
    // A plain check is enough: sendEvent() returns after the view has handled the event, so a
    // tooltip would be showing by now.
    QVERIFY(!QToolTip::isVisible());

    // Puts back the width, the empty log and the chart tab, since the page is shared.
    view->header()->resizeSection(1, dateWidth);
    p.log->clear();
    p.innerTabs->setCurrentIndex(0);
}

void TestPageContainers::dataViewKeepsTheSecondsInItsColumn_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<QString>("start"); // what the shown text begins with
    QTest::addColumn<QString>("end");   // and ends with, before the zone name
    QTest::newRow("C fits whole") << "C" << QTime(13, 21, 31) << 200 << "16 Dec 2026 13:21:31"
                                  << "16 Dec 2026 13:21:31";
    QTest::newRow("ko_KR takes the short time")
        << "ko_KR" << QTime(13, 21, 31) << 200 << "26. 12. 16. 오후 1:21:31"
        << "오후 1:21:31";
    QTest::newRow("ko_KR, two-digit hour")
        << "ko_KR" << QTime(22, 58, 48) << 200 << "26. 12. 16. 오후 10:58:48"
        << "오후 10:58:48";
    QTest::newRow("ko_KR narrowed: no year")
        << "ko_KR" << QTime(13, 21, 31) << 175 << "12. 16. 오후 1:21:31"
        << "오후 1:21:31";
    // Here the cut reaches into the text before the time: the day-period word is no longer
    // expected in front of 1:21:31, while the hour, minutes and seconds must survive.
    QTest::newRow("ko_KR narrower: the date's start is cut")
        << "ko_KR" << QTime(13, 21, 31) << 110 << "…"
        << "1:21:31";
}

// A date/time text wider than its column keeps the column's width and shows
// the time to the second and the zone name: the date gives way first.
void TestPageContainers::dataViewKeepsTheSecondsInItsColumn()
{
    QFETCH(QString, localeName);
    QFETCH(QTime, time);
    QFETCH(int, columnWidth);
    QFETCH(QString, start);
    QFETCH(QString, end);

    // Declared before the sheet and the page, so it is destroyed after them; the page is given its
    // address. The shared pages cannot serve here because each row needs its own locale.
    const DateTimeTextFormatter formatter{QLocale(localeName)};
    QWidget sheet;
    sheet.resize(FurnacePages::kDesign);
    FurnacePage page = buildFurnacePage(1, &sheet, &formatter);
    page.innerTabs->setCurrentIndex(1);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    LogListView* view = page.listView;
    const QDateTime at(QDate(2026, 12, 16), time);
    page.log->appendRow(1, wallTimeOf(at), {"7.60E+02", "10", "754", "900", "850", "600", "300"});
    view->header()->resizeSection(1, columnWidth);
    QCOMPARE(view->header()->sectionSize(1), columnWidth);

    // Read from the date itself and not written out, because the abbreviation depends on the time
    // zone of the machine running the test.
    const QString zone = u' ' + at.timeZoneAbbreviation();
    const QModelIndex index = page.log->index(0, 1);
    const QRect cell = view->visualRect(index);
    // A column of 200 leaves 192 pixels for text, 175 leaves 167 and 110 leaves 102.
    const int room = cell.width() - 8; // the cell's padding either side
    const QString shown = view->shownText(index, room);
    QVERIFY2(shown.startsWith(start), qPrintable(shown));
    // Together with the start this fixes which part gives way: the time and zone must close the
    // text at every width, however much of the date is gone.
    QVERIFY2(shown.endsWith(end + zone), qPrintable(shown));
    // Measured in the view's own font, so a text that keeps the seconds by running past the cell's
    // padding fails.
    QVERIFY(view->fontMetrics().horizontalAdvance(shown) <= room);

    // And that is what the cell shows: its ink is the ink of that text alone.
    QTRY_VERIFY(view->viewport()->isVisible());
    // Grabs just this cell, so that the image has the size of the reference drawn below.
    const QImage painted = view->viewport()->grab(cell).toImage();
    QImage alone(cell.size(), QImage::Format_RGB32);
    alone.fill(palette::clBlack);
    {
        // Draws the expected text the way the cell should: same font, white on black, centred on
        // one line and 4 pixels in from either side, which makes up the 8 taken off the room
        // above. The enclosing block ends the painter before the image is compared.
        QPainter painter(&alone);
        painter.setFont(view->font());
        painter.setPen(palette::clWhite);
        painter.drawText(QRect(QPoint(0, 0), cell.size()).adjusted(4, 0, -4, 0),
                         Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
    // Images of different formats compare as unequal, so the grab is converted first. The match is
    // exact to the pixel, so a second text drawn underneath or a shifted one would show.
    QCOMPARE(painted.convertToFormat(QImage::Format_RGB32), alone);
}

QTEST_MAIN(TestPageContainers)
#include "tst_pagecontainers.moc"
