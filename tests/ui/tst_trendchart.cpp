/*
 * Checks the trend chart's plots, legend, axes, point storage, redraw timing and bitmap export,
 * largely by building a real chart and reading it back. Most tests create their own TrendChart,
 * feed it through addPoint() and then inspect either QCustomPlot objects or rendered pixels. Pixel
 * tests fix the widget size first, since layout and label positions follow from it. Time on the
 * bottom axis is counted in days, so test data is scaled by a shared one-second constant. Tests
 * share no chart; the default locale is the one global setting changed, and it is put back after
 * each run.
 */
#include "ui/chart/TrendChart.h"
#include "ui/chart/TrendTickers.h"
#include "ui/look/Palette.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zel;
using namespace zel::palette;

namespace {
// One second as a fraction of a day, the unit of the bottom axis: 60 * kSecond is one minute, and
// the axis range of 2.0 / 1440.0 equals 120 * kSecond.
constexpr double kSecond = 1.0 / 86400.0;

// Reads the labels the axis made at its last replot, so the caller has to replot after changing
// locale, size or range.
QStringList labelsOf(QCPAxis* axis)
{
    // Collected into a QStringList so that QCOMPARE can set it against the expected lists
    // directly.
    QStringList labels;
    for (const QString& label : axis->tickVectorLabels())
        labels.append(label);
    return labels;
}
} // namespace

class TestTrendChart : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after every data row, so the default locale that axisLabels() sets cannot
    // reach the tests that follow.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void seriesSetUp_data();
    void seriesSetUp();
    void everyFurnaceAsFurnaceOne();
    void cursorBar();
    void legendListsLinesOnly_data();
    void legendListsLinesOnly();
    void legendDividersAndShadow();
    void legendSymbols_data();
    void legendSymbols();
    void axes();
    void axisLabels_data();
    void axisLabels();
    void labelTexts_data();
    void labelTexts();
    void marginsFollowSize();
    void cornerLabelsStandApart_data();
    void cornerLabelsStandApart();

    void pointsKeptInAscendingX_data();
    void pointsKeptInAscendingX();
    void cursorKeepsThePointLeft();
    void deleteOfEqualXRemovesTheOneAsked();
    void clearEmptiesOneSeries();
    void changesRedrawOncePerPass();
    void hiddenChartDrawsWhenShown_data();
    void hiddenChartDrawsWhenShown();

    void saveWritesBitmapOfWidgetSize();
    void saveReplacesExistingFile();
    void saveReportsFailure_data();
    void saveReportsFailure();
};

// Index 0 to 7 are the lines; the bar at index 8 has its own test in cursorBar(). Object names
// follow index order only for furnaces 2 to 4, as "LineSeries" plus (furnace - 2) * 8 + series +
// 1: furnace 3, series 6 gives 8 + 7 = 15. Furnace 1 has its own order, with gas at index 2 named
// "Series8".
void TestTrendChart::seriesSetUp_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("rightAxis");
    // The object name, distinct from the title: the title is what the legend shows, while the name
    // is what seriesNames() returns for the index.
    QTest::addColumn<QString>("name");

    const QColor orange(255, 128, 0), plum(196, 62, 115);
    QTest::newRow("f1 low vacuum") << 1 << 0 << "LowVac.(Torr)" << clRed << true << "Series1";
    QTest::newRow("f1 high vacuum") << 1 << 1 << "HighVac.(Torr)" << clLime << true << "Series2";
    QTest::newRow("f1 gas") << 1 << 2 << "Gas(sccm)" << orange << false << "Series8";
    QTest::newRow("f1 turbo") << 1 << 3 << "T/P(RPM)" << clYellow << false << "Series3";
    QTest::newRow("f1 tc1") << 1 << 4 << "F1-TC1(℃)" << clBlue << false << "Series4";
    QTest::newRow("f1 tc2") << 1 << 5 << "F1-TC2(℃)" << clWhite << false << "Series5";
    QTest::newRow("f1 tc3") << 1 << 6 << "F1-TC3(℃)" << plum << false << "Series6";
    QTest::newRow("f1 tc4") << 1 << 7 << "F1-TC4(℃)" << clFuchsia << false << "Series7";
    QTest::newRow("f2 low vacuum") << 2 << 0 << "LowVac.(Torr)" << clRed << true << "LineSeries1";
    QTest::newRow("f2 gas") << 2 << 2 << "Gas(sccm)" << orange << false << "LineSeries3";
    QTest::newRow("f2 tc1") << 2 << 4 << "F2-TC1(℃)" << clBlue << false << "LineSeries5";
    QTest::newRow("f2 tc4") << 2 << 7 << "F2-TC4(℃)" << clFuchsia << false << "LineSeries8";
    QTest::newRow("f3 high vacuum")
        << 3 << 1 << "HighVac.(Torr)" << clLime << true << "LineSeries10";
    QTest::newRow("f3 tc3") << 3 << 6 << "F3-TC3(℃)" << plum << false << "LineSeries15";
    QTest::newRow("f4 low vacuum") << 4 << 0 << "LowVac.(Torr)" << clRed << true << "LineSeries17";
    QTest::newRow("f4 tc4") << 4 << 7 << "F4-TC4(℃)" << clFuchsia << false << "LineSeries24";
}

