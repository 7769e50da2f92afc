// The least Qt program that shows at run time what the console shows while
// it samples four furnaces once a second: four pages, each with a chart of
// nine series fed once a second and a table that grows by a row a second
// and follows its newest row, and a status-bar clock refreshed every 30 ms.
// It has no journal, no files, no instruments. bench_idle runs it beside
// the console and compares their CPU; by itself it runs until it is ended.
//
//   bench_idle_reference [--seconds N]   (0, the default: until ended)

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <array>
#include <cmath>

namespace {

constexpr int kPages = 4;
constexpr int kSeries = 9;
constexpr int kColumns = 8;
// The console's window: its client area and menu bar.
constexpr QSize kWindowSize(1016, 736);

struct Page
{
    QCustomPlot* chart = nullptr;
    QStandardItemModel* rows = nullptr;
    QTableView* table = nullptr;
};

Page makePage(QTabWidget& tabs, int number)
{
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    Page page;
    page.chart = new QCustomPlot(sheet);
    for (int s = 0; s < kSeries; ++s)
        page.chart->addGraph()->setPen(QPen(QColor::fromHsv(s * 40, 255, 255)));
    page.chart->legend->setVisible(true);
    page.chart->yAxis->setRange(0, 1400);
    page.rows = new QStandardItemModel(0, kColumns, sheet);
    page.table = new QTableView(sheet);
    page.table->setModel(page.rows);
    page.table->verticalHeader()->hide();
    layout->addWidget(page.chart, 2);
    layout->addWidget(page.table, 1);
    tabs.addTab(sheet, QStringLiteral("  FURNACE %1  ").arg(number));
    return page;
}

void feed(Page& page, int second, const QString& now)
{
    QList<QStandardItem*> row{new QStandardItem(now)};
    for (int s = 0; s < kSeries; ++s) {
        const double value = 700 + 50 * s + 20 * std::sin(second / 30.0 + s);
        page.chart->graph(s)->addData(second, value);
        if (row.size() < kColumns)
            row.append(new QStandardItem(QString::number(value, 'f', 0)));
    }
    page.chart->xAxis->setRange(second - 120, second);
    page.chart->replot(QCustomPlot::rpQueuedReplot);
    page.rows->appendRow(row);
    page.table->scrollToBottom();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int seconds = 0;
    const QStringList args = QApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
        at > 0 && at + 1 < args.size())
        seconds = args[at + 1].toInt();

    QMainWindow window;
    auto* tabs = new QTabWidget;
    std::array<Page, kPages> pages;
    for (int n = 0; n < kPages; ++n)
        pages[size_t(n)] = makePage(*tabs, n + 1);
    window.setCentralWidget(tabs);
    auto* clock = new QLabel;
    window.statusBar()->addPermanentWidget(clock, 1);
    window.resize(kWindowSize);
    window.show();

    QTimer clockTimer;
    clockTimer.setInterval(30);
    QObject::connect(&clockTimer, &QTimer::timeout, clock, [clock] {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale;
        clock->setText(locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                       locale.toString(now.time(), QLocale::LongFormat));
    });
    clockTimer.start();

    int second = 0;
    QTimer sampling;
    sampling.setInterval(1000);
    sampling.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampling, &QTimer::timeout, &window, [&] {
        ++second;
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
        for (Page& page : pages)
            feed(page, second, now);
    });
    sampling.start();

    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
