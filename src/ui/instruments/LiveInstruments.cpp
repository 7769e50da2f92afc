#include "LiveInstruments.h"

#include "core/instruments/SerialLines.h"
#include "core/time/Clock.h"
#include "instruments/InstrumentThread.h"
#include "ui/furnace/FurnaceLayout.h"
#include "ui/furnace/FurnaceState.h"
#include "ui/safety/ErrorBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>

namespace zel {

namespace {

// The readouts the sampler takes, by the end of their names.
int quantityOf(const QString& readout)
{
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
        if (c.isDigit())
            return c.digitValue();
    }
    return 0;
}

QString furnacesText(QList<int> furnaces)
{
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
            if (row.kind == layout::ControlKind::Readout)
                catalog.readouts << QString::fromLatin1(row.name).arg(n);
        }
    }
    return catalog;
}

QString LiveInstruments::problemsText(const QString& path, const QVector<ConfigProblem>& problems)
{
    QStringList lines;
    lines << QStringLiteral("The instruments file %1 has problems; what they concern stays as "
                            "without the file:")
                 .arg(QDir::toNativeSeparators(path));
    for (const ConfigProblem& problem : problems) {
        QString where;
        if (!problem.section.isEmpty())
            where = QStringLiteral("[%1]").arg(problem.section);
        if (!problem.key.isEmpty())
            where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + problem.key;
        lines << QStringLiteral("%1: %2").arg(where.isEmpty() ? QStringLiteral("file") : where,
                                              problem.message);
    }
    return lines.join(u'\n');
}

std::unique_ptr<LiveInstruments> LiveInstruments::startFrom(const QString& workDir, QWidget& window,
                                                            const Clock& clock)
{
    const QString path = QDir(workDir).filePath(QString::fromLatin1(kInstrumentsFileName));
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
    : m_clock(clock)
{
    for (auto& furnace : m_byQuantity)
        furnace.fill(-1);
    QHash<QString, QSet<int>> furnacesOfPort;
    for (const ReadoutConfig& readout : config.readouts) {
        Live live;
        live.edit = window.findChild<QLineEdit*>(readout.name);
        Q_ASSERT(live.edit);
        live.format = readoutFormatFor(live.edit->text());
        live.furnaceNo = furnaceOf(readout.name);
        live.quantity = quantityOf(readout.name);
        // No valid reply yet: never shown as a reading.
        live.text = noReadingText(live.format);
        live.edit->setText(live.text);
        if (live.quantity >= 0 && live.furnaceNo >= 1 && live.furnaceNo <= kFurnaceCount)
            m_byQuantity[size_t(live.furnaceNo - 1)][size_t(live.quantity)] = int(m_live.size());
        furnacesOfPort[readout.port].insert(live.furnaceNo);
        m_live.append(live);
    }
    for (const PortConfig& port : config.ports) {
        QList<int> furnaces = furnacesOfPort.value(port.name).values();
        if (furnaces.isEmpty() && furnaceOf(port.name) > 0)
            furnaces << furnaceOf(port.name);
        m_notices.describe(port.name, furnaces.isEmpty() ? QString() : furnacesText(furnaces),
                           port.device);
    }
    if (config.ports.isEmpty())
        return;

    m_noticeFlush.setSingleShot(true);
    m_noticeFlush.setInterval(1000);
    connect(&m_noticeFlush, &QTimer::timeout, this, [this] { m_notices.flush(); });
    m_thread = std::make_unique<InstrumentThread>(config);
    connect(m_thread.get(), &InstrumentThread::lineReported, this,
            [this](const LineReport& report) {
                readoutsUpdated(report.updates);
                if (report.state == LineState::Answering) {
                    m_notices.answersAgain(report.port);
                } else if (m_notices.missed(report.port, report.reason, m_clock.now().time()) &&
                           !m_noticeFlush.isActive()) {
                    m_noticeFlush.start();
                }
            });
    m_thread->start();
}

LiveInstruments::~LiveInstruments()
{
    // Stopped before the readouts and the notices it reports to go.
    m_thread.reset();
}

void LiveInstruments::readoutsUpdated(const QVector<ReadoutUpdate>& updates)
{
    for (const ReadoutUpdate& update : updates) {
        if (update.index < 0 || update.index >= m_live.size())
            continue;
        Live& live = m_live[update.index];
        live.value = update.current ? std::optional(update.value) : std::nullopt;
        const QString text =
            update.current ? readoutText(live.format, update.value) : noReadingText(live.format);
        if (text == live.text)
            continue;
        live.text = text;
        live.edit->setText(text);
    }
}

std::array<std::optional<LiveReading>, kLineSeriesCount>
LiveInstruments::sampleInputs(int furnaceNo) const
{
    std::array<std::optional<LiveReading>, kLineSeriesCount> inputs{};
    const auto& indexes = m_byQuantity[size_t(furnaceNo - 1)];
    for (size_t q = 0; q < indexes.size(); ++q) {
        if (indexes[q] < 0)
            continue;
        const Live& live = m_live[indexes[q]];
        inputs[q] = LiveReading{live.value, live.text};
    }
    return inputs;
}

} // namespace zel
