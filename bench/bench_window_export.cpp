// The whole export of a long log in the running window, against one plain
// write of the same bytes. Prints median milliseconds and ratios; asserts
// nothing. Run on the offscreen platform (set here when not given).
//
//   bench_window_export [--runs N] [--sizes a,b,c] [--dir FOLDER] [--skip-auto]
//                       [--skip-manual] [--stall-rows N] [--stall-only]
//
// Stall: the longest time the event loop ran no other event while a log of
// --stall-rows rows (default 23,700; 0 skips it) was exported, manual from
// the dialog's answer and automatic from the tick, to the export's end;
// against one plain write of the same bytes and its fsync, which holds the
// thread that makes it for as long.
//
// Manual: from the Save To Excel click (the save dialog answered here) until
// the export's request has run and released its slot. Automatic: from the
// sampler's tick that passes the threshold until the view has been emptied.
// Reference: the same files, each written by one buffered write from memory,
// synced to disk and renamed into place, as the export's files are.

#include "BenchFigures.h"
#include "PumpDownRows.h"
#include "SteppedClock.h"
#include "app/ZelApplication.h"
#include "core/xls/SheetWriter.h"
#include "ui/export/SaveDialog.h"
#include "ui/furnace/FurnacePage.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/window/DataModule.h"
#include "ui/window/MainForm.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace zel;

namespace {

struct Options
{
    int runs = 5;
    std::vector<int> sizes = {100'000, 1'000'000};
    QString dir;
    bool manual = true;
    bool automatic = true;
    int stallRows = 23'700;
    bool stallOnly = false;
};

Options parseOptions(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--runs") {
            o.runs = std::max(1, next.toInt());
            ++i;
        } else if (a == u"--sizes") {
            o.sizes.clear();
            for (const QString& part : next.split(u',', Qt::SkipEmptyParts))
                o.sizes.push_back(part.toInt());
            ++i;
        } else if (a == u"--dir") {
            o.dir = next;
            ++i;
        } else if (a == u"--skip-auto") {
            o.automatic = false;
        } else if (a == u"--skip-manual") {
            o.manual = false;
        } else if (a == u"--stall-rows") {
            o.stallRows = std::max(0, next.toInt());
            ++i;
        } else if (a == u"--stall-only") {
            o.stallOnly = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
        }
    }
    return o;
}

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Every run starts with no dirty pages of an earlier one still being written.
void quiesce(const QString& folder)
{
    QDir dir(folder);
    for (const QString& name : dir.entryList({"*.xls", "*.ref"}, QDir::Files))
        dir.remove(name);
    ::sync();
}

// Runs the event loop until `done`, as the console's loop would; false when
// it has not come within a minute.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done()) {
        if (deadline.hasExpired(60'000)) {
            std::fprintf(stderr, "warning: the export did not end within a minute\n");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Fills furnace 1's view up to `rows`, rows a second apart, ending at the clock.
void fillLog(FurnacePage& page, SteppedClock& clock, int rows)
{
    const DateTimeValue first = toDateTimeValue(clock.now());
    page.listView->setUpdatesEnabled(false);
    int i = 0;
    while (page.log->table().rowCount() < rows) {
        const int row = page.log->table().rowCount();
        page.log->appendRow(row, first + (++i) * kOneSecond, pumpDownRowTexts(row));
        if (row % 10000 == 0)
            settle();
    }
    page.listView->setUpdatesEnabled(true);
    clock.advance(qint64(i) * 1000);
    page.listView->scrollToBottom();
    settle();
}

// Answers the save dialog with `fileName` as soon as it is shown; polled
// often so the answer adds little to the measured time.
void answerDialog(TDModule* dm, const QString& fileName, QElapsedTimer& accepted)
{
    auto* poll = new QTimer(dm);
    poll->setTimerType(Qt::PreciseTimer);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, dm, fileName, &accepted] {
        QFileDialog* dialog = dm->SaveDialog1->builtWindow();
        if (!dialog || !dialog->isVisible())
            return;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field)
            return;
        field->setText(fileName);
        accepted.start();
        static_cast<QDialog*>(dialog)->accept();
        if (!dialog->isVisible())
            poll->deleteLater();
    });
    poll->start(1);
}