void TestTrendChart::seriesSetUp()
{
    QFETCH(int, furnace);
    QFETCH(int, series);
    QFETCH(QString, title);
    QFETCH(QColor, colour);
    QFETCH(bool, rightAxis);
    QFETCH(QString, name);

    TrendChart chart(furnace);
    QCOMPARE(chart.objectName(), QStringLiteral("F%1_Chart").arg(furnace));
    // Eight lines and the cursor bar.
    QCOMPARE(chart.plottableCount(), 9);
    auto* graph = qobject_cast<QCPGraph*>(chart.plottable(series));
    // Stops the row when the plottable is no graph, because the checks below dereference the
    // pointer.
    QVERIFY(graph);
    // series() and plottable() have to agree on the index; the other tests use either one for the
    // same series.
    QCOMPARE(chart.series(series), graph);
    QCOMPARE(graph->name(), title);
    QCOMPARE(graph->objectName(), name);
    QCOMPARE(chart.seriesNames().value(series), name);
    QCOMPARE(graph->pen().color(), colour);
    QCOMPARE(graph->pen().width(), 2);
    QCOMPARE(graph->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssNone);
    QCOMPARE(graph->keyAxis(), chart.xAxis);
    // Only the two vacuum series belong to the right, logarithmic axis; the others are read
    // against the left one.
    QCOMPARE(graph->valueAxis(), rightAxis ? chart.yAxis2 : chart.yAxis);
}

// All four charts carry the same nine series, told apart by the furnace
// number in the thermocouple titles and by names unique in the console.
void TestTrendChart::everyFurnaceAsFurnaceOne()
{
    // The model for the comparison. Its names stay out of the set below, since the loop builds a
    // second furnace 1 chart whose names would otherwise count as duplicates.
    TrendChart first(1);
    // Kept across all four charts, so a name used twice is found whether it repeats within one
    // chart or between two.
    QSet<QString> names;
    for (int furnace = 1; furnace <= 4; ++furnace) {
        TrendChart chart(furnace);
        QCOMPARE(chart.plottableCount(), 9);
        QCOMPARE(chart.legend->itemCount(), 8);
        for (int series = 0; series < 9; ++series) {
            QCPAbstractPlottable* plottable = chart.plottable(series);
            QCPAbstractPlottable* model = first.plottable(series);
            QCOMPARE(plottable->metaObject(), model->metaObject());
            // name() returns a copy, so the replacement leaves the model alone. "F1-TC2(℃)"
            // becomes "F3-TC2(℃)" for furnace 3, while a title without the prefix, such as
            // "Gas(sccm)", has to match unchanged.
            QCOMPARE(plottable->name(), model->name().replace(QStringLiteral("F1-"),
                                                              QStringLiteral("F%1-").arg(furnace)));
            QCOMPARE(plottable->pen(), model->pen());
            // The axes belong to different charts, so their pointers cannot be compared; what is
            // compared is whether each series uses its own chart's right axis.
            QCOMPARE(plottable->valueAxis() == chart.yAxis2, model->valueAxis() == first.yAxis2);
            QVERIFY2(!names.contains(plottable->objectName()), qPrintable(plottable->objectName()));
            names.insert(plottable->objectName());
            // The bar at index 8 has no legend entry. For the lines, the legend position equals
            // the series index, which legendSymbols() relies on.
            if (series < 8)
                QCOMPARE(chart.legend->item(series), chart.legend->itemWithPlottable(plottable));
        }
    }
}

