/*
 * Paints tab bars and checks what a caller-supplied draw handler sees, what happens once that
 * handler is taken away, and how the widget and its bar treat keyboard focus. In the handler test
 * a lambda stores the arguments of each call in a list, and after a repaint the list is compared
 * with the bar's own geometry, font and palette. The list is emptied after the window is exposed,
 * because showing it may already have painted the tabs.
 */
#include "ui/widgets/OwnerDrawTabWidget.h"

#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QtTest>

using namespace zel;

namespace {
// What one handler call received. The font and brush are copies, since the handler alters the
// canvas after recording them.
struct Call
{
    QTabWidget* control;
    QPaintDevice* device;
    int index;
    QRect rect;
    bool active;
    QFont font;
    QColor brush;
};
} // namespace

class TestOwnerDrawTabWidget : public QObject
{
    Q_OBJECT

private slots:
    void handlerCalledPerTabSelectedLast_data();
    void handlerCalledPerTabSelectedLast();
    void withoutHandlerPaintsNormally();
    void notATabStop();
};

void TestOwnerDrawTabWidget::handlerCalledPerTabSelectedLast_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("boldControl");

    QTest::newRow("two tabs, first selected") << 2 << 0 << false;
    QTest::newRow("two tabs, second selected") << 2 << 1 << false;
    QTest::newRow("four tabs, third selected, bold font") << 4 << 2 << true;
}

void TestOwnerDrawTabWidget::handlerCalledPerTabSelectedLast()
{
    QFETCH(int, tabs);
    QFETCH(int, selected);
    QFETCH(bool, boldControl);

    OwnerDrawTabWidget control;
    QFont controlFont("DejaVu Sans");
    controlFont.setPixelSize(11);
    controlFont.setBold(boldControl);
    control.setFont(controlFont);
    QPalette palette = control.palette();
    // A grey set explicitly, so that the brush check below proves the canvas brush comes from the
    // control's palette.
    palette.setColor(control.backgroundRole(), QColor(171, 171, 171));
    control.setPalette(palette);
    for (int i = 0; i < tabs; ++i)
        control.addTab(new QLabel, QStringLiteral("  PAGE %1  ").arg(i + 1));
    control.setCurrentIndex(selected);

    QList<Call> calls;
    control.setDrawTabHandler(
        [&](QTabWidget* c, QPainter& canvas, int index, const QRect& rect, bool active) {
            // Recorded before the canvas is touched: the entry shows the state the widget hands
            // over, including anything a previous call left behind.
            calls.append(
                {c, canvas.device(), index, rect, active, canvas.font(), canvas.brush().color()});
            // A handler that changes the canvas must not pass that on.
            QFont font = canvas.font();
            // The flipped weight, 30 pixels and red differ from the control's own font and grey,
            // so state leaking into the next call fails the comparisons below.
            font.setBold(!font.bold());
            font.setPixelSize(30);
            canvas.setFont(font);
            canvas.setBrush(Qt::red);
            canvas.fillRect(rect, Qt::black);
        });
    control.resize(400, 300);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));

    calls.clear();
    // repaint() paints before it returns, so the count can be compared straight away.
    control.bar()->repaint();
    QCOMPARE(calls.size(), tabs);
    QList<int> seen;
    for (int i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        QCOMPARE(call.control, &control);
        QCOMPARE(call.device, control.bar());
        const QRect barRect = control.bar()->tabRect(call.index);
        // The selected tab gets the bar's rectangle, the others stand shorter.
        QCOMPARE(call.rect, call.active ? barRect : barRect.adjusted(0, 2, 0, -2));
        QCOMPARE(call.rect, control.tabRect(call.index, call.active));
        QCOMPARE(call.active, call.index == selected);
        QCOMPARE(call.font, control.font());
        QCOMPARE(call.font.bold(), boldControl);
        QCOMPARE(call.brush, QColor(171, 171, 171));
        seen.append(call.index);
    }
    QCOMPARE(calls.last().index, selected);
    // Sorting drops the paint order. One tab painted twice and another missed would still give the
    // right count, but not the run 0, 1, 2 and so on.
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen.size(), tabs);
    for (int i = 0; i < tabs; ++i)
        QCOMPARE(seen[i], i);

    // Selecting another tab paints again with the new one last.
    calls.clear();
    // The modulo wraps round: with two tabs and 1 selected, the next is 0.
    control.setCurrentIndex((selected + 1) % tabs);
    control.bar()->repaint();
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.last().index, (selected + 1) % tabs);
    QVERIFY(calls.last().active);
}

void TestOwnerDrawTabWidget::withoutHandlerPaintsNormally()
{
    OwnerDrawTabWidget control;
    control.addTab(new QLabel, "  CHART  ");
    control.addTab(new QLabel, "  DATA VIEW  ");
    int calls = 0;
    control.setDrawTabHandler([&](QTabWidget*, QPainter&, int, const QRect&, bool) { ++calls; });
    // The counter must stay at 0 through showing and repainting, which proves the earlier handler
    // is really replaced.
    control.setDrawTabHandler({});
    QVERIFY(!control.drawTabHandler());
    control.resize(300, 200);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    control.bar()->repaint();
    QCOMPARE(calls, 0);

    // The style's own painting leaves more than one colour in the tab.
    const QImage image = control.bar()->grab(control.tabRect(0)).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 1);
}

void TestOwnerDrawTabWidget::notATabStop()
{
    OwnerDrawTabWidget control;
    control.addTab(new QLabel, "  CHART  ");
    QCOMPARE(control.bar()->focusPolicy(), Qt::NoFocus);
    // A bit test, so click focus alone would pass; only focus by the Tab key is ruled out.
    QVERIFY(!(control.focusPolicy() & Qt::TabFocus));
}

QTEST_MAIN(TestOwnerDrawTabWidget)
#include "tst_ownerdrawtabwidget.moc"
