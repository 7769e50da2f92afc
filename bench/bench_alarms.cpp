// Sixty readouts crossing their limits together, in the running window with
// the Alarms window open. Prints milliseconds; asserts nothing. Run on the
// offscreen platform (set here when not given).
//
//   bench_alarms [--runs N]
//
// Each run: all 60 readouts pass their high limit in one go (as the I/O
// thread's reports of one round bring them), then, while all 60 fields
// blink, a click on a furnace tab; then a click on "Acknowledge all"; then
// all 60 come back and a second "Acknowledge all" clears them. For each
// click: the time until its handler has returned ("handled") and until the
// Alarms window or the page has painted the result ("painted"). Also the
// longest the event loop is kept from anything else while 60 fields blink.

#include "BenchFigures.h"
#include "SteppedClock.h"
#include "app/ZelApplication.h"
#include "core/instruments/InstrumentConfig.h"
#include "ui/alarms/AlarmCentre.h"
#include "ui/alarms/AlarmsWindow.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/window/DataModule.h"
#include "ui/window/MainForm.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

using namespace zel;

namespace {

constexpr double kLimit = 1000;

// Counts the paints a widget gets, so "painted" means painted.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Milliseconds from `act` to its return, and to the first paint of
// `painted` after it with `done` true.
struct Timing
{
    double handledMs = 0;
    double paintedMs = 0;
};

Timing timed(const std::function<void()>& act, QWidget* painted, const std::function<bool()>& done)
{
    PaintCounter counter(painted);
    QElapsedTimer timer;
    timer.start();
    act();
    Timing timing;
    timing.handledMs = double(timer.nsecsElapsed()) / 1e6;
    const QDeadlineTimer deadline(30000);
    while (!(done() && counter.paints > 0) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    timing.paintedMs = double(timer.nsecsElapsed()) / 1e6;
    if (deadline.hasExpired())
        std::fprintf(stderr, "warning: not painted within 30 s\n");
    return timing;
}

QByteArray sixtyReadouts()
{
    // A line that never opens: only the benchmark feeds the alarms.
    QByteArray ini = "[Cp1_tc]\ndevice=/nonexistent/tc\nprotocol=ascii\n";
    const QStringList readouts = LiveInstruments::catalog().readouts;
    for (const QString& name : readouts)
        ini += QStringLiteral("[%1]\nport=Cp1_tc\nrequest=RD\\r\nalarm_high=%2\n")
                   .arg(name)
                   .arg(kLimit)
                   .toLatin1();
    return ini;
}

struct Series
{
    const char* name;
    std::vector<double> values;
};

void print(const Series& series)
{
    std::vector<double> v = series.values;
    std::sort(v.begin(), v.end());
    std::printf("%-44s %9.2f %9.2f\n", series.name, median(v), v.empty() ? 0 : v.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZelApplication app(argc, argv);
    const int runs = intArgumentAfter("--runs", 10);

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("instruments.ini")));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(sixtyReadouts());
    }
    SteppedClock clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)));
    app.createForms(clock);
    TForm1* form = app.form();
    TDModule* dm = app.dataModule();
    form->dropJournal();
    for (QTimer* t : dm->samplingTimers)
        t->stop();
    AlarmCentre* alarms = dm->liveInstruments()->alarms();
    const int count = alarms->board().count();
    alarms->setBell([] {});
    form->show();
    alarms->showWindow();
    if (!QTest::qWaitForWindowExposed(alarms->window()))
        std::fprintf(stderr, "warning: the Alarms window was not shown\n");
    auto* table = alarms->window()->findChild<QTableWidget*>(QStringLiteral("AlarmsTable"));
    auto* acknowledgeAll =
        alarms->window()->findChild<QPushButton*>(QStringLiteral("AlarmsAcknowledgeAll"));
    QTabBar* tabs = form->mainPages()->bar();

    Series cross{"60 cross together: fed", {}};
    Series crossPainted{"60 cross together: window painted", {}};
    Series tabHandled{"tab click while 60 blink: handled", {}};
    Series tabPainted{"tab click while 60 blink: tabs painted", {}};
    Series ackHandled{"Acknowledge all (60 active): handled", {}};
    Series ackPainted{"Acknowledge all (60 active): painted", {}};
    Series clearHandled{"Acknowledge all (60 returned): handled", {}};
    Series clearPainted{"Acknowledge all (60 returned): painted", {}};
    Series blink{"longest stall while 60 blink (1 s)", {}};

    const auto feedAll = [&](double value) {
        clock.advance(1000);
        for (int readout = 0; readout < count; ++readout)
            alarms->feed(readout, value);
    };
    const auto stateShown = [&](const char* state) {
        return [table, state, count] {
            return table->rowCount() == count &&
                   table->item(0, AlarmsWindow::StateColumn)->text() == QLatin1String(state);
        };
    };

    for (int run = 0; run < runs; ++run) {
        Timing t =
            timed([&] { feedAll(kLimit + 50); }, table->viewport(), stateShown("unacknowledged"));
        cross.values.push_back(t.handledMs);
        crossPainted.values.push_back(t.paintedMs);

        // Two blink steps at least: the widest gap between turns of the loop.
        {
            QElapsedTimer elapsed;
            elapsed.start();
            qint64 last = 0;
            qint64 widest = 0;
            while (elapsed.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                const qint64 now = elapsed.nsecsElapsed();
                widest = std::max(widest, now - last);
                last = now;
            }
            blink.values.push_back(double(widest) / 1e6);
        }

        const int tab = (run % 3) + 1;
        t = timed([&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center()); },
                  tabs, [&] { return form->mainPages()->currentIndex() == tab; });
        tabHandled.values.push_back(t.handledMs);
        tabPainted.values.push_back(t.paintedMs);

        t = timed([&] { QTest::mouseClick(acknowledgeAll, Qt::LeftButton); }, table->viewport(),
                  stateShown("acknowledged"));
        ackHandled.values.push_back(t.handledMs);
        ackPainted.values.push_back(t.paintedMs);

        // Back inside the limits: acknowledged alarms clear; then new ones
        // come back and return unacknowledged before the next click.
        feedAll(kLimit - 50);
        feedAll(kLimit + 50);
        feedAll(kLimit - 50);
        QCoreApplication::processEvents();
        t = timed([&] { QTest::mouseClick(acknowledgeAll, Qt::LeftButton); }, table->viewport(),
                  [table] { return table->rowCount() == 0; });
        clearHandled.values.push_back(t.handledMs);
        clearPainted.values.push_back(t.paintedMs);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QCoreApplication::processEvents();
    }

    std::printf("Alarms: %d readouts with limits, %d runs (ms; target: a click answered in "
                "under 100 ms)\n",
                count, runs);
    std::printf("%-44s %9s %9s\n", "", "median", "max");
    for (const Series* series : {&cross, &crossPainted, &blink, &tabHandled, &tabPainted,
                                 &ackHandled, &ackPainted, &clearHandled, &clearPainted})
        print(*series);
    double worst = 0;
    for (const Series* series : {&tabPainted, &ackPainted, &clearPainted})
        worst = std::max(worst, *std::max_element(series->values.begin(), series->values.end()));
    std::printf("slowest click to painted: %.2f ms: %s\n", worst, worst < 100 ? "met" : "NOT met");

    app.releaseForms();
    QDir::setCurrent(previous);
    return 0;
}