// Checks the bar's set-up on all four charts, then measures it in a rendered image of furnace 1.
void TestTrendChart::cursorBar()
{
    const QStringList names = {"Series9", "BarSeries1", "BarSeries2", "BarSeries3"};
    for (int furnace = 1; furnace <= 4; ++furnace) {
        TrendChart chart(furnace);
        auto* bars = qobject_cast<QCPBars*>(chart.plottable(8));
        QVERIFY(bars);
        QCOMPARE(bars->objectName(), names[furnace - 1]);
        QCOMPARE(bars->brush().color(), QColor(253, 251, 204));
        QCOMPARE(bars->keyAxis(), chart.xAxis);
        QCOMPARE(bars->valueAxis(), chart.yAxis);
        QCOMPARE(bars->baseValue(), 0.0);
        QVERIFY(!chart.legend->hasItemWithPlottable(bars));
    }

    // Drawn, it stands as a thin line from the zero line to the top.
    TrendChart chart(1);
    // Size and replot come before any coordToPixel() call, because the pixel positions depend on
    // the laid out axis rectangle.
    chart.resize(1000, 366);
    // 1000 is the upper end of the left axis, so a bar of this height spans the whole plot.
    chart.addPoint(8, 60 * kSecond, 1000);
    chart.replot();
    const QImage image = chart.toPixmap().toImage();
    const QColor cursor(253, 251, 204);
    const int x0 = qRound(chart.xAxis->coordToPixel(60 * kSecond));
    const int top = qRound(chart.yAxis->coordToPixel(1000));
    const int zero = qRound(chart.yAxis->coordToPixel(0));
    // Sampled near the top, in the middle and near the bottom, each end two pixels inside the bar
    // so that rounding of the positions does not matter.
    for (int y : {top + 2, (top + zero) / 2, zero - 2}) {
        int wide = 0;
        // Counts exact colour matches within 20 px either side of the expected position. Exact
        // comparison works because plottables are drawn without antialiasing, which axes() checks.
        for (int x = x0 - 20; x <= x0 + 20; ++x)
            wide += image.pixelColor(x, y) == cursor ? 1 : 0;
        QVERIFY2(wide >= 1 && wide <= 3,
                 qPrintable(QStringLiteral("%1 px at y %2").arg(wide).arg(y)));
    }
    // Three pixels above the value the cursor colour has to be gone, so the bar ends at its value.
    QVERIFY(image.pixelColor(x0, top - 3) != cursor);
}

void TestTrendChart::legendListsLinesOnly_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("furnace 1") << 1 << QStringList{"LowVac.(Torr)", "HighVac.(Torr)", "Gas(sccm)",
                                                   "T/P(RPM)",      "F1-TC1(℃)",      "F1-TC2(℃)",
                                                   "F1-TC3(℃)",     "F1-TC4(℃)"};
    QTest::newRow("furnace 4") << 4 << QStringList{"LowVac.(Torr)", "HighVac.(Torr)", "Gas(sccm)",
                                                   "T/P(RPM)",      "F4-TC1(℃)",      "F4-TC2(℃)",
                                                   "F4-TC3(℃)",     "F4-TC4(℃)"};
}

void TestTrendChart::legendListsLinesOnly()
{
    // Compares titles by position, so the order of the entries is checked along with their number.
    QFETCH(int, furnace);
    QFETCH(QStringList, titles);

    // An empty chart lists them too.
    TrendChart chart(furnace);
    chart.resize(1000, 366);
    // Lays out the chart; the legend and axis rectangles compared further down are valid only
    // after this.
    chart.replot();
    QCPLegend* legend = chart.legend;
    QVERIFY(legend->visible());
    QCOMPARE(legend->itemCount(), 8);
    for (int i = 0; i < 8; ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        QVERIFY(item);
        QCOMPARE(item->plottable()->name(), titles[i]);
        QCOMPARE(item->textColor(), clWhite);
        QCOMPARE(item->font().pixelSize(), 11);
    }
    QCOMPARE(legend->brush().color(), clBlack);
    QCOMPARE(legend->borderPen().style(), Qt::NoPen);
    // In a column of its own beside the plot, not drawn over it.
    QCOMPARE(chart.axisRect()->insetLayout()->elementCount(), 0);
    // The legend starts no further left than the right edge of the axis rectangle, margins and
    // tick labels included, and ends within the widget.
    QVERIFY(legend->outerRect().left() >= chart.axisRect()->outerRect().right());
    QVERIFY(legend->outerRect().right() <= chart.width());
    // The legend keeps to the height of its entries and is not stretched to that of the plot.
    QVERIFY(legend->outerRect().height() < chart.axisRect()->outerRect().height());
}

