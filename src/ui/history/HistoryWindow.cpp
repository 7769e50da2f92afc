/*
 * Shows one furnace's stored history and exports the span on view. Presets, mouse and keys only
 * move the chart's span; its change signal starts a zero-delay timer, and reloadNow() then reads
 * that span and refills graphs, event marks and status. The mouse over the plot takes a similar
 * path to showCursorValues(), which reads the store at that one time. The list of readouts, the
 * check boxes and the chart's graphs share one index and are rebuilt together. An export gets a
 * copy of the span and runs in a job of its own, polled for its progress.
 */
#include "HistoryWindow.h"

#include "core/export/WorkFolders.h"
#include "core/time/Clock.h"
#include "history/HistoryReader.h"
#include "ui/furnace/FurnaceState.h"
#include "ui/history/HistoryChart.h"
#include "ui/history/HistoryExportJob.h"
#include "ui/history/HistoryReadouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace zel {

namespace {

constexpr int kProgressPollMs = 100;
constexpr qint64 kMsPerSecond = 1000;

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The largest unit that divides the width evenly wins, so days are tried before hours. 86400 gives
// "1 d", 90000 "25 h", 5400 "1.5 h", 600 "10 min" and 90 "90 s"; from an hour up, an uneven width
// is rounded to a tenth of an hour.
QString widthText(qint64 seconds)
{
    if (seconds % 86400 == 0)
        return QStringLiteral("%1 d").arg(seconds / 86400);
    if (seconds % 3600 == 0)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    if (seconds >= 3600)
        return QStringLiteral("%1 h").arg(double(seconds) / 3600, 0, 'f', 1);
    if (seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

// What the status tells of blocks that cannot be read: the first, and how
// many more.
QString unreadableText(const QStringList& unreadable)
{
    // The list must not be empty, which reloadNow() checks. With three blocks the text names the
    // first and adds "(and 2 more)".
    QString text = QStringLiteral("Part of the history cannot be read and shows as a gap: %1")
                       .arg(unreadable.constFirst());
    if (unreadable.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(unreadable.size() - 1);
    return text;
}

QIcon swatch(const QColor& colour)
{
    QPixmap pixmap(14, 14);
    // The black ground keeps light colours such as white and yellow visible on a light window.
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(2, 5, 10, 4), colour);
    return QIcon(pixmap);
}

} // namespace

// Zero seconds stands for the whole store, see applyPreset(). The & in each text marks a different
// key (0, 1, 8, 4, 7, A), so that no two presets share a shortcut.
const QVector<HistoryWindow::Preset>& HistoryWindow::presets()
{
    static const QVector<Preset> table = {
        {"HistoryPreset10Min", "1&0 min", 10 * 60}, {"HistoryPreset1H", "&1 h", 3600},
        {"HistoryPreset8H", "&8 h", 8 * 3600},      {"HistoryPreset24H", "2&4 h", 24 * 3600},
        {"HistoryPreset7D", "&7 days", 7 * 86400},  {"HistoryPresetAll", "&All", 0},
    };
    return table;
}

HistoryWindow::HistoryWindow(QString storePath, const Clock& clock, QWidget* owner)
    : QWidget(owner, Qt::Window), m_storePath(std::move(storePath)), m_clock(clock),
      m_furnaceBox(new QComboBox(this)), m_chart(new HistoryChart(this)),
      m_spanLabel(new QLabel(this)), m_cursorLabel(new QLabel(this)),
      m_statusLabel(new QLabel(this)), m_seriesPanel(new QWidget(this)),
      m_seriesLayout(new QVBoxLayout(m_seriesPanel)),
      m_csvButton(new QPushButton(QStringLiteral("Export &CSV\u2026"), this)),
      m_xlsButton(new QPushButton(QStringLiteral("Export &XLS\u2026"), this))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("ZEL - Furnace Controller - History"));

