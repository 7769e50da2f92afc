// The data view's up-down arrows: a position between 0 and 1 that the
// arrows raise and lower without wrapping around.

#include "support/FurnacePages.h"
#include "ui/widgets/UpDownArrows.h"

#include <QSignalSpy>
#include <QToolButton>

using namespace zel;
using namespace zel::test;

// All rows share one set of furnace pages, so each row has to leave the arrows at position 0 for
// the next.
class TestUpDownArrows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_pages.reset(); }

    void upDown_data();
    void upDown();

private:
    std::unique_ptr<FurnacePages> m_pages;
};

void TestUpDownArrows::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    // A failure here keeps the rows from running, as clicks need pages that are on screen.
    QVERIFY(m_pages->exposed());
}

void TestUpDownArrows::upDown_data()
{
    QTest::addColumn<QString>("clicks"); // u = up, d = down
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("changes");
    // Changes counts signals, not clicks: "uuud" rises once, ignores two clicks at the maximum and
    // falls once, giving 2.
    QTest::newRow("none") << "" << 0 << 0;
    QTest::newRow("up raises") << "u" << 1 << 1;
    QTest::newRow("up stops at maximum") << "uu" << 1 << 1;
    QTest::newRow("down lowers") << "ud" << 0 << 2;
    QTest::newRow("down stops at minimum") << "d" << 0 << 0;
    QTest::newRow("no wrap below") << "dd" << 0 << 0;
    QTest::newRow("no wrap above") << "uuud" << 0 << 2;
}

void TestUpDownArrows::upDown()
{
    QFETCH(QString, clicks);
    QFETCH(int, position);
    QFETCH(int, changes);

    // The range and starting position are checked on all four pages; the clicks below go to the
    // first only.
    for (int furnace = 1; furnace <= 4; ++furnace) {
        UpDownArrows* arrows = m_pages->page(furnace).upDown;
        QCOMPARE(arrows->minimum(), 0);
        QCOMPARE(arrows->maximum(), 1);
        QCOMPARE(arrows->position(), 0);
    }

    UpDownArrows* arrows = m_pages->page(1).upDown;
    QSignalSpy spy(arrows, &UpDownArrows::positionChanged);
    for (QChar c : clicks)
        QTest::mouseClick(c == u'u' ? arrows->upButton() : arrows->downButton(), Qt::LeftButton);
    QCOMPARE(arrows->position(), position);
    QCOMPARE(spy.count(), changes);
    // Comes after the signal count is compared, so the change made by this reset is not counted.
    arrows->setPosition(0);
}

QTEST_MAIN(TestUpDownArrows)
#include "tst_updownarrows.moc"