// Both drawn in clSilver: a line between each two entries across the
// legend's width, and a shadow one pixel deep along its right and bottom edges.
void TestTrendChart::legendDividersAndShadow()
{
    TrendChart chart(1);
    chart.resize(1000, 366);
    // Rendering also lays out the chart, so the legend's rectangles are read after this and match
    // the image.
    const QImage image = chart.toPixmap().toImage();
    const QCPLegend* legend = chart.legend;
    const QRect box = legend->outerRect();
    QVERIFY(box.right() + 1 < chart.width());

    // True when some row from top to bottom is silver over the legend's full width; a partly
    // silver row does not count. An empty range, with top below bottom, gives false.
    auto silverRowBetween = [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            bool whole = true;
            for (int x = box.left(); x <= box.right(); ++x)
                whole = whole && image.pixelColor(x, y) == clSilver;
            if (whole)
                return true;
        }
        return false;
    };
    // Starts at 1 because a divider belongs to a pair of neighbours: eight entries have seven. The
    // search reaches one pixel into both entries, so the divider's exact row in the gap is left
    // open.
    for (int i = 1; i < legend->itemCount(); ++i) {
        const QRect above = legend->item(i - 1)->outerRect();
        const QRect below = legend->item(i)->outerRect();
        QVERIFY2(silverRowBetween(above.bottom() - 1, below.top() + 1),
                 qPrintable(QStringLiteral("no divider above entry %1").arg(i)));
    }
    // Nothing above the first entry or below the last: no frame either.
    QVERIFY(!silverRowBetween(box.top(), legend->item(0)->outerRect().top() - 1));
    QVERIFY(!silverRowBetween(legend->item(legend->itemCount() - 1)->outerRect().bottom() + 1,
                              box.bottom()));
    // Checks that no frame runs down the sides. It stops at the first entry's last row, because
    // the divider below covers both edge columns in silver.
    for (int y = box.top(); y <= legend->item(0)->outerRect().bottom(); ++y) {
        QCOMPARE(image.pixelColor(box.left(), y), clBlack);
        QCOMPARE(image.pixelColor(box.right(), y), clBlack);
    }

    // The shadow: offset by one pixel down and right.
    QCOMPARE(image.pixelColor(box.right() + 1, box.top()), clBlack);
    // Starts one row below the legend's top and ends one row below its bottom, so the corner pixel
    // at right + 1, bottom + 1 is included here and again in the bottom row.
    for (int y = box.top() + 1; y <= box.bottom() + 1; ++y)
        QCOMPARE(image.pixelColor(box.right() + 1, y), clSilver);
    QCOMPARE(image.pixelColor(box.left(), box.bottom() + 1), clBlack);
    for (int x = box.left() + 1; x <= box.right() + 1; ++x)
        QCOMPARE(image.pixelColor(x, box.bottom() + 1), clSilver);
    // One step further out on the diagonal is background again, so the shadow is one pixel deep.
    QCOMPARE(image.pixelColor(box.right() + 2, box.bottom() + 2), clBlack);
}

// Fill and outline differ only for the gas series; it is the row that tells an outlined box from a
// plain one.
void TestTrendChart::legendSymbols_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");

    QTest::newRow("low vacuum") << 0 << clRed << clRed;
    QTest::newRow("gas, outlined in its line pen's grey") << 2 << QColor(255, 128, 0) << clGray;
    QTest::newRow("turbo pump") << 3 << clYellow << clYellow;
    QTest::newRow("TC3") << 6 << QColor(196, 62, 115) << QColor(196, 62, 115);
}

// Each entry's symbol is a box in the series colour; the gas series' box
// carries the grey of its line pen round it.
void TestTrendChart::legendSymbols()
{
    QFETCH(int, series);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);

    TrendChart chart(1);
    chart.resize(1000, 366);
    const QImage image = chart.toPixmap().toImage();
    // The entry's index is the series index, as everyFurnaceAsFurnaceOne() checks.
    const QRect entry = chart.legend->item(series)->rect();

    // The symbol: whatever is drawn left of the text.
    QRect symbol;
    // Grows a bounding box over every non-black pixel in the icon's width. It starts from a null
    // rectangle, so the first pixel found sets the box and black background never widens it.
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.left(); x < entry.left() + chart.legend->iconSize().width(); ++x)
            if (image.pixelColor(x, y) != clBlack)
                symbol |= QRect(x, y, 1, 1);
    // A missing symbol leaves the box empty and fails here, before its centre and edges are used
    // as pixel positions.
    QVERIFY(symbol.width() >= 8 && symbol.height() >= 6);
    QCOMPARE(image.pixelColor(symbol.center()), fill);
    for (const QPoint& edge :
         {QPoint(symbol.left(), symbol.center().y()), QPoint(symbol.right(), symbol.center().y()),
          QPoint(symbol.center().x(), symbol.top()), QPoint(symbol.center().x(), symbol.bottom())})
        QCOMPARE(image.pixelColor(edge), outline);
    // One pixel in from the left edge the fill has begun, so the outline is one pixel wide.
    QCOMPARE(image.pixelColor(symbol.left() + 1, symbol.center().y()), fill);
}