// The files an export wrote, in order of their names.
QStringList xlsFiles(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList({"*.xls"}, QDir::Files, QDir::Name))
        names.append(QDir(folder).filePath(name));
    return names;
}

// One write of each file's bytes from memory, fsync, rename into place.
double plainWrite(const std::vector<QByteArray>& contents, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < contents.size(); ++i) {
        const QString temp = QDir(folder).filePath(QStringLiteral("plain%1.ref.tmp").arg(i));
        const QString final = QDir(folder).filePath(QStringLiteral("plain%1.ref").arg(i));
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::fprintf(stderr, "warning: cannot write %s\n", qPrintable(temp));
        file.write(contents[i]);
        file.flush();
        ::fsync(file.handle());
        file.close();
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(final).constData());
    }
    return msSince(timer);
}

std::vector<QByteArray> readFiles(const QStringList& names, qint64& total)
{
    std::vector<QByteArray> contents;
    total = 0;
    for (const QString& name : names) {
        QFile file(name);
        file.open(QIODevice::ReadOnly);
        contents.push_back(file.readAll());
        total += contents.back().size();
    }
    return contents;
}

// The writer alone: the same sheets made into memory, no file, no bar.
double writerOnly(const LogTable& table, int runs)
{
    const LogTableSheetSource source(table);
    QByteArray bytes;
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int first = 0; first < table.rowCount(); first += kMaxSheetDataRows) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
            writeSheet(buffer, source, first, qMin(kMaxSheetDataRows, table.rowCount() - first),
                       nullptr);
        }
        ms.push_back(msSince(timer));
    }
    return median(ms);
}

struct Figures
{
    const char* path;
    int rows = 0;
    double exportMs = 0;
    double afterDialogMs = 0; // manual only: from the dialog's answer
    double referenceMs = 0;
    double writerMs = 0;
    qint64 bytes = 0;
    int files = 0;
};

void printFigures(const Figures& f)
{
    std::printf("%-9s %9d %6d %8.1f %10.1f %11.1f %9.1f %9.1f %7.2f\n", f.path, f.rows, f.files,
                f.bytes / 1e6, f.exportMs, f.afterDialogMs, f.writerMs, f.referenceMs,
                f.exportMs / f.referenceMs);
    std::fflush(stdout);
}

double referenceFor(const QString& folder, int runs, Figures& f)
{
    qint64 total = 0;
    const std::vector<QByteArray> contents = readFiles(xlsFiles(folder), total);
    f.bytes = total;
    f.files = int(contents.size());
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        quiesce(folder);
        ms.push_back(plainWrite(contents, folder));
    }
    quiesce(folder);
    return median(ms);
}

// The longest time the event loop was held: a zero-interval timer runs once
// every pass of the loop (nested loops too), so the longest gap between two
// of its runs is the longest that any one event, or a wait inside one, kept
// the window from answering.
class StallMonitor
{
public:
    StallMonitor()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { pass(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_since.start();
        m_timer.start();
    }
    double stopMs()
    {
        pass();
        m_timer.stop();
        return m_longestNs / 1e6;
    }

private:
    void pass()
    {
        m_longestNs = std::max(m_longestNs, m_since.nsecsElapsed());
        m_since.start();
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longestNs = 0;
};

// All the bytes in one file, one write and one fsync: what the same bytes
// hold a thread for when written plainly.
double plainWriteAndSync(const QByteArray& bytes, const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("plain.ref")));
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::fsync(fd) != 0)
        std::fprintf(stderr, "warning: the plain write failed\n");
    if (fd >= 0)
        ::close(fd);
    return msSince(timer);
}

