/*
 * Turns the line edits that a site's instruments file names into live readouts, and passes each
 * line report from the I/O thread on to the fields, alarms, history, notices and lines window.
 * startFrom() reads the file and builds the object, whose constructor sets up the receivers before
 * it starts the thread. Reports enter through reported(); readoutsUpdated() drops repeats and
 * queues changed texts for showTexts(). During a hand-over the window's clock is held and painting
 * waits until the thread signals the end. A readout's index in m_live identifies it in updates, in
 * the notices and in the sampler's table.
 */
#include "LiveInstruments.h"

#include "core/Paths.h"
#include "core/export/WorkFolders.h"
#include "core/history/HistorySettings.h"
#include "core/instruments/SerialLines.h"
#include "core/time/Clock.h"
#include "history/HistoryRecorder.h"
#include "instruments/InstrumentThread.h"
#include "ui/furnace/FurnaceLayout.h"
#include "ui/furnace/FurnaceState.h"
#include "ui/safety/ErrorBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>
#include <QThread>

#include <bit>

namespace zel {

namespace {

// The readouts the sampler takes, by the end of their names.
int quantityOf(const QString& readout)
{
    // The position in this list is also the column in m_byQuantity and the place in the result of
    // sampleInputs(), so the order must not change on its own: "F2_Edit_GF" gives 2.
    static const QStringList suffixes = {"_Edit_LV",  "_Edit_HV",  "_Edit_GF",  "_Edit_TPS",
                                         "_Edit_TC1", "_Edit_TC2", "_Edit_TC3", "_Edit_TC4"};
    for (int q = 0; q < suffixes.size(); ++q) {
        if (readout.endsWith(suffixes[q]))
            return q;
    }
    return -1;
}

int furnaceOf(const QString& name)
{
    // "F3_Edit_LV", "Cp3_tc": the first digit of the name.
    for (const QChar c : name) {
        // A single digit is taken, so "F12_x" would give 1; a name without a digit gives 0, which
        // no furnace has.
        if (c.isDigit())
            return c.digitValue();
    }
    return 0;
}

QString furnacesText(QList<int> furnaces)
{
    // The numbers may come from a QSet, whose order is arbitrary; sorted, {3, 1} reads "Furnaces
    // 1, 3", and {2} alone "Furnace 2".
    std::sort(furnaces.begin(), furnaces.end());
    if (furnaces.size() == 1)
        return QStringLiteral("Furnace %1").arg(furnaces[0]);
    QStringList numbers;
    for (int n : furnaces)
        numbers << QString::number(n);
    return QStringLiteral("Furnaces %1").arg(numbers.join(QStringLiteral(", ")));
}

} // namespace

InstrumentCatalog LiveInstruments::catalog()
{
    InstrumentCatalog catalog;
    catalog.ports = serialLineDefaults();
    for (int n = 1; n <= kFurnaceCount; ++n) {
        for (const layout::ControlRow& row : layout::pageControls()) {
            if (row.kind != layout::ControlKind::Readout)
                continue;
            const QString name = QString::fromLatin1(row.name).arg(n);
            catalog.readouts << name;
            // The readouts shown in scientific form are those drawn on the
            // logarithmic pressure axis.
            if (readoutFormatFor(QString::fromLatin1(row.text)).form == ReadoutForm::Scientific)
                catalog.pressureReadouts << name;
        }
    }
    return catalog;
}

QString LiveInstruments::problemsText(const QString& path, const QVector<ConfigProblem>& problems)
{
    // A file that names no line has nothing else to tell.
    if (problems.size() == 1 && problems[0].section.isEmpty() && problems[0].key.isEmpty() &&
        problems[0].message == QLatin1String(kNamesNoLine))
        return QStringLiteral("%1 %2").arg(QDir::toNativeSeparators(path), problems[0].message);
    // Enough to start on; a box of thousands of lines would not fit the screen.
    constexpr qsizetype kShown = 50;
    QStringList lines;
    lines << QStringLiteral("The instruments file %1 has problems; what they concern stays as "
                            "without the file:")
                 .arg(QDir::toNativeSeparators(path));
    for (const ConfigProblem& problem : problems.first(std::min(problems.size(), kShown))) {
        // Section and key together read "[COM1] baud: ...", a key alone "baud: ...", and neither
        // "file: ...".
        QString where;
        if (!problem.section.isEmpty())
            where = QStringLiteral("[%1]").arg(problem.section);
        if (!problem.key.isEmpty())
            where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + problem.key;
        lines << QStringLiteral("%1: %2").arg(where.isEmpty() ? QStringLiteral("file") : where,
                                              problem.message);
    }
    if (problems.size() > kShown)
        lines << QStringLiteral("\u2026 and %1 more").arg(problems.size() - kShown);
    return lines.join(u'\n');
}

std::unique_ptr<LiveInstruments> LiveInstruments::startFrom(const QString& workDir, QWidget& window,
                                                            const Clock& clock)
{
    const QString path = joinPath(workDir, QString::fromLatin1(kInstrumentsFileName));
    if (!QFileInfo::exists(path))
        return nullptr;
    const InstrumentConfig config = readInstrumentConfig(path, catalog());
    // Every problem in one box at start-up; the console goes on without
    // what they concern.
    if (!config.problems.isEmpty())
        ErrorBox::standard().report(problemsText(path, config.problems));
    return std::make_unique<LiveInstruments>(config, window, clock);
}

LiveInstruments::LiveInstruments(const InstrumentConfig& config, QWidget& window,
                                 const Clock& clock)
    : m_clock(clock), m_windowClock(clock), m_notices(m_windowClock)
{
    // Zero is a valid index into m_live, so the array's zeros must become -1 before any readout is
    // entered.
    for (auto& furnace : m_byQuantity)
        furnace.fill(-1);
    QHash<QString, QSet<int>> furnacesOfPort;
    for (const ReadoutConfig& readout : config.readouts) {
        Live live;
        live.edit = window.findChild<QLineEdit*>(readout.name);
        Q_ASSERT(live.edit);
        // The format is derived from the text the field holds so far, so it has to be read before
        // setText() below replaces that text.
        live.format = readoutFormatFor(live.edit->text());
        live.furnaceNo = furnaceOf(readout.name);
        live.quantity = quantityOf(readout.name);
        live.readout = readout.name.section(u'_', 1);
        // No valid reply yet: never shown as a reading.
        live.text = noReadingText(live.format);
        live.onScreen = live.text;
        live.edit->setText(live.text);
        // "F3_Edit_GF" goes to m_byQuantity[2][2]. m_live.size() is the index this readout will
        // get, as it is appended at the end of the loop body.
        if (live.quantity >= 0 && live.furnaceNo >= 1 && live.furnaceNo <= kFurnaceCount)
            m_byQuantity[size_t(live.furnaceNo - 1)][size_t(live.quantity)] = int(m_live.size());
        furnacesOfPort[readout.port].insert(live.furnaceNo);
        if (readout.alarm.any()) {
            if (!m_alarms)
                m_alarms = std::make_unique<AlarmCentre>(m_windowClock, config.alarmBell, &window);
            live.alarm = m_alarms->watch(live.furnaceNo, readout.name.section(u'_', 1), live.edit,
                                         readout.alarm);
        }
        m_notices.describeReadout(int(m_live.size()),
                                  live.furnaceNo > 0 ? furnacesText({live.furnaceNo}) : QString(),
                                  readout.name);
        m_live.append(live);
    }
    for (const PortConfig& port : config.ports) {
        QList<int> furnaces = furnacesOfPort.value(port.name).values();
        // A line that no readout uses is attributed by the digit in its own name, if there is one.
        if (furnaces.isEmpty() && furnaceOf(port.name) > 0)
            furnaces << furnaceOf(port.name);
        m_notices.describe(port.name, furnaces.isEmpty() ? QString() : furnacesText(furnaces),
                           port.device);
        // A line's events belong to a furnace only when it serves exactly one; for several, or
        // none, they are recorded without a number.
        m_historyLines.insert(
            port.name, HistoryLine{furnaces.size() == 1 ? std::optional(furnaces[0]) : std::nullopt,
                                   port.device});
    }
    startHistory(config);
    if (m_alarms && m_history)
        m_alarms->setEventSink([this](std::optional<int> furnace, const QString& text) {
            // The destructor ends the history before m_alarms is destroyed, so an alarm event
            // could still come when there is nothing to write to.
            if (m_history)
                m_history->event(furnace, QString::fromLatin1(eventkind::kAlarm), text);
        });
    m_linesWindow = new LinesWindow(config.ports, m_windowClock, &window);
    // Reads nothing until first shown.
    if (m_history)
        m_historyWindow = new HistoryWindow(m_history->storePath(), clock, &window);
    if (config.ports.isEmpty())
        return;

    m_thread = std::make_unique<InstrumentThread>(
        config, m_clock, joinPath(currentWorkDir(), QString::fromLatin1(kTempFolderName)));
    connect(m_thread.get(), &InstrumentThread::lineReported, this, &LiveInstruments::reported);
    connect(m_thread.get(), &InstrumentThread::reportsHandedOver, this, [this] {
        // The hold ends with the hand-over; kept longer, later reads on this thread would still
        // return the old time.
        m_windowClock.release();
        showTexts();
    });
    m_thread->start();
}

LiveInstruments::~LiveInstruments()
{
    // Stopped before the readouts, the notices and the window it reports to go.
    m_thread.reset();
    if (m_history) {
        // Nothing is known of the readouts while the console is closed.
        for (const Live& live : m_live) {
            // An empty historyAt means that the history already ends in no reading for this
            // readout.
            if (!live.historyAt.isEmpty())
                m_history->reading(live.furnaceNo, live.readout, std::nullopt);
        }
        m_history->event(std::nullopt, QString::fromLatin1(eventkind::kClose),
                         QStringLiteral("console closed"));
        // Writes what waits, then ends its thread.
        m_history.reset();
    }
    // Both windows are children of the window given to the constructor, which may have deleted
    // them already; the QPointers are then null and the deletes do nothing.
    delete m_linesWindow;
    // An export under way is cancelled, its thread waited for.
    delete m_historyWindow;
}

void LiveInstruments::startHistory(const InstrumentConfig& config)
{
    if (config.history.database == HistoryDatabase::None)
        return;
    m_history = std::make_unique<HistoryRecorder>(
        joinPath(currentWorkDir(), QString::fromLatin1(kHistoryFileName)), config.history, m_clock);
    // Kept up to date in place, like a line's entry: one per trouble.
    connect(
        m_history.get(), &HistoryRecorder::problem, this,
        [](const QString& key, const QString& text) { ErrorBox::notices().reportLine(key, text); });
    connect(
        m_history.get(), &HistoryRecorder::problemEnded, this,
        [](const QString& key, const QString& text) { ErrorBox::notices().reportLine(key, text); });
    m_history->event(std::nullopt, QString::fromLatin1(eventkind::kStart),
                     QStringLiteral("console started"));
    // No reading until the first reply: a value of the last run does not
    // hold across the time the console was closed.
    for (Live& live : m_live) {
        m_history->reading(live.furnaceNo, live.readout, std::nullopt);
        live.historyAt = QStringLiteral("");
    }
}

void LiveInstruments::recordLine(const LineReport& report)
{
    // Only a change of state is recorded. The state starts as Answering, so a line that works from
    // the start adds no event and "answers again" appears only after trouble; a new reason within
    // the same state is not recorded either.
    auto line = m_historyLines.find(report.port);
    if (!m_history || line == m_historyLines.end() || line->state == report.state)
        return;
    line->state = report.state;
    QString text = QStringLiteral("%1 (%2) ").arg(report.port, line->device);
    switch (report.state) {
    case LineState::Answering:
        text += QStringLiteral("answers again");
        break;
    case LineState::NotAnswering:
        text += QStringLiteral("not answering: ") + report.reason;
        break;
    case LineState::Closed:
        text += QStringLiteral("closed: ") + report.reason;
        break;
    }
    m_history->event(line->furnaceNo, QString::fromLatin1(eventkind::kLine), text);
}

LiveInstruments::HandOverClock::HandOverClock(const Clock& clock)
    : m_clock(clock), m_owner(QThread::currentThread())
{}

QDateTime LiveInstruments::HandOverClock::now() const
{
    // The thread is compared first, so another thread returns before it reads m_holding or the
    // held values, which have no lock.
    if (QThread::currentThread() != m_owner || !m_holding)
        return m_clock.now();
    // Read at the first question after hold(), not at hold() itself, and kept until release().
    if (!m_held)
        m_held = m_clock.now();
    return *m_held;
}

qint64 LiveInstruments::HandOverClock::nowMs() const
{
    if (QThread::currentThread() != m_owner || !m_holding)
        return m_clock.now().toMSecsSinceEpoch();
    if (!m_heldMs)
        m_heldMs = now().toMSecsSinceEpoch();
    return *m_heldMs;
}

void LiveInstruments::HandOverClock::hold()
{
    // Called for every report of a hand-over, so it must leave a time already held as it is.
    m_holding = true;
}

void LiveInstruments::HandOverClock::release()
{
    m_holding = false;
    m_held.reset();
    m_heldMs.reset();
}

void LiveInstruments::reported(const LineReport& report)
{
    // Held before the first receiver runs, so the alarms, the notices, the lines window and the
    // history's readings share one time for the whole hand-over.
    if (m_thread && m_thread->handingOver())
        m_windowClock.hold();
    readoutsUpdated(report.updates);
    recordLine(report);
    m_notices.reported(report);
    m_linesWindow->reported(report);
}

void LiveInstruments::readoutsUpdated(const QVector<ReadoutUpdate>& updates)
{
    // The clock read once for all the readings of a round, or of a hand-over.
    std::optional<qint64> at;
    for (const ReadoutUpdate& update : updates) {
        if (update.index < 0 || update.index >= m_live.size())
            continue;
        Live& live = m_live[update.index];
        // Comparing bits lets a repeated NaN count as the same and keeps 0.0 and -0.0 apart,
        // neither of which == would do. Without a current value the bits are 0, so whatever number
        // the update still carries makes no difference.
        const quint64 bits = update.current ? std::bit_cast<quint64>(update.value) : 0;
        if (live.made && live.madeCurrent == update.current && live.madeValue == bits) {
            // The alarm gets a repeat too, with the value kept from before; only the text and
            // history work is saved.
            if (live.alarm >= 0)
                m_alarms->feed(live.alarm, live.value);
            continue;
        }
        live.made = true;
        live.madeCurrent = update.current;
        live.madeValue = bits;
        const ReadoutText text = update.current ? readoutText(live.format, update.value)
                                                : ReadoutText{noReadingText(live.format), {}};
        // A current value can still have a text that is no reading; the alarm and the sampler then
        // get no value either.
        live.value = text.isReading() ? std::optional(update.value) : std::nullopt;
        live.logged = text.logged;
        if (live.alarm >= 0)
            m_alarms->feed(live.alarm, live.value);
        if (m_history && live.logged != live.historyAt) {
            // The number the row's text tells, so the history never holds
            // a value the screen and the rows did not show.
            live.historyAt = live.logged;
            bool isNumber = false;
            const double logged = live.logged.toDouble(&isNumber);
            if (!at)
                at = m_windowClock.nowMs();
            m_history->readingAt(*at, live.furnaceNo, live.readout,
                                 isNumber ? std::optional(logged) : std::nullopt);
        }
        if (text.shown == live.text)
            continue;
        live.text = text.shown;
        // The flag keeps an index from being queued twice when its text changes again in the same
        // hand-over.
        if (!live.toShow) {
            live.toShow = true;
            m_toShow.append(update.index);
        }
    }
    // A field set again before it is painted lays its text out for nothing;
    // a hand-over brings a line's rounds two or three at a time.
    if (!m_thread || !m_thread->handingOver())
        showTexts();
}

void LiveInstruments::showTexts()
{
    for (const int index : std::as_const(m_toShow)) {
        Live& live = m_live[index];
        live.toShow = false;
        // A text may have changed back while it waited: from "1.0" to "1.1" and again to "1.0"
        // leaves nothing to paint.
        if (live.onScreen == live.text)
            continue;
        live.onScreen = live.text;
        live.edit->setText(live.text);
    }
    m_toShow.clear();
}

std::array<std::optional<LiveReading>, kLineSeriesCount>
LiveInstruments::sampleInputs(int furnaceNo) const
{
    std::array<std::optional<LiveReading>, kLineSeriesCount> inputs{};
    // furnaceNo counts from 1 and indexes directly, so it must lie within 1 to kFurnaceCount.
    const auto& indexes = m_byQuantity[size_t(furnaceNo - 1)];
    for (size_t q = 0; q < indexes.size(); ++q) {
        // An empty entry means that the readout is not live; an entry whose value is empty, that
        // it is live but has no reading.
        if (indexes[q] < 0)
            continue;
        const Live& live = m_live[indexes[q]];
        inputs[q] = LiveReading{live.value, live.text, live.logged};
    }
    return inputs;
}

} // namespace zel