void TestTrendChart::axes()
{
    TrendChart chart(1);
    QVERIFY(!chart.openGl());
    // The exact colour comparisons in cursorBar() need this: antialiased edges would blend with
    // the background.
    QVERIFY(chart.notAntialiasedElements().testFlag(QCP::aePlottables));

    QCOMPARE(chart.xAxis->range().lower, 0.0);
    // Two minutes in days: 2 of the 1440 minutes of a day.
    QCOMPARE(chart.xAxis->range().upper, 2.0 / 1440.0);
    QCOMPARE(chart.yAxis->range(), QCPRange(0, 1000));
    // The lower end has to stay above zero, as a logarithmic scale cannot show zero.
    QCOMPARE(chart.yAxis2->range(), QCPRange(1e-6, 1000));
    QCOMPARE(chart.yAxis2->scaleType(), QCPAxis::stLogarithmic);
    // Reversed, so that 1e-6 is at the top of the plot and 1000 at the bottom; the pixel check
    // below confirms it after a replot.
    QVERIFY(chart.yAxis2->rangeReversed());
    QVERIFY(!chart.yAxis->rangeReversed());
    QVERIFY(chart.yAxis2->visible());

    chart.resize(1000, 366);
    chart.replot();
    // Lower pressure plots higher.
    QVERIFY(chart.yAxis2->coordToPixel(1e-6) < chart.yAxis2->coordToPixel(1000));
    // A corner pixel outside the plot shows the widget's background.
    QCOMPARE(chart.toPixmap().toImage().pixelColor(2, 2), clBlack);

    for (QCPAxis* axis : {chart.xAxis, chart.yAxis, chart.yAxis2}) {
        QCOMPARE(axis->basePen().color(), clSilver);
        QCOMPARE(axis->basePen().width(), 1);
        QCOMPARE(axis->tickLabelFont().pixelSize(), 11);
        QVERIFY(axis->grid()->visible());
    }
    QCOMPARE(chart.xAxis->tickLabelColor(), clSilver);
    QCOMPARE(chart.yAxis->tickLabelColor(), clSilver);
    QCOMPARE(chart.yAxis2->tickLabelColor(), clGreen);
    QCOMPARE(chart.xAxis->grid()->pen().color(), clSilver);
    QCOMPARE(chart.xAxis->grid()->pen().style(), Qt::DotLine);
    QCOMPARE(chart.yAxis->grid()->pen().color(), clGray);
    QCOMPARE(chart.yAxis->grid()->pen().style(), Qt::SolidLine);
    QCOMPARE(chart.yAxis2->grid()->pen().color(), clGreen);
    QCOMPARE(chart.yAxis2->grid()->pen().style(), Qt::SolidLine);
}

// de_DE groups thousands with a point, so labels taken from the locale would read "1.000" there
// instead of "1,000".
void TestTrendChart::axisLabels_data()
{
    QTest::addColumn<QString>("locale");

    QTest::newRow("C") << "C";
    QTest::newRow("de_DE") << "de_DE";
    QTest::newRow("ko_KR") << "ko_KR";
}

void TestTrendChart::axisLabels()
{
    QFETCH(QString, locale);
    // Set both as the default and on the chart below, so that a ticker reading either one would
    // change the labels and fail.
    QLocale::setDefault(QLocale(locale));

    QStringList seconds;
    // A label every 10 s over the two minutes, 13 in all; s = 70 gives "00:01:10".
    for (int s = 0; s <= 120; s += 10)
        seconds.append(QString::asprintf("00:%02d:%02d", s / 60, s % 60));
    const QStringList minutes = {"00:00", "00:01", "00:02"};
    const QStringList left = {"0",   "100", "200", "300", "400",  "500",
                              "600", "700", "800", "900", "1,000"};
    // Listed in tick order, from the smallest value up, although the reversed axis draws the first
    // one at the top.
    const QStringList right = {"1E-6", "1E-5", "1E-4", "1E-3", "1E-2",
                               "1E-1", "1E0",  "1E1",  "1E2",  "1E3"};

    // Furnace 1 labels its bottom axis in seconds steps, furnace 2 in whole minutes; the other two
    // axes read the same on both.
    for (int furnace : {1, 2}) {
        TrendChart chart(furnace);
        chart.setLocale(QLocale(locale));
        chart.resize(1000, 366);
        // The labels are made during a replot, so this has to come after the locale and size are
        // set.
        chart.replot();
        QCOMPARE(labelsOf(chart.xAxis), furnace == 1 ? seconds : minutes);
        QCOMPARE(labelsOf(chart.yAxis), left);
        QCOMPARE(labelsOf(chart.yAxis2), right);
    }
}