struct StallFigures
{
    const char* path;
    int rows = 0;
    int files = 0;
    qint64 bytes = 0;
    double stallMs = 0;
    double plainMs = 0;
};

void printStall(const StallFigures& f)
{
    std::printf("%-9s %9d %6d %8.1f %9.1f %9.1f %7.2f\n", f.path, f.rows, f.files, f.bytes / 1e6,
                f.stallMs, f.plainMs, f.stallMs / f.plainMs);
    std::fflush(stdout);
}

void plainReference(const QString& folder, int runs, StallFigures& f)
{
    qint64 total = 0;
    const std::vector<QByteArray> contents = readFiles(xlsFiles(folder), total);
    QByteArray all;
    for (const QByteArray& bytes : contents)
        all += bytes;
    f.bytes = total;
    f.files = int(contents.size());
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        quiesce(folder);
        ms.push_back(plainWriteAndSync(all, folder));
    }
    quiesce(folder);
    f.plainMs = median(ms);
}

void measureStalls(const Options& o, TForm1* form, TDModule* dm, FurnacePage& page,
                   SteppedClock& clock, const QString& manualFolder, const QString& autoFolder)
{
    std::printf("\nLongest stall of the event loop while exporting %d rows, median of %d runs\n",
                o.stallRows, o.runs);
    std::printf(
        "(stall_ms: the longest the loop was held, manual from the dialog's answer,\n"
        " automatic from the tick, to the export's end; plain_ms: the same bytes in\n"
        " one write and one fsync; ratio = stall_ms / plain_ms, the goal is at most 2)\n\n");
    std::printf("%-9s %9s %6s %8s %9s %9s %7s\n", "path", "rows", "files", "MB", "stall_ms",
                "plain_ms", "ratio");
    StallMonitor monitor;
    if (o.manual) {
        page.log->clear();
        fillLog(page, clock, o.stallRows);
        StallFigures f{"manual", o.stallRows};
        std::vector<double> stalls;
        for (int r = 0; r < o.runs; ++r) {
            quiesce(manualFolder);
            settle();
            QElapsedTimer accepted;
            answerDialog(dm, QDir(manualFolder).filePath(QStringLiteral("log.xls")), accepted);
            // Started once the dialog is answered: its own showing is no part
            // of the export.
            auto* starter = new QTimer(dm);
            QObject::connect(starter, &QTimer::timeout, starter, [&monitor, &accepted, starter] {
                if (!accepted.isValid())
                    return;
                monitor.start();
                starter->deleteLater();
            });
            starter->start(0);
            page.saveToExcel->click();
            runUntil([form] { return form->ExportThread[0] == nullptr; });
            stalls.push_back(monitor.stopMs());
        }
        f.stallMs = median(stalls);
        plainReference(manualFolder, o.runs, f);
        printStall(f);
    }
    if (o.automatic) {
        StallFigures f{"automatic", o.stallRows + 1};
        std::vector<double> stalls;
        for (int r = 0; r < o.runs; ++r) {
            page.log->clear();
            fillLog(page, clock, o.stallRows);
            page.autoSaveThreshold->setText(QString::number(o.stallRows));
            page.autoSave->setChecked(true);
            quiesce(autoFolder);
            settle();
            monitor.start();
            // The tick runs from the loop, as the furnace's timer runs it.
            QTimer::singleShot(0, dm, [dm, &clock] {
                clock.advance(1000);
                dm->sampleFurnace(1);
            });
            runUntil([&page] { return page.log->rowCount() == 0; });
            runUntil([form] { return form->ExportThread[0] == nullptr; });
            stalls.push_back(monitor.stopMs());
            page.autoSave->setChecked(false);
            if (r + 1 < o.runs)
                continue;
            f.stallMs = median(stalls);
            plainReference(autoFolder, o.runs, f);
            printStall(f);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZelApplication app(argc, argv);
    const Options o = parseOptions(app.arguments());

    QTemporaryDir ownDir;
    const QString workDir = o.dir.isEmpty() ? ownDir.path() : o.dir;
    QDir::setCurrent(workDir);
    const QString autoFolder = QDir(workDir).filePath(QStringLiteral("AutoSave"));
    const QString manualFolder = QDir(workDir).filePath(QStringLiteral("manual"));
    QDir(workDir).mkpath(QStringLiteral("manual"));

    SteppedClock clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)));
    app.createForms(clock);
    TForm1* form = app.form();
    TDModule* dm = app.dataModule();
    for (QTimer* t : dm->samplingTimers)
        t->stop();
    dm->Timer1->stop();

    // The operator presses Save To Excel on the DATA VIEW page, where the
    // view and the progress bar are on screen.
    FurnacePage& page = form->furnacePage(1);
    page.autoSave->setChecked(false);
    form->show();
    form->mainPages()->setCurrentIndex(0);
    page.innerTabs->setCurrentIndex(1);
    for (int i = 0; i < 20 && !page.listView->isVisible(); ++i)
        settle();
    if (!page.listView->isVisible() || !page.progress->isVisible())
        std::fprintf(stderr, "warning: the data view or its progress bar is not visible\n");

    if (o.stallRows > 0)
        measureStalls(o, form, dm, page, clock, manualFolder, autoFolder);
    if (o.stallOnly) {
        page.log->clear();
        app.releaseForms();
        return 0;
    }

    std::printf("\nWhole export of furnace 1's log in the window (offscreen), median of %d runs\n",
                o.runs);
    std::printf(
        "(export_ms: manual from the click, automatic from the tick, to the reset done;\n"
        " answered_ms: manual from the dialog's answer; plain_ms: one write per file of\n"
        " the same bytes, fsync, rename; writer_ms: the same sheets made in memory, no file\n"
        " and no progress bar; ratio = export_ms / plain_ms)\n\n");
    std::printf("%-9s %9s %6s %8s %10s %11s %9s %9s %7s\n", "path", "rows", "files", "MB",
                "export_ms", "answered_ms", "writer_ms", "plain_ms", "ratio");

    for (int rows : o.sizes) {
        if (o.manual) {
            page.log->clear();
            fillLog(page, clock, rows);
            Figures f{"manual", rows};
            std::vector<double> total, answered;
            for (int r = 0; r < o.runs; ++r) {
                quiesce(manualFolder);
                settle();
                QElapsedTimer accepted;
                answerDialog(dm, QDir(manualFolder).filePath(QStringLiteral("log.xls")), accepted);
                QElapsedTimer timer;
                timer.start();
                page.saveToExcel->click();
                runUntil([form] { return form->ExportThread[0] == nullptr; });
                total.push_back(msSince(timer));
                answered.push_back(msSince(accepted));
            }
            f.exportMs = median(total);
            f.afterDialogMs = median(answered);
            f.referenceMs = referenceFor(manualFolder, o.runs, f);
            f.writerMs = writerOnly(page.log->table(), o.runs);
            printFigures(f);
        }
        if (o.automatic) {
            Figures f{"automatic", rows + 1};
            std::vector<double> total;
            for (int r = 0; r < o.runs; ++r) {
                page.log->clear();
                fillLog(page, clock, rows);
                page.autoSaveThreshold->setText(QString::number(rows));
                page.autoSave->setChecked(true);
                quiesce(autoFolder);
                settle();
                QElapsedTimer timer;
                timer.start();
                clock.advance(1000);
                dm->sampleFurnace(1);
                runUntil([&page] { return page.log->rowCount() == 0; });
                total.push_back(msSince(timer));
                page.autoSave->setChecked(false);
                if (r + 1 < o.runs)
                    continue;
                f.exportMs = median(total);
                f.referenceMs = referenceFor(autoFolder, o.runs, f);
                printFigures(f);
            }
        }
    }
    page.log->clear();
    app.releaseForms();
    return 0;
}
