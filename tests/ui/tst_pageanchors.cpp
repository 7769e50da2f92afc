// The furnace pages follow their tab sheet: the header strip and the bottom
// bar's buttons keep to the right edge, the rest stays where it was placed.

#include "support/FurnacePages.h"
#include "ui/chart/TrendChart.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/OwnerDrawTabWidget.h"

#include <QProgressBar>

using namespace zel;
using namespace zel::test;

// All rows share one set of pages, built once. Each row sets its own tab and size before it
// checks, so the order of the rows does not matter.
class TestPageAnchors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_pages.reset(); }

    void anchorsFollowTheSheet_data();
    void anchorsFollowTheSheet();

private:
    std::unique_ptr<FurnacePages> m_pages;
};

void TestPageAnchors::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    QVERIFY(m_pages->exposed());
}

void TestPageAnchors::anchorsFollowTheSheet_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QSize>("size");
    // Four furnaces times four sizes give sixteen rows, which cover growth and shrinkage in width
    // with the height kept, raised or lowered.
    for (int furnace = 1; furnace <= 4; ++furnace) {
        QTest::addRow("F%d/wider", furnace) << furnace << QSize(1208, 664);
        QTest::addRow("F%d/narrower", furnace) << furnace << QSize(900, 664);
        QTest::addRow("F%d/wider-and-taller", furnace) << furnace << QSize(1300, 800);
        QTest::addRow("F%d/narrower-and-lower", furnace) << furnace << QSize(960, 600);
    }
}

void TestPageAnchors::anchorsFollowTheSheet()
{
    QFETCH(int, furnace);
    QFETCH(QSize, size);
    FurnacePage& p = m_pages->page(furnace);
    QWidget* s = m_pages->sheet(furnace);
    // Negative when the sheet is narrower than designed: against the design width of 1008, a width
    // of 1208 gives 200 and 900 gives -108.
    const int dx = size.width() - FurnacePages::kDesign.width();
    const Containers names = containersOf(furnace);

    // name, design geometry, follows the right edge
    const std::tuple<QString, QRect, bool> panelControls[] = {
        {"F%1_Edit_LV", {15, 60, 98, 25}, false},    {"Bevel1", {0, 32, 145, 233}, false},
        {"Image4", {568, 104, 120, 90}, false},      {"Shape5", {304, 148, 433, 9}, false},
        {"F%1_Edit_TCC", {733, 141, 50, 25}, false}, {names.title, {344, 32, 197, 41}, false},
        {"Label61", {614, 11, 78, 13}, true},        {"F%1_CB", {695, 8, 65, 21}, true},
        {"F%1_Timer_SB", {773, 5, 46, 25}, true},    {"F%1_Reset_SB", {821, 5, 41, 25}, true},
        {"F%1_HH_ST", {868, 1, 34, 29}, true},       {"F%1_SS_ST", {964, 1, 34, 29}, true},
        {"Label44", {998, 17, 9, 13}, true},         {"F%1_AutoRun_SB", {869, 48, 113, 33}, true},
    };
    const std::pair<QString, QRect> barButtons[] = {
        {names.store, {674, 8, 89, 25}},
        {"F%1_Save2Excel", {775, 8, 95, 25}},
        {"F%1_Clear", {882, 8, 89, 25}},
        {"F%1_UpDown", {983, 3, 17, 33}},
    };

    // The data page has to be current before the resize, because a tab widget's stack passes a new
    // size to its current page only. The bar and the list view are measured on that page.
    p.innerTabs->setCurrentIndex(1);
    s->resize(size);
    // Lets pending layout and resize events run before any geometry is read.
    QCoreApplication::processEvents();

    QCOMPARE(p.panel->geometry(), QRect(QPoint(0, 0), size));
    for (const auto& [name, design, right] : panelControls) {
        QWidget* widget = m_pages->find(furnace, name);
        QVERIFY2(widget, qPrintable(name));
        // Only x moves. Label61, placed at 614, is expected at 814 on a 1208 wide sheet and at 506
        // on a 900 wide one.
        QCOMPARE(widget->geometry(), right ? design.translated(dx, 0) : design);
    }
    // The inner tabs keep their height and stick to the bottom: a sheet 800 high puts their top at
    // 408, one 600 high at 208.
    QCOMPARE(p.innerTabs->geometry(), QRect(0, size.height() - 392, size.width(), 392));

    QWidget* dataPage = p.innerTabs->currentWidget();
    QWidget* bar = m_pages->find(furnace, names.bar);
    QCOMPARE(bar->geometry(), QRect(0, dataPage->height() - 37, dataPage->width(), 37));
    QCOMPARE(p.listView->geometry(), QRect(0, 0, dataPage->width(), dataPage->height() - 37));
    for (const auto& [name, design] : barButtons) {
        QWidget* widget = m_pages->find(furnace, name);
        QVERIFY2(widget, qPrintable(name));
        // Distances are measured from the bar's right end, with 1000 as the bar width the listed
        // positions belong to. QRect::right() is x + width - 1, so the store button ends at 762
        // and stays 238 from the end. Both sides use the same convention, so the missing pixel
        // cancels out.
        QCOMPARE(bar->width() - widget->geometry().right(), 1000 - design.right());
        QCOMPARE(widget->geometry().top(), design.top());
        QCOMPARE(widget->size(), design.size());
    }
    // The progress bar shares the bar with these buttons but keeps its left position and its
    // width.
    QCOMPARE(p.progress->geometry(), QRect(8, 8, 329, 17));

    // Back at the design size everything is where the layout puts it.
    s->resize(FurnacePages::kDesign);
    p.innerTabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    for (const auto& [name, design, right] : panelControls)
        QCOMPARE(m_pages->find(furnace, name)->geometry(), design);
    QCOMPARE(p.innerTabs->geometry(), QRect(0, 272, 1008, 392));
    for (const auto& [name, design] : barButtons)
        QCOMPARE(bar->width() - m_pages->find(furnace, name)->geometry().right(),
                 1000 - design.right());
}

QTEST_MAIN(TestPageAnchors)
#include "tst_pageanchors.moc"