// Calls the tickers' static label functions directly, which reaches values the charts' fixed
// ranges never show.
void TestTrendChart::labelTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("number zero") << "number" << 0.0 << "0";
    QTest::newRow("number thousands") << "number" << 1000.0 << "1,000";
    QTest::newRow("number millions") << "number" << 1234567.0 << "1,234,567";
    QTest::newRow("number three decimals") << "number" << 12.3456 << "12.346";
    QTest::newRow("number trailing zeros dropped") << "number" << 2.5 << "2.5";
    QTest::newRow("number negative") << "number" << -1500.25 << "-1,500.25";
    // Rounded to three decimals this is a negative zero; the text has to lose the sign as well.
    QTest::newRow("number negative rounds to zero") << "number" << -0.0001 << "0";
    QTest::newRow("number below a thousandth") << "number" << 0.0004 << "0";
    QTest::newRow("decade smallest") << "decade" << 1e-6 << "1E-6";
    QTest::newRow("decade one") << "decade" << 1.0 << "1E0";
    QTest::newRow("decade largest") << "decade" << 1000.0 << "1E3";
    QTest::newRow("decade mantissa") << "decade" << 2e-5 << "2E-5";
    // The mantissa rounds to 10, which has to carry into the exponent: "1E1", not "10E0".
    QTest::newRow("decade mantissa rounds up") << "decade" << 9.6 << "1E1";
    QTest::newRow("time ten seconds") << "hh:mm:ss" << 10 * kSecond << "00:00:10";
    // Built like a tick, by multiplying steps. The result may lie a hair below 120 s, where plain
    // truncation would give "00:01:59".
    QTest::newRow("time sum of steps") << "hh:mm:ss" << 12 * (10 * kSecond) << "00:02:00";
    // Only the time of day counts: the whole day is dropped, and 3725 s is 1 h, 2 min and 5 s.
    QTest::newRow("time next day") << "hh:mm:ss" << 1.0 + 3725 * kSecond << "01:02:05";
    // A negative time counts back from midnight, so -10 s is ten seconds before the day's end.
    QTest::newRow("time before the epoch") << "hh:mm:ss" << -10 * kSecond << "23:59:50";
    QTest::newRow("time minutes") << "hh:mm" << 61 * kSecond << "00:01";
}

void TestTrendChart::labelTexts()
{
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QString, text);

    // The third kind covers both time formats; the flag passed to the ticker asks for seconds.
    if (kind == "number")
        QCOMPARE(GroupedNumberTicker::label(value), text);
    else if (kind == "decade")
        QCOMPARE(DecadeTicker::label(value), text);
    else
        QCOMPARE(TimeOfDayTicker::label(value, kind == "hh:mm:ss"), text);
}

void TestTrendChart::marginsFollowSize()
{
    TrendChart chart(1);
    chart.resize(1000, 366);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // Left, top, right and bottom fit 1 % of the width, 2 % of the height, 3 % of the width and 2
    // % of the height: 366 * 0.02 = 7.32 gives 7.
    QCOMPARE(chart.plotLayout()->margins(), QMargins(10, 7, 30, 7));
    chart.resize(500, 200);
    // Retries while events are processed, so the margins may follow the resize a little later.
    QTRY_COMPARE(chart.plotLayout()->margins(), QMargins(5, 4, 15, 4));
}

void TestTrendChart::cornerLabelsStandApart_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<int>("height");
    QTest::newRow("F1, 00:02:00") << 1 << 366;
    QTest::newRow("F2, 00:02") << 2 << 368;
}

// The right axis's last label "1E3" sits at the plot's lower right corner,
// right above where the bottom axis's last label reaches past the plot:
// the two inks keep at least two clear rows between them.
void TestTrendChart::cornerLabelsStandApart()
{
    QFETCH(int, furnace);
    QFETCH(int, height);
    TrendChart chart(furnace);
    chart.resize(1000, height);
    chart.replot();
    const QImage image = chart.toPixmap().toImage();
    // The pixel column of the plot's right end, where the last time label is centred and to the
    // right of which "1E3" stands.
    const int right = qRound(chart.xAxis->coordToPixel(chart.xAxis->range().upper));
    const int bottom = chart.axisRect()->bottom();

    // "1E3" is the only green ink right of the plot and below its last grid
    // line; the time label the only grey ink below the plot there.
    QRect decade, time;
    // Each scan grows a box round the ink it finds. Comparing channel ratios instead of one exact
    // colour also catches the dimmer antialiased edges of the green text; black fails the strict
    // comparison.
    for (int y = bottom - 12; y < image.height(); ++y)
        for (int x = right + 1; x < right + 40; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 2 * c.red() && c.green() > 2 * c.blue())
                decade |= QRect(x, y, 1, 1);
        }
    // Starts two rows below the plot to leave out the silver axis line, which would pass as grey
    // ink.
    for (int y = bottom + 2; y < image.height(); ++y)
        for (int x = right - 40; x < right + 40; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c != clBlack && c.red() == c.green() && c.green() == c.blue())
                time |= QRect(x, y, 1, 1);
        }
    // Proves that both texts were found, since the distance between empty boxes would mean
    // nothing.
    QVERIFY(decade.width() > 10);
    QVERIFY(time.width() > 20);
    QVERIFY(time.right() > decade.left()); // one above the other
    // Both edges are inked rows, so a difference of 3 leaves two clear ones: with "1E3" ending at
    // 340 and the time label starting at 343, rows 341 and 342 are free.
    QVERIFY2(time.top() - decade.bottom() > 2,
             qPrintable(QStringLiteral("\"1E3\" ends at y %1, the time label starts at y %2")
                            .arg(decade.bottom())
                            .arg(time.top())));
}