    auto* furnaceLabel = new QLabel(QStringLiteral("&Furnace:"), this);
    furnaceLabel->setBuddy(m_furnaceBox);
    m_furnaceBox->setObjectName(QStringLiteral("HistoryFurnace"));
    for (int n = 1; n <= kFurnaceCount; ++n)
        m_furnaceBox->addItem(QStringLiteral("F%1").arg(n), n);
    // Connected after the items are added: the first item already changes the current index, which
    // would call setFurnace() in a half-built window.
    connect(m_furnaceBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { setFurnace(m_furnaceBox->itemData(index).toInt()); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(furnaceLabel);
    bar->addWidget(m_furnaceBox);
    bar->addSpacing(12);
    for (const Preset& preset : presets()) {
        auto* button = new QPushButton(QString::fromUtf8(preset.text), this);
        button->setObjectName(QString::fromLatin1(preset.objectName));
        const qint64 seconds = preset.seconds;
        connect(button, &QPushButton::clicked, this, [this, seconds] { applyPreset(seconds); });
        bar->addWidget(button);
    }
    bar->addSpacing(12);
    m_spanLabel->setObjectName(QStringLiteral("HistorySpan"));
    bar->addWidget(m_spanLabel, 1);
    m_csvButton->setObjectName(QStringLiteral("HistoryExportCsv"));
    m_xlsButton->setObjectName(QStringLiteral("HistoryExportXls"));
    connect(m_csvButton, &QPushButton::clicked, this,
            [this] { askExport(HistoryFileFormat::Csv); });
    connect(m_xlsButton, &QPushButton::clicked, this,
            [this] { askExport(HistoryFileFormat::Xls); });
    bar->addWidget(m_csvButton);
    bar->addWidget(m_xlsButton);

    m_seriesPanel->setObjectName(QStringLiteral("HistorySeries"));
    m_seriesLayout->setContentsMargins(0, 0, 0, 0);
    m_cursorLabel->setObjectName(QStringLiteral("HistoryCursor"));
    m_cursorLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_cursorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cursorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->addWidget(m_seriesPanel);
    side->addSpacing(12);
    side->addWidget(m_cursorLabel);
    side->addStretch(1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(m_chart, 1);
    middle->addLayout(side);

    m_statusLabel->setObjectName(QStringLiteral("HistoryStatus"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(middle, 1);
    layout->addWidget(m_statusLabel);
    resize(1200, 600);

    // With no delay and a single shot the timer fires when control is back in the event loop, so a
    // burst of span changes ends in one read of the store.
    m_reload.setSingleShot(true);
    m_reload.setInterval(0);
    connect(&m_reload, &QTimer::timeout, this, &HistoryWindow::reloadNow);
    connect(m_chart, &HistoryChart::spanChanged, this, &HistoryWindow::scheduleReload);
    // Mouse moves are gathered the same way, as each look at the cursor's values is a read of the
    // store.
    m_cursorRead.setSingleShot(true);
    m_cursorRead.setInterval(0);
    connect(&m_cursorRead, &QTimer::timeout, this, &HistoryWindow::showCursorValues);
    connect(m_chart, &HistoryChart::cursorMoved, &m_cursorRead, qOverload<>(&QTimer::start));
    // The worker only stores a number, and the dialog is moved from here on the window's thread.
    // The timer runs just while an export does.
    m_progressPoll.setInterval(kProgressPollMs);
    connect(&m_progressPoll, &QTimer::timeout, this, [this] {
        if (m_progress && m_export)
            m_progress->setValue(m_export->progress());
    });
    // There is no reader yet, so this puts up the hint to point at the chart.
    showCursorValues();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    // The store is first read when the operator asks for the window.
    m_started = true;
    // The reader comes before the preset, which asks it how far the store reaches. If it cannot be
    // opened, the preset still sets a span, and the reload that follows tries again.
    openReader();
    applyPreset(kInitialSpanSeconds);
    m_chart->setFocus();
}

// Opens the store once and keeps the reader. After a failure nothing is kept, so each later reload
// makes a new attempt and tells its error.
bool HistoryWindow::openReader()
{
    if (m_reader)
        return true;
    Expected<std::unique_ptr<HistoryReader>> reader = HistoryReader::open(m_storePath);
    if (!reader) {
        tell(QStringLiteral("Cannot read the history in %1: %2")
                 .arg(QDir::toNativeSeparators(m_storePath), reader.error().message));
        return false;
    }
    m_reader = reader.takeValue();
    return true;
}

void HistoryWindow::setFurnace(int furnaceNo)
{
    if (furnaceNo == m_furnace)
        return;
    // Set before the box is changed: the box's signal calls this method again, and the test above
    // then ends that second call.
    m_furnace = furnaceNo;
    m_furnaceBox->setCurrentIndex(m_furnaceBox->findData(furnaceNo));
    m_readouts.clear();
    // The old furnace's graphs go at once, so they do not stand under the new number until the
    // reload. The span stays, and so do the hidden readouts, which are kept by name and not by
    // furnace.
    rebuildSeries({});
    scheduleReload();
}

// The axis counts in seconds as a double, the store in whole milliseconds. Rounding, not
// truncating, brings back the millisecond that showSpan() put in, even where the quotient lies
// just below it.
qint64 HistoryWindow::spanFromMs() const
{
    return std::llround(m_chart->span().lower * kMsPerSecond);
}

qint64 HistoryWindow::spanToMs() const
{
    return std::llround(m_chart->span().upper * kMsPerSecond);
}

void HistoryWindow::showSpan(qint64 fromMs, qint64 toMs)
{
    m_chart->setSpan(double(fromMs) / kMsPerSecond, double(toMs) / kMsPerSecond);
}

// Puts the span's end at the present for a timed preset: 3600 shows the last hour. Zero shows the
// store's whole extent, or the initial span if no extent is known.
void HistoryWindow::applyPreset(qint64 seconds)
{
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    std::optional<std::pair<qint64, qint64>> extent;
    if (m_reader) {
        // The span read next names any block that cannot be read.
        QStringList unreadable;
        if (const auto found = m_reader->extent(m_furnace, &unreadable); found)
            extent = *found;
    }
    // The span may always grow to the whole store, and to the longest preset.
    const qint64 whole = extent ? std::max(now, extent->second) - extent->first : 0;
    // The limit is set before the span, because the chart clamps a span to the limit in force at
    // that moment.
    m_chart->setMaxSpanSeconds(double(std::max(whole / kMsPerSecond, kLongestPresetSeconds)));
    if (seconds > 0) {
        showSpan(now - seconds * kMsPerSecond, now);
    } else if (extent) {
        showSpan(extent->first, std::max(now, extent->second));
    } else {
        showSpan(now - kInitialSpanSeconds * kMsPerSecond, now);
    }
}

// Until the window is first shown nothing is read, though the span or the furnace may already be
// set. Calling it again before the timer fires still gives one reload.
void HistoryWindow::scheduleReload()
{
    if (m_started)
        m_reload.start();
}

void HistoryWindow::reloadNow()
{
    // A direct call does the work of a reload that is still waiting, so that one is dropped.
    m_reload.stop();
    if (!openReader())
        return;
    const qint64 from = spanFromMs();
    const qint64 to = spanToMs();
    // The 500 rounds the width to the nearest second: 3599600 ms counts as 3600 s and reads "1 h",
    // not "3599 s" or a fraction.
    m_spanLabel->setText(
        QStringLiteral("%1 \u2013 %2 (%3)")
            .arg(timeText(from), timeText(to), widthText((to - from + 500) / 1000)));
    // As many columns as the plot has pixels: the reader keeps a few points
    // of each, so a month costs what a minute does.
    const int columns = std::max(1, m_chart->axisRect()->width());
    const Expected<SpanData> span = m_reader->span(m_furnace, from, to, columns);
    // After a failed read the chart keeps the points it had, and the status tells why.
    if (!span) {
        tell(QStringLiteral("Cannot read the history: %1").arg(span.error().message));
        return;
    }
    if (!span->unreadable.isEmpty()) {
        m_unreadableTold = unreadableText(span->unreadable);
        tell(m_unreadableTold);
    } else if (!m_unreadableTold.isEmpty()) {
        // Only what this told goes: an export's outcome stays.
        if (m_statusLabel->text() == m_unreadableTold)
            tell(QString());
        m_unreadableTold.clear();
    }
    QStringList readouts;
    for (const SeriesData& series : span->series)
        readouts << series.readout;
    // Both lists are in the same order, so they differ only when a readout comes or goes.
    // Otherwise the graphs and check boxes are kept and only the points are replaced.
    readouts = orderedReadouts(readouts);
    if (readouts != m_readouts)
        rebuildSeries(readouts);
    for (const SeriesData& series : span->series) {
        // Found by name, as the reader's order need not be the chart's. The index is valid because
        // m_readouts now equals the list made from this same span.
        const qsizetype index = m_readouts.indexOf(series.readout);
        QCPGraph* graph = m_chart->graph(int(index));
        const bool logarithmic = graph->valueAxis()->scaleType() == QCPAxis::stLogarithmic;
        QVector<QCPGraphData> points;
        points.reserve(series.t.size() + 2);
        for (qsizetype i = 0; i < series.t.size(); ++i) {
            double value = series.value.value(i, qQNaN());
            // Nothing at or below zero has a place on a logarithmic axis.
            if (logarithmic && !(value > 0))
                value = qQNaN();
            // A step is drawn only between two numbers: the value before a
            // gap holds up to the gap's own time.
            if (std::isnan(value) && !points.isEmpty() && !std::isnan(points.constLast().value) &&
                points.constLast().key < series.t[i])
                points.append({series.t[i], points.constLast().value});
            points.append({series.t[i], value});
        }
        // The last value holds on to the end of the span, and no further
        // than now: a step needs the point where it ends.
        const double end = double(std::min(to, m_clock.now().toMSecsSinceEpoch())) / kMsPerSecond;
        // With the last point (100, 5) and an end at 160, (160, 5) is added. If the series ends in
        // a gap, the added point is NaN too and draws nothing.
        if (!points.isEmpty() && points.constLast().key < end)
            points.append({end, points.constLast().value});
        // The true tells the plot that the points are already sorted by time, so it does not sort
        // them; points added above must keep that order.
        graph->data()->set(points, true);
    }
    m_chart->setEvents(span->events);
    // Fitted only after all graphs have their new points, since the axis follows what they hold.
    // The queued replot then draws everything in one frame.
    m_chart->fitLinearAxis();
    m_chart->replot(QCustomPlot::rpQueuedReplot);
    // The mouse may rest while the furnace, the readouts or the stored data change, so the values
    // beside the chart are read again.
    if (m_chart->cursorTime())
        showCursorValues();
}

// Replaces graphs and check boxes as one step, in the order given, so that index i means the same
// readout in m_readouts, m_seriesBoxes and the chart. The new graphs are empty until reloadNow()
// fills them.
void HistoryWindow::rebuildSeries(const QStringList& readouts)
{
    m_readouts = readouts;
    m_chart->removeReadouts();
    qDeleteAll(m_seriesBoxes);
    m_seriesBoxes.clear();
    for (const QString& readout : readouts) {
        const HistoryReadoutLook look = historyReadoutLook(readout);
        QCPGraph* graph = m_chart->addReadout(readout, look.colour, look.pressure);
        // A readout that was never toggled has no entry and counts as shown.
        const bool shown = !m_hidden.value(readout);
        graph->setVisible(shown);
        auto* box = new QCheckBox(look.caption, m_seriesPanel);
        box->setObjectName(QStringLiteral("HistorySeries_") + readout);
        box->setIcon(swatch(look.colour));
        box->setChecked(shown);
        // Connected after setChecked(), whose signal would otherwise run seriesToggled() and
        // showCursorValues() while m_seriesBoxes is still shorter than m_readouts, and the latter
        // indexes one by the other.
        connect(box, &QCheckBox::toggled, this, &HistoryWindow::seriesToggled);
        m_seriesLayout->addWidget(box);
        m_seriesBoxes.append(box);
    }
}

// Takes over the state of all boxes, whichever was clicked. Hidden graphs keep their points, so
// showing one again needs no read of the span; the left axis is fitted anew because only visible
// graphs count for it.
void HistoryWindow::seriesToggled()
{
    for (int i = 0; i < m_seriesBoxes.size(); ++i) {
        const bool shown = m_seriesBoxes[i]->isChecked();
        m_chart->graph(i)->setVisible(shown);
        m_hidden[m_readouts[i]] = !shown;
    }
    m_chart->fitLinearAxis();
    m_chart->replot(QCustomPlot::rpQueuedReplot);
    showCursorValues();
}

QString HistoryWindow::cursorText() const
{
    return m_cursorText;
}

void HistoryWindow::showCursorValues()
{
    const std::optional<double> cursor = m_chart->cursorTime();
    if (!cursor || !m_reader) {
        m_cursorText.clear();
        m_cursorLabel->setText(QStringLiteral("Point at the chart\nfor the values at a time."));
        return;
    }
    const qint64 at = std::llround(*cursor * kMsPerSecond);
    // Exact at any span: the values in force at the time, not what the
    // pixel column's points show.
    // A block that cannot be read shows as no reading; the status names it.
    QStringList unreadable;
    // Both ends are the same instant; the reader also gives the values in force from before it.
    const Expected<QVector<Reading>> readings = m_reader->readings(m_furnace, at, at, &unreadable);
    QHash<QString, std::optional<double>> values;
    if (readings) {
        for (const Reading& reading : *readings) {
            if (reading.t <= at)
                values.insert(reading.readout, reading.value);
        }
    }
    QStringList lines;
    lines << timeText(at);
    for (int i = 0; i < m_readouts.size(); ++i) {
        // Hidden readouts are left out here, as on the chart.
        if (!m_seriesBoxes[i]->isChecked())
            continue;
        const QString& readout = m_readouts[i];
        const std::optional<double> value = values.value(readout);
        lines << QStringLiteral("%1: %2").arg(historyReadoutLook(readout).caption,
                                              value ? historyValueShown(readout, *value)
                                                    : QStringLiteral("no reading"));
    }
    m_cursorText = lines.join(u'\n');
    m_cursorLabel->setText(m_cursorText);
}

QString HistoryWindow::defaultExportName(HistoryFileFormat format) const
{
    return historyExportName(m_furnace, QDateTime::fromMSecsSinceEpoch(spanFromMs()),
                             QDateTime::fromMSecsSinceEpoch(spanToMs()), format);
}

// Only asks for a file name; exportSpan() does the work and needs no dialog.
void HistoryWindow::askExport(HistoryFileFormat format)
{
    const bool csv = format == HistoryFileFormat::Csv;
    QFileDialog dialog(this, QStringLiteral("Export the history shown"));
    dialog.setObjectName(QStringLiteral("HistoryExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(csv ? QStringLiteral("CSV files (*.csv)")
                             : QStringLiteral("Excel sheets (*.xls)"));
    // Added when the operator types a name without an extension.
    dialog.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("xls"));
    dialog.setDirectory(currentWorkDir());
    dialog.selectFile(defaultExportName(format));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    exportSpan(dialog.selectedFiles().constFirst(), format);
}

bool HistoryWindow::isExporting() const
{
    // The job object stays after its export has ended, so its presence alone does not mean that
    // one is running.
    return m_export && m_export->isRunning();
}

void HistoryWindow::exportSpan(const QString& fileName, HistoryFileFormat format,
                               const ExportOptions& options)
{
    // One export at a time; a further request is ignored until the first has reported.
    if (isExporting())
        return;
    HistoryExportJob::Request request;
    request.storePath = m_storePath;
    request.furnace = m_furnace;
    // Span, furnace and readouts are copied now, so moving the chart during the export does not
    // change what is written. All readouts go in, including those hidden on the chart.
    request.fromMs = spanFromMs();
    request.toMs = spanToMs();
    request.readouts = m_readouts;
    request.fileName = fileName;
    request.format = format;
    request.options = options;
    // This deletes the job of the export before, whose destructor waits for its thread to end.
    m_export = std::make_unique<HistoryExportJob>(request);
    connect(m_export.get(), &HistoryExportJob::finished, this, &HistoryWindow::exportDone);
    m_csvButton->setEnabled(false);
    m_xlsButton->setEnabled(false);
    tell(QStringLiteral("Writing %1\u2026").arg(QDir::toNativeSeparators(fileName)));

    // Shown only when the export takes a while; cancelling leaves no file.
    m_progress = new QProgressDialog(
        QStringLiteral("Writing %1\u2026").arg(QDir::toNativeSeparators(fileName)),
        QStringLiteral("Cancel"), 0, HistoryExportJob::kProgressMaximum, this);
    m_progress->setObjectName(QStringLiteral("HistoryExportProgress"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(500);
    // The last piece read already brings the value to the maximum, while the file may still be in
    // the making. Without these two settings the dialog would reset and close itself then.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, m_export.get(), &HistoryExportJob::cancel);
    m_progressPoll.start();
    // Started last, with every connection made. The job reports through the event loop, so
    // exportDone() cannot run before this method returns.
    m_export->start();
}

void HistoryWindow::exportDone(const QStringList& files, const QString& error)
{
    m_progressPoll.stop();
    // Noted while the dialog still exists, as the branches below need it.
    const bool cancelled = m_progress && m_progress->wasCanceled();
    if (m_progress)
        m_progress->deleteLater();
    m_csvButton->setEnabled(true);
    m_xlsButton->setEnabled(true);
    // Success is tested before the cancel: a cancel that comes after the last piece was read no
    // longer stops the export, and its files are there.
    if (error.isEmpty()) {
        QStringList names;
        for (const QString& file : files)
            names << QDir::toNativeSeparators(file);
        tell(QStringLiteral("Written: %1").arg(names.join(QStringLiteral(", "))));
    } else if (cancelled) {
        tell(QStringLiteral("The export was cancelled; no file was written."));
    } else {
        tell(QStringLiteral("The export failed."));
        // On the window, so that it stays above it.
        auto* box =
            new QMessageBox(QMessageBox::Warning, windowTitle(),
                            QStringLiteral("The history could not be exported: %1").arg(error),
                            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("HistoryExportFailure"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so the signal below does not wait for the
        // operator to close the box.
        box->open();
    }
    // Emitted last, when the buttons and the status already show the outcome.
    emit exportFinished(files, error);
}

void HistoryWindow::tell(const QString& text)
{
    m_statusLabel->setText(text);
}

} // namespace zel
