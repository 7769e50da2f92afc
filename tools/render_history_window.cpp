// Renders the History window over a few hours of the simulator's curves to
// a PNG file, for the README: render_history_window <out.png>

#include "SimulatedHistory.h"

#include "core/time/Clock.h"
#include "history/HistoryStore.h"
#include "ui/history/HistoryChart.h"
#include "ui/history/HistoryWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdio>

using namespace zel;

namespace {

// Fills a temporary SQLite store with three hours of simulated history and three events, then
// opens a history window on that file and grabs it to the PNG. The start and length set here drive
// the generated data, the event times, the fixed clock and the span shown, so a change to them
// moves all of these together.
const QDateTime kStart(QDate(2026, 12, 17), QTime(8, 0));
constexpr qint64 kSeconds = 3 * 3600;

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return kStart.addSecs(kSeconds); }
};

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, because that is when Qt picks its platform plugin; it
    // replaces a value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_history_window <out.png>\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        // The store lives only in this block, so it is destroyed before the window is given the
        // same path.
        Expected<std::unique_ptr<HistoryStore>> store = HistoryStore::open(path, false);
        if (!store ||
            bench::fillSimulatedHistory(**store, kStart.toMSecsSinceEpoch(), kSeconds, 1) < 0)
            return 1;
        HistoryBatch events;
        const qint64 start = kStart.toMSecsSinceEpoch();
        // Times are in milliseconds: 3000 s after the start is 08:50 and 6600 s is 09:50.
        events.events = {
            {start, std::nullopt, QStringLiteral("start"), QStringLiteral("console started")},
            {start + 3000 * 1000, 1, QStringLiteral("alarm"), QStringLiteral("F1 TC1 high")},
            {start + 6600 * 1000, std::nullopt, QStringLiteral("line"),
             QStringLiteral("Cp1_307 stops answering")},
        };
        if (!(*store)->append(events))
            return 1;
    }
    FixedClock clock;
    HistoryWindow window(path, clock, nullptr);
    window.resize(1200, 620);
    window.show();
    QCoreApplication::processEvents();
    window.showSpan(kStart.toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch());
    window.reloadNow();
    HistoryChart* chart = window.chart();
    // This axis counts seconds, while showSpan takes milliseconds; 4000 s after 08:00 is 09:06:40.
    // The pixel depends on the current axis range, so it is worked out after the span is set.
    const QPoint at(int(chart->xAxis->coordToPixel(double(kStart.toSecsSinceEpoch()) + 4000)),
                    chart->axisRect()->rect().center().y());
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