// Values are in seconds, in the order they are added; the test sorts them itself to get the
// expected result.
void TestTrendChart::pointsKeptInAscendingX_data()
{
    QTest::addColumn<QList<double>>("xs");

    QTest::newRow("appended") << QList<double>{1, 2, 3};
    QTest::newRow("smaller inserted first") << QList<double>{3, 2, 1};
    QTest::newRow("between") << QList<double>{1, 5, 3, 4, 2};
    QTest::newRow("equal x kept") << QList<double>{2, 1, 2};
}

void TestTrendChart::pointsKeptInAscendingX()
{
    QFETCH(QList<double>, xs);

    TrendChart chart(1);
    // A line on the right axis, a line on the left axis and the bar, so both kinds of plottable
    // are covered.
    for (int series : {0, 4, 8}) {
        for (double x : xs)
            chart.addPoint(series, x * kSecond, x * 100);
        QCOMPARE(chart.pointCount(series), xs.size());
        QList<double> sorted = xs;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < sorted.size(); ++i) {
            const QPointF p = chart.point(series, i);
            QCOMPARE(p.x(), sorted[i] * kSecond);
            QCOMPARE(p.y(), sorted[i] * 100); // each Y stays with its X
        }
    }
}

void TestTrendChart::cursorKeepsThePointLeft()
{
    // As the sampler moves it: the new position first, then the old one goes.
    TrendChart chart(1);
    // Starts with one point, so each pass goes from one point to two and back to one.
    chart.addPoint(8, 1 * kSecond, 1000);
    for (int s = 2; s <= 5; ++s) {
        chart.addPoint(8, s * kSecond, 1000);
        // Index 0 is the old position because points are kept in ascending X and the new one is
        // later. Deleting after adding means the cursor series is never empty.
        chart.deletePoint(8, 0);
        QCOMPARE(chart.pointCount(8), 1);
        QCOMPARE(chart.point(8, 0), QPointF(s * kSecond, 1000));
    }
    chart.deletePoint(8, 3); // out of range: nothing happens
    QCOMPARE(chart.pointCount(8), 1);
}

void TestTrendChart::deleteOfEqualXRemovesTheOneAsked()
{
    // Three points share one X and differ only in Y, so Y tells which one went. Index 1 has to
    // take the 2 and leave 1 and 3 in the order they were added; deleting by X could not tell them
    // apart.
    TrendChart chart(1);
    chart.addPoint(3, kSecond, 1);
    chart.addPoint(3, kSecond, 2);
    chart.addPoint(3, kSecond, 3);
    chart.deletePoint(3, 1);
    QCOMPARE(chart.pointCount(3), 2);
    QCOMPARE(chart.point(3, 0), QPointF(kSecond, 1));
    QCOMPARE(chart.point(3, 1), QPointF(kSecond, 3));
}

void TestTrendChart::clearEmptiesOneSeries()
{
    TrendChart chart(1);
    for (int series = 0; series < 9; ++series)
        chart.addPoint(series, kSecond, 5);
    // Every series holds one point beforehand, so a clear that reached a neighbour would show as a
    // count of 0.
    chart.clearSeries(2);
    for (int series = 0; series < 9; ++series)
        QCOMPARE(chart.pointCount(series), series == 2 ? 0 : 1);
}

