#include "support/ConsoleFixture.h"

#include "ui/look/Palette.h"
#include "ui/widgets/OwnerDrawTabWidget.h"

#include <QTabBar>

using namespace zel;
using zel::test::ConsoleFixture;

namespace {
QImage renderBar(OwnerDrawTabWidget* control)
{
    return control->bar()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels close to `colour` inside `rect`: the ink of text drawn in that
// colour (antialiased edges are near it, not equal to it).
int countColour(const QImage& image, const QRect& rect, const QColor& colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c(image.pixel(x, y));
            count += qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                         qAbs(c.blue() - colour.blue()) <
                     60;
        }
    }
    return count;
}

QColor pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}
} // namespace

// The one tab painter of the five page controls and the window caption it sets.
class TestTabs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void furnaceTabs();
    void innerTabsFillExactlyTheirRectangles();
    void selectedTabTextIsBold();
    void captionNamesTheSelectedFurnace_data();
    void captionNamesTheSelectedFurnace();
    void innerTabsLeaveTheCaption();

private:
    std::unique_ptr<ConsoleFixture> m_console;
};

void TestTabs::init()
{
    m_console.reset(); // one console at a time
    m_console = std::make_unique<ConsoleFixture>();
    m_console->form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_console->form()));
}

void TestTabs::furnaceTabs()
{
    OwnerDrawTabWidget* pages = m_console->form()->mainPages();
    const QImage image = renderBar(pages);
    const QRect selected = pages->tabRect(0, true);
    const QRect other = pages->tabRect(1, false);
    // Corners of the rectangles hold no text: the fill shows there.
    QCOMPARE(pixel(image, selected.left() + 1, selected.top() + 1), palette::clBlack);
    QCOMPARE(pixel(image, other.left() + 1, other.top() + 1), palette::clAppWorkSpace);
    // An unselected tab is filled 2 px beyond its rectangle, towards the page.
    QCOMPARE(pixel(image, other.left() + 1, other.bottom() + 2), palette::clAppWorkSpace);
    QCOMPARE(pixel(image, other.left() + 1, other.top() - 1),
             palette::clBlack); // the window behind
    // Selected text in the window colour, other text black.
    QVERIFY(countColour(image, selected, palette::clWindow) > 20);
    QVERIFY(countColour(image, other, palette::clBlack) > 20);
    QCOMPARE(countColour(image, other, palette::clWindow), 0);
}

void TestTabs::innerTabsFillExactlyTheirRectangles()
{
    for (int n = 1; n <= 4; ++n) {
        OwnerDrawTabWidget* inner = m_console->page(n).innerTabs;
        m_console->form()->mainPages()->setCurrentIndex(n - 1);
        const QImage image = renderBar(inner);
        const QRect chart = inner->tabRect(0, true);
        const QRect data = inner->tabRect(1, false);
        QCOMPARE(pixel(image, chart.left() + 1, chart.bottom()), palette::clBlack);
        QCOMPARE(pixel(image, data.left() + 1, data.bottom()), palette::clAppWorkSpace);
        QCOMPARE(pixel(image, data.left() + 1, data.top()), palette::clAppWorkSpace);
        // Nothing beyond the rectangle of the unselected tab.
        QVERIFY(pixel(image, data.left() + 1, data.bottom() + 1) != palette::clAppWorkSpace);
        QVERIFY(pixel(image, data.left() + 1, data.top() - 1) != palette::clAppWorkSpace);
        QVERIFY(countColour(image, chart, palette::clWindow) > 10);
    }
}

void TestTabs::selectedTabTextIsBold()
{
    // The same caption drawn selected and unselected: bold lays more ink.
    OwnerDrawTabWidget* pages = m_console->form()->mainPages();
    const int boldInk = countColour(renderBar(pages), pages->tabRect(0, true), palette::clWindow);
    pages->setCurrentIndex(1);
    const int regularInk =
        countColour(renderBar(pages), pages->tabRect(0, false), palette::clBlack);
    QVERIFY2(boldInk > regularInk,
             qPrintable(QStringLiteral("%1 vs %2").arg(boldInk).arg(regularInk)));
}

void TestTabs::captionNamesTheSelectedFurnace_data()
{
    QTest::addColumn<int>("index");
    for (int n = 0; n < 4; ++n)
        QTest::addRow("furnace %d", n + 1) << n;
}

void TestTabs::captionNamesTheSelectedFurnace()
{
    QFETCH(int, index);
    OwnerDrawTabWidget* pages = m_console->form()->mainPages();
    pages->setCurrentIndex(index);
    renderBar(pages);
    QCOMPARE(m_console->form()->windowTitle(),
             QStringLiteral("ZEL - Furnace Controller  FURNACE %1  ").arg(index + 1));
    QCOMPARE(m_console->form()->BaseCaption, QStringLiteral("ZEL - Furnace Controller"));
}

void TestTabs::innerTabsLeaveTheCaption()
{
    m_console->form()->setWindowTitle(QStringLiteral("unchanged"));
    for (int n = 1; n <= 4; ++n) {
        m_console->page(n).innerTabs->setCurrentIndex(1);
        renderBar(m_console->page(n).innerTabs);
    }
    QCOMPARE(m_console->form()->windowTitle(), QStringLiteral("unchanged"));
}

ZEL_WIDGET_TEST_MAIN(TestTabs)
#include "tst_tabs.moc"
