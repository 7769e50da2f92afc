// Cost of logging one sample in the running window, and of the row's
// date-time text. Prints figures and whether each target is met; asserts
// nothing. Run on the offscreen platform (set here when not given).
//
//   bench_sampling [--ticks N] [--rounds N] [--ref-ticks-large N] [--sizes a,b,c]
//                  [--ref-sizes a,b,c] [--date-rows N] [--date-reps N]
//                  [--skip-window] [--skip-reference] [--skip-date]

#include "BenchFigures.h"
#include "PumpDownRows.h"
#include "SteppedClock.h"
#include "app/ZelApplication.h"
#include "core/sampling/FurnaceSampler.h"
#include "core/time/DateTimeText.h"
#include "ui/chart/TrendChart.h"
#include "ui/furnace/FurnacePage.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/window/DataModule.h"
#include "ui/window/MainForm.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zel;

namespace {

// Logs samples into a running but offscreen furnace page and times each tick, then times the text
// made for a row's date and time. Options choose the parts; the window part fills the log to each
// size in turn, measures ticks through one shared routine, and repeats this with a tree widget as
// the reference. A stepped clock supplies the time, so rows lie one second apart however fast the
// run goes. Paint and replot counts are running totals that each measurement reads as differences.
// The summary then divides the collected figures by each other, which relies on the sizes being in
// ascending order.
struct Options
{
    int ticks = 200;
    int rounds = 3;         // the figure is the median of the rounds' medians
    int refTicksLarge = 40; // the reference's ticks at sizes >= 500k rows
    std::vector<int> sizes = {0, 100'000, 1'000'000};
    std::vector<int> refSizes = {0, 100'000, 1'000'000};
    int dateRows = 1'000'000;
    int dateReps = 3;
    bool window = true;
    bool reference = true;
    bool date = true;
};

// Empty parts are dropped and text that is no number becomes 0, so "1000,,0" gives {0, 1000}.
// Duplicates stay.
std::vector<int> parseSizes(const QString& text)
{
    std::vector<int> sizes;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        sizes.push_back(part.toInt());
    // Ascending order is relied on later: the log is only filled up between sizes, never cut back,
    // and front() and back() are taken as the smallest and largest size.
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

Options parseOptions(const QStringList& args)
{
    Options o;
    // Starts at 1 because the first argument is the program's name.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option given last without its value gets an empty string here, which toInt() turns
        // into 0.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--ticks") {
            o.ticks = next.toInt();
            ++i;
        } else if (a == u"--rounds") {
            // At least one round, since the final figure is a median over the rounds and needs a
            // value.
            o.rounds = std::max(1, next.toInt());
            ++i;
        } else if (a == u"--ref-ticks-large") {
            o.refTicksLarge = next.toInt();
            ++i;
        } else if (a == u"--sizes") {
            o.sizes = parseSizes(next);
            ++i;
        } else if (a == u"--ref-sizes") {
            o.refSizes = parseSizes(next);
            ++i;
        } else if (a == u"--date-rows") {
            o.dateRows = next.toInt();
            ++i;
        } else if (a == u"--date-reps") {
            o.dateReps = next.toInt();
            ++i;
        } else if (a == u"--skip-window")
            o.window = false;
        else if (a == u"--skip-reference")
            o.reference = false;
        else if (a == u"--skip-date")
            o.date = false;
        else
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
    }
    return o;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Counts what a tick really caused on screen, so the figures can be trusted
// to include the view's painting and the chart's drawing.
class PaintCounter : public QObject
{
public:
    // Running total, never reset; a measurement takes the difference between two readings.
    int paints = 0;
    // Only counts. The base class's answer lets the event go on to the watched widget, so the
    // painting still takes place and is part of the measured time.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct TickFigures
{
    // The size asked for, which is also the key for matching runs in the summary. Rows logged by
    // the measured ticks themselves are not added.
    int rows = 0;
    double medianMs = 0;
    double paintsPerTick = 0;
    double replotsPerTick = 0;
    long rssKiB = 0;
    double fillSeconds = 0;
};

void printTickRow(const char* view, const TickFigures& f, int ticks)
{
    std::printf("%-10s %9d %10.3f %8.2f %8.2f %10.1f %9.1f %6d\n", view, f.rows, f.medianMs,
                f.paintsPerTick, f.replotsPerTick, f.rssKiB / 1024.0, f.fillSeconds, ticks);
}

// The sampler's tick, as the data module runs it, but logging into a tree
// widget that keeps one item per row.
class ReferenceLogger
{
public:
    // Keeps references and a bare pointer and owns none of them, so page, tree, clock and
    // formatter must outlive the logger.
    ReferenceLogger(FurnacePage& page, QTreeWidget* tree, const Clock& clock,
                    const DateTimeTextFormatter& formatter)
        : m_page(page), m_tree(tree), m_clock(clock), m_formatter(formatter)
    {}

    // Builds one row in the order of the log's columns: number, date-time text, then the sampled
    // texts. The item has no parent yet; the caller must add it to the tree, which then owns it.
    // Used both for filling and by the ticks, so all rows cost the tree the same.
    QTreeWidgetItem* makeItem(int number, WallTime loggedAt,
                              const std::array<QString, kSubTextCount - 1>& texts) const
    {
        QStringList columns;
        columns.reserve(kLogColumnCount);
        columns << QString::number(number) << m_formatter.format(loggedAt);
        for (const QString& text : texts)
            columns << text;
        auto* item = new QTreeWidgetItem(columns);
        item->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
        for (int c = 1; c < kLogColumnCount; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
        return item;
    }

    // Reads the inputs from the page's fields, runs the sampling step and shows the result. The
    // chart gets every sample, while the tree gets a row only when the step reports one as logged.
    void tick()
    {
        FurnaceCounters& state = m_counters;
        SampleInputs inputs{m_page.lowVacuum->text(), m_page.highVacuum->text(),
                            m_page.autoSaveThreshold->text(), m_page.autoSave->isChecked()};
        // The count comes from the tree, not from the page's own log, because the tree holds the
        // rows in this run.
        inputs.RowCount = m_tree->topLevelItemCount();
        const SampleTick tick = runSampleTick(state, inputs, m_clock);
        if (tick.rowLogged) {
            m_tree->addTopLevelItem(makeItem(tick.rowNumber, tick.loggedAt, tick.rowTexts));
            m_tree->scrollToBottom();
        }
        m_page.chart->showSample(tick);
    }

    // Kept between ticks and separate from the console's own counters. Public so that the window
    // run can set the cycle count before the first tick.
    FurnaceCounters m_counters;

private:
    FurnacePage& m_page;
    QTreeWidget* m_tree;
    const Clock& m_clock;
    const DateTimeTextFormatter& m_formatter;
};

// Median milliseconds of `ticks` ticks, each followed by the event loop's
// pass; with several rounds, the median of the rounds' medians, so that a
// burst of load from other work on the machine moves the figure less.
TickFigures measureTicks(int ticks, int rounds, SteppedClock& clock,
                         const std::function<void()>& tick, PaintCounter& paints,
                         const int& replots)
{
    // These ticks run before the counts are read and the timer starts, so they enter no figure,
    // though the rows they log stay in the view.
    for (int i = 0; i < 5; ++i) { // warm caches and the backing store
        clock.advance(1000);
        tick();
        settle();
    }
    std::vector<double> roundMedians;
    const int paintsBefore = paints.paints;
    // A copy of the total so far; the parameter itself is a reference and keeps growing while the
    // ticks run.
    const int replotsBefore = replots;
    QElapsedTimer timer;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> ms;
        ms.reserve(ticks);
        for (int i = 0; i < ticks; ++i) {
            // Moved before the timer starts, so that stepping the clock is not part of the tick's
            // cost.
            clock.advance(1000);
            timer.start();
            tick();
            // Must stay inside the timed span: repaint and replot are carried out by the event
            // loop, not by the handler alone.
            settle();
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        roundMedians.push_back(median(ms));
    }
    TickFigures f;
    // With round medians of 2.0, 2.1 and 9.0 ms the figure is 2.1, so one disturbed round does not
    // carry it away.
    f.medianMs = median(roundMedians);
    // Averaged over all rounds: 200 ticks in 3 rounds make 600, so 600 paint events print as 1.00.
    f.paintsPerTick = double(paints.paints - paintsBefore) / (ticks * rounds);
    f.replotsPerTick = double(replots - replotsBefore) / (ticks * rounds);
    return f;
}

struct WindowResults
{
    std::vector<TickFigures> ours;
    std::vector<TickFigures> withoutJournal;
    std::vector<TickFigures> reference;
};

// Builds the forms, brings the page on screen, measures our view with and without the journal,
// then the reference in its place. The order matters: every stage works on the same page and clock
// and starts from what the stage before left behind.
WindowResults runWindow(ZelApplication& app, const Options& o)
{
    WindowResults results;
    SteppedClock clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)));
    app.createForms(clock);
    TForm1* form = app.form();
    TDModule* dm = app.dataModule();

    // Only the measured ticks run: no timer of the module may fire.
    for (QTimer* t : dm->samplingTimers)
        t->stop();
    dm->Timer1->stop();

    FurnacePage& page = form->furnacePage(1);
    // Auto-save would export and empty the log in the middle of a measurement. It is switched off,
    // and the threshold is also set far above the default sizes while still fitting a 32-bit int.
    page.autoSave->setChecked(false);
    page.autoSaveThreshold->setText(QStringLiteral("2000000000"));

    // As at the console: the window opens on the chart, which so gets its
    // size and paint buffers, then the operator turns to the DATA VIEW,
    // where the view must really paint.
    form->show();
    form->mainPages()->setCurrentIndex(0);
    page.innerTabs->setCurrentIndex(0);
    // Showing a window takes several passes of the event loop. Waits for at most 20 of them, then
    // goes on whether or not the window is exposed.
    for (int i = 0; i < 20; ++i) {
        settle();
        if (page.chart->isVisible() && form->windowHandle() && form->windowHandle()->isExposed())
            break;
    }
    page.chart->replot();
    page.innerTabs->setCurrentIndex(1);
    settle();
    if (!page.listView->isVisible())
        std::fprintf(stderr, "warning: the data view is not visible\n");

    // The connected lambda writes to this local for as long as the chart lives, so the forms have
    // to be released before the function returns.
    int replots = 0;
    QObject::connect(page.chart, &QCustomPlot::afterReplot, [&replots] { ++replots; });
    PaintCounter paints;
    // Installed on the viewport because that is the widget of a scroll area which receives the
    // paint events for its contents.
    page.listView->viewport()->installEventFilter(&paints);

    std::printf("Per-tick cost, furnace 1, window shown offscreen, DATA VIEW visible\n");
    std::printf(
        "(median ms of a tick: the handler, then the event loop's pass with replot and repaint;\n"
        " paints/replots: view paint events and chart replots per tick; ticks: per round, %d "
        "rounds)\n\n",
        o.rounds);
    std::printf("%-10s %9s %10s %8s %8s %10s %9s %6s\n", "view", "rows", "tick_ms", "paints",
                "replots", "rss_MiB", "fill_s", "ticks");

    // Our view, first as the console runs (every row also written to its
    // journal), then once more without the journal at the smallest and
    // largest sizes, for what the journal costs a tick.
    auto ourTick = [dm] { dm->sampleFurnace(1); };
    // Fills the log up to each size and measures there. The log is not cleared in between, so rows
    // logged by the ticks at one size count towards the next and only the missing ones are
    // appended.
    auto measureOurs = [&](const char* label, const std::vector<int>& sizes,
                           std::vector<TickFigures>& into) {
        for (int size : sizes) {
            QElapsedTimer fill;
            fill.start();
            // Rows are stamped from the current time onwards and the clock catches up afterwards.
            // Three rows filled at 08:30:00 get 08:30:01 to 08:30:03, the clock moves to 08:30:03,
            // and the first tick logs at 08:30:04.
            const DateTimeValue first = toDateTimeValue(clock.now());
            int i = 0;
            // Without this every appended row would blit the scrolled viewport;
            // the measured ticks run with updates on.
            page.listView->setUpdatesEnabled(false);
            while (page.log->table().rowCount() < size) {
                const int row = page.log->table().rowCount();
                page.log->appendRow(row, first + (++i) * kOneSecond, pumpDownRowTexts(row));
                // Lets pending events run now and then instead of piling up over a long fill.
                if (row % 1000 == 0)
                    settle();
            }
            // Has to come before the measurement, or the ticks would cause no painting and look
            // too cheap.
            page.listView->setUpdatesEnabled(true);
            clock.advance(qint64(i) * 1000);
            settle();
            TickFigures f = measureTicks(o.ticks, o.rounds, clock, ourTick, paints, replots);
            const QModelIndex newest = page.log->index(page.log->rowCount() - 1, 0);
            // Asks for the whole cell to lie inside the viewport, so a newest row that is partly
            // cut off also gives the warning.
            if (!page.listView->viewport()->rect().contains(page.listView->visualRect(newest)))
                std::fprintf(stderr, "warning: the data view does not show the newest row\n");
            f.fillSeconds = fill.nsecsElapsed() / 1e9;
            f.rows = size;
            f.rssKiB = residentKiB();
            into.push_back(f);
            printTickRow(label, f, o.ticks);
            // Shows each finished size at once, even when the output goes to a pipe or a file.
            std::fflush(stdout);
        }
    };
    if (!form->journal())
        std::fprintf(stderr, "warning: the console has no journal\n");
    measureOurs("ours", o.sizes, results.ours);
    // Guards front() and back(), which are undefined on an empty list.
    if (!o.sizes.empty()) {
        form->dropJournal();
        // Starts again from an empty log; otherwise the smallest size would be measured on top of
        // the rows left from the largest.
        page.log->clear();
        settle();
        std::vector<int> ends{o.sizes.front()};
        // The default sizes give {0, 1000000}. A single size is measured once, not twice.
        if (o.sizes.back() != o.sizes.front())
            ends.push_back(o.sizes.back());
        measureOurs("no-journal", ends, results.withoutJournal);
    }

    if (o.reference) {
        // Same page, same chart; the tree widget takes the data view's place.
        page.log->clear();
        settle();
        // The same parent as the data view, so the view's geometry can be copied unchanged. The
        // parent also owns the tree.
        auto* tree = new QTreeWidget(page.listView->parentWidget());
        tree->setGeometry(page.listView->geometry());
        tree->setFont(page.listView->font());
        tree->setPalette(page.listView->palette());
        tree->setFrameShape(QFrame::NoFrame);
        tree->setRootIsDecorated(false);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setColumnCount(kLogColumnCount);
        tree->setHeaderLabels(logColumnCaptions());
        // Works only after the column count is set, since the header has no sections to resize
        // before that.
        for (int c = 0; c < kLogColumnCount; ++c)
            tree->header()->resizeSection(c, page.listView->header()->sectionSize(c));
        page.listView->hide();
        tree->show();
        tree->raise();
        // The same counter serves both views; the data view is hidden by now and adds no paints of
        // its own.
        tree->viewport()->installEventFilter(&paints);

        ReferenceLogger reference(page, tree, clock, form->rowTextFormatter());
        // The reference carries on from the cycle count that the console's own ticks have reached.
        reference.m_counters.CycleCount = form->furnace(1).counters.CycleCount;
        auto refTick = [&reference] { reference.tick(); };
        for (int size : o.refSizes) {
            QElapsedTimer fill;
            fill.start();
            const DateTimeValue first = toDateTimeValue(clock.now());
            int i = 0;
            QList<QTreeWidgetItem*> batch;
            // Items waiting in the batch count too, both for the end of the loop and for the row's
            // number, as the tree does not know them yet.
            while (tree->topLevelItemCount() + batch.size() < size) {
                const int row = tree->topLevelItemCount() + int(batch.size());
                batch.append(
                    reference.makeItem(row, first + (++i) * kOneSecond, pumpDownRowTexts(row)));
                // Items are handed over in blocks, which is cheaper for the tree than one
                // insertion per row. From an empty tree, 50,000 rows go in as 20,000, 20,000 and a
                // rest of 10,000 added after the loop.
                if (batch.size() == 20000) {
                    tree->addTopLevelItems(batch);
                    batch.clear();
                }
            }
            tree->addTopLevelItems(batch);
            tree->scrollToBottom();
            clock.advance(qint64(i) * 1000);
            settle();
            // With the defaults, 100,000 rows are measured with 200 ticks per round and 1,000,000
            // rows with 40, to keep the slow case short.
            const int ticks = size >= 500'000 ? std::min(o.ticks, o.refTicksLarge) : o.ticks;
            TickFigures f = measureTicks(ticks, o.rounds, clock, refTick, paints, replots);
            f.fillSeconds = fill.nsecsElapsed() / 1e9;
            f.rows = size;
            f.rssKiB = residentKiB();
            results.reference.push_back(f);
            printTickRow("reference", f, ticks);
            std::fflush(stdout);
        }
        tree->clear();
    }
    // The forms work with the clock, counter and replot total declared in this function, so they
    // must be gone before those are destroyed.
    app.releaseForms();
    return results;
}

// Finds the first entry with exactly this size, or null when that size was not measured. The
// pointer leads into the list and is valid only while the list stays unchanged.
const TickFigures* figuresAt(const std::vector<TickFigures>& list, int rows)
{
    for (const TickFigures& f : list) {
        if (f.rows == rows)
            return &f;
    }
    return nullptr;
}

// Prints only the comparisons for which both sides were measured; a missing size or a skipped
// reference drops its lines without a message.
void printWindowSummary(const WindowResults& r)
{
    std::printf("\nTargets (judged at the largest size; smaller sizes shown for the trend)\n");
    // The last entry is the largest because the sizes were sorted when parsed.
    const int largest = r.ours.empty() ? 0 : r.ours.back().rows;
    const TickFigures* zero = figuresAt(r.ours, 0);
    // Smaller sizes get an empty text in place of a verdict.
    auto mark = [largest](int rows, bool met) { return rows == largest ? verdict(met) : ""; };
    for (const TickFigures& f : r.ours) {
        if (f.rows == 0 || !zero)
            continue;
        const double ratio = f.medianMs / zero->medianMs;
        std::printf(
            "  ours tick at %7d rows / ours at 0 rows        = %6.3f  (target <= 1.5)  %s\n",
            f.rows, ratio, mark(f.rows, ratio <= 1.5));
    }
    for (const TickFigures& f : r.withoutJournal) {
        const TickFigures* with = figuresAt(r.ours, f.rows);
        if (!with)
            continue;
        // Above 1 means the journal costs time: 1.3 ms with it and 1.0 ms without give 1.3, which
        // misses the target. Both ends are judged here, not just the largest.
        const double ratio = with->medianMs / f.medianMs;
        std::printf("  tick with journal at %7d rows / without    = %6.3f  (target <= 1.2)  %s\n",
                    f.rows, ratio, verdict(ratio <= 1.2));
    }
    for (const TickFigures& f : r.ours) {
        const TickFigures* ref = figuresAt(r.reference, f.rows);
        if (!ref)
            continue;
        const double ratio = f.medianMs / ref->medianMs;
        std::printf(
            "  ours tick at %7d rows / reference's at same   = %6.3f  (target <= 0.2)  %s\n",
            f.rows, ratio, mark(f.rows, ratio <= 0.2));
    }
    // Resident memory gained per added row, in bytes. From 100,000 KiB at 0 rows to 150,000 KiB at
    // 1,000,000 rows is 50,000 * 1024 / 1,000,000 = 51.2. What the window itself takes is in both
    // readings and cancels out.
    auto growth = [](const TickFigures& from, const TickFigures& to) {
        return (to.rssKiB - from.rssKiB) * 1024.0 / (to.rows - from.rows);
    };
    if (zero) {
        for (const TickFigures& f : r.ours) {
            if (f.rows == 0)
                continue;
            const double bytes = growth(*zero, f);
            std::printf(
                "  ours resident growth per row, 0..%7d        = %6.1f bytes (target <= 64)  %s\n",
                f.rows, bytes, verdict(bytes <= 64));
        }
    }
    // Starts at the third size, as the step from the first to the second is already covered above
    // when the first is 0. The defaults give one line, 100000..1000000.
    for (size_t i = 2; i < r.ours.size(); ++i) {
        std::printf("  ours resident growth per row, %7d..%7d  = %6.1f bytes (marginal)\n",
                    r.ours[i - 1].rows, r.ours[i].rows, growth(r.ours[i - 1], r.ours[i]));
    }
    const TickFigures* refZero = figuresAt(r.reference, 0);
    if (refZero) {
        for (const TickFigures& f : r.reference) {
            if (f.rows != 0)
                std::printf(
                    "  reference resident growth per row, 0..%7d  = %6.1f bytes (for comparison)\n",
                    f.rows, growth(*refZero, f));
        }
    }
}

// Keeps the formatting loops from being optimised away.
volatile qsizetype g_sink = 0;

// Date-time text of consecutive seconds: ours against the plain conversion
// of a local date-time.
bool runDate(const Options& o)
{
    bool allMet = true;
    std::printf("\nDate/time text per row, %d consecutive seconds from 2026-12-16 08:30:00 local, "
                "median of %d runs\n",
                o.dateRows, o.dateReps);
    std::printf("%-8s %-26s %12s %12s %12s %8s %s\n", "locale", "long time format", "ours_ns",
                "ours_qdt_ns", "plain_ns", "ratio", "mismatches");
    const QDateTime start(QDate(2026, 12, 16), QTime(8, 30, 0));
    const DateTimeValue first = toDateTimeValue(start);
    std::vector<DateTimeValue> values(o.dateRows);
    std::vector<QDateTime> stamps(o.dateRows);
    for (int i = 0; i < o.dateRows; ++i) {
        values[i] = first + i * kOneSecond;
        // Made from the stored value rather than counted separately, so all three ways format the
        // same moments. Done ahead, so the conversion is in none of the timings.
        stamps[i] = fromDateTimeValue(values[i]);
    }
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QStringLiteral("ko_KR"))}) {
        std::vector<double> ours, oursQdt, plain;
        qsizetype sink = 0;
        QElapsedTimer timer;
        for (int rep = 0; rep < o.dateReps; ++rep) {
            // A formatter per run: its caches start cold, as on a fresh start.
            const DateTimeTextFormatter formatter(locale);
            timer.start();
            for (DateTimeValue v : values)
                sink += formatter.format(v).size();
            // Nanoseconds per row: 50 ms for 1,000,000 rows is 50 ns.
            ours.push_back(double(timer.nsecsElapsed()) / o.dateRows);

            // A second formatter, so that this run cannot profit from what the first one has
            // cached.
            const DateTimeTextFormatter formatter2(locale);
            timer.start();
            for (const QDateTime& dt : stamps)
                sink += formatter2.format(dt).size();
            oursQdt.push_back(double(timer.nsecsElapsed()) / o.dateRows);

            timer.start();
            for (const QDateTime& dt : stamps)
                sink += dateTimeText(locale, dt).size();
            plain.push_back(double(timer.nsecsElapsed()) / o.dateRows);
        }
        const DateTimeTextFormatter check(locale);
        int mismatches = 0;
        // Compares a sample outside the timed loops. 97 shares no factor with 60, so the steps
        // reach every second of the minute; 1,000,000 rows give 10,310 comparisons.
        for (int i = 0; i < o.dateRows; i += 97) {
            if (check.format(values[i]) != dateTimeText(locale, stamps[i])) {
                // Only the first difference is printed in full; the others are just counted.
                if (mismatches++ == 0)
                    std::fprintf(stderr, "mismatch: '%s' vs '%s'\n",
                                 qPrintable(check.format(values[i])),
                                 qPrintable(dateTimeText(locale, stamps[i])));
            }
        }
        // Judges the way that starts from the stored value, which is how a logged row gets its
        // text. The QDateTime figure is printed for comparison only.
        const double ratio = median(ours) / median(plain);
        allMet = allMet && ratio <= 0.2;
        g_sink = sink;
        std::printf("%-8s %-26s %12.1f %12.1f %12.1f %8.3f %d\n", qPrintable(locale.name()),
                    qPrintable(QLatin1Char('"') + locale.timeFormat(QLocale::LongFormat) +
                               QLatin1Char('"')),
                    median(ours), median(oursQdt), median(plain), ratio, mismatches);
        std::printf("         e.g. %s\n", qPrintable(check.format(values[1234])));
        std::printf("         ours / plain = %.3f (target <= 0.2) %s\n", ratio,
                    verdict(ratio <= 0.2));
    }
    return allMet;
}

} // namespace

int main(int argc, char** argv)
{
    // Must happen before the application object is made, because Qt picks its platform plugin in
    // that constructor. A platform already given in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZelApplication app(argc, argv);
    const Options o = parseOptions(app.arguments());

    // The window makes its work folders in the current folder.
    QTemporaryDir work;
    // Has to precede the window run, which creates the forms. The temporary folder is removed when
    // main returns, after the forms have been released.
    QDir::setCurrent(work.path());

    std::printf("bench_sampling  rss_at_start_MiB=%.1f\n\n", residentKiB() / 1024.0);
    if (o.window) {
        const WindowResults r = runWindow(app, o);
        printWindowSummary(r);
    }
    if (o.date)
        runDate(o);
    // Missed targets do not change the exit code; they show only in the printed verdicts.
    return 0;
}