// Shown, a chart draws the changes of one pass of the event loop once: the
// first drawing when shown leaves later requests free to queue.
void TestTrendChart::changesRedrawOncePerPass()
{
    TrendChart chart(1);
    chart.resize(400, 300);
    // Connected before show(), so the first drawing is counted too.
    QSignalSpy replots(&chart, &QCustomPlot::afterReplot);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    QCOMPARE(replots.count(), 1);
    replots.clear();
    for (int s = 0; s < 50; ++s) {
        for (int series = 0; series < 9; ++series)
            chart.addPoint(series, s * kSecond, s);
        // Requested 50 times without returning to the event loop; the requests have to merge into
        // one drawing.
        chart.scheduleReplot();
    }
    // Nothing is drawn inside the loop itself; the drawing waits for the next pass of the event
    // loop.
    QCOMPARE(replots.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(replots.count(), 1);
    // A further pass draws nothing, so no request was left over.
    QCoreApplication::processEvents();
    QCOMPARE(replots.count(), 1);
}

void TestTrendChart::hiddenChartDrawsWhenShown_data()
{
    QTest::addColumn<bool>("resizedHidden");
    QTest::addColumn<bool>("fedHidden");
    QTest::newRow("resized while hidden") << true << false;
    QTest::newRow("fed while hidden") << false << true;
    QTest::newRow("fed and resized while hidden") << true << true;
}

// A chart hidden with its page skips its drawing; shown again it draws what
// a chart shown all along draws, every point included.
void TestTrendChart::hiddenChartDrawsWhenShown()
{
    QFETCH(bool, resizedHidden);
    QFETCH(bool, fedHidden);
    const QSize first(700, 300), last(560, 260);
    // Adds one point per second and series for from <= s < to, then asks for one redraw. Y stays
    // between 100 and 426, inside both value axes, so the points show in the final image.
    auto feed = [](TrendChart& chart, int from, int to) {
        for (int s = from; s < to; ++s) {
            for (int series = 0; series < 9; ++series)
                chart.addPoint(series, s * kSecond, 100 + 40 * series + s % 7);
        }
        chart.scheduleReplot();
    };

    QWidget page;
    // Owned by the page. The page has no layout, so chart and page are resized separately
    // throughout.
    auto* hidden = new TrendChart(1, &page);
    hidden->resize(first);
    page.resize(first);
    feed(*hidden, 0, 20);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    page.hide();
    if (fedHidden)
        feed(*hidden, 20, 60);
    if (resizedHidden) {
        // A passing size: only the last one set while hidden may show in the final image.
        hidden->resize(QSize(300, 200));
        hidden->resize(last);
        page.resize(last);
    }
    // Starts after the feeding and resizing, so a count of zero means that nothing they queued is
    // drawn while the page is hidden.
    QSignalSpy replots(hidden, &QCustomPlot::afterReplot);
    QCoreApplication::processEvents();
    QCOMPARE(replots.count(), 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();

    // The reference: same furnace, final size and points, but visible before it is fed and never
    // hidden.
    TrendChart shown(1);
    shown.resize(hidden->size());
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    feed(shown, 0, fedHidden ? 60 : 20);
    QCoreApplication::processEvents();

    // Checked before the images, so lost points are reported as a count and not just as a picture
    // that differs.
    QCOMPARE(hidden->pointCount(8), fedHidden ? 60 : 20);
    QCOMPARE(hidden->grab().toImage(), shown.grab().toImage());
}

// The chart is never shown, so the size of the bitmap comes from resize() alone.
void TestTrendChart::saveWritesBitmapOfWidgetSize()
{
    QTemporaryDir dir;
    TrendChart chart(1);
    chart.resize(640, 240);
    chart.addPoint(0, 10 * kSecond, 1e-3);
    const QString file = dir.filePath("chart.bmp");
    const Expected<void> saved = chart.saveBitmap(file);
    // The error is read only when saving failed; a successful result takes the empty text.
    QVERIFY2(saved.ok(), saved.ok() ? "" : qPrintable(saved.error().message));

    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("bmp"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(640, 240));
    QCOMPARE(image.pixelColor(1, 1), clBlack);
}

void TestTrendChart::saveReplacesExistingFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("chart.bmp");
    {
        // The inner block closes the file before the chart writes to the same path.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(2'000'000, 'x')); // longer than the bitmap
    }
    TrendChart chart(2);
    chart.resize(300, 200);
    QVERIFY(chart.saveBitmap(file).ok());
    const QImage image(file, "bmp");
    QCOMPARE(image.size(), QSize(300, 200));
    // The new bitmap needs about 300 * 200 * 4 = 240,000 bytes at most, plus a header. A file
    // still 2,000,000 bytes long would mean the old content was overwritten only at its start.
    QVERIFY(QFileInfo(file).size() < 2'000'000);
}

// Two ways a path cannot be written: its parent folder does not exist, or the path itself is a
// folder.
void TestTrendChart::saveReportsFailure_data()
{
    QTest::addColumn<QString>("relative");

    QTest::newRow("missing folder") << "no/such/folder/chart.bmp";
    QTest::newRow("name of a folder") << "folder";
}

void TestTrendChart::saveReportsFailure()
{
    QFETCH(QString, relative);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QString file = dir.filePath(relative);
    TrendChart chart(1);
    chart.resize(300, 200);
    const Expected<void> saved = chart.saveBitmap(file);
    QVERIFY(!saved.ok());
    // The message has to name the full path that was asked for.
    QVERIFY2(saved.error().message.contains(file), qPrintable(saved.error().message));
    // The failed save must not have removed or replaced the folder standing at that path.
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
}

QTEST_MAIN(TestTrendChart)
#include "tst_trendchart.moc"
