/*
 * Shows one table row per configured line, with its settings and the figures of its latest report.
 * kColumns describes the columns, and both the constructor and showRow() fill cells through it.
 * reported() only stores a report and starts a single-shot timer; refresh() then rewrites the rows
 * that are stale or out, and starts the timer again while a line is out so that its duration keeps
 * counting. A hidden window draws nothing and catches up in showEvent(). The table, m_rowOf and
 * m_rows share one row number, so the table's rows must keep their order.
 */
#include "LinesWindow.h"

#include "core/time/Clock.h"
#include "ui/instruments/LineTexts.h"
#include "ui/safety/ErrorBox.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

namespace zel {

namespace {

// What a cell is made from.
struct CellSource
{
    // All members are references, so a CellSource must not outlive the values it was made from. It
    // is built on the stack, used for one row and dropped.
    const PortConfig& port;
    const LineReport& report;
    const QDateTime& since; // when the line took its present state
    // Passed in rather than read from the clock by each cell, so one row is drawn for a single
    // moment.
    const QDateTime& now;
};

// Decides who writes a cell: the constructor fills Setting cells for good, and showRow() passes
// over them.
enum class Source
{
    Setting, // the line's settings, written once
    Report,  // the latest report, empty until the first
};

enum class Look
{
    Text,
    Number, // lined up by its digits
    Bytes,  // lined up by its columns
};

struct ColumnDefinition
{
    // Repeats the entry's place in kColumns, so that the order can be checked when compiling.
    LinesWindow::Column column;
    const char* header;
    const char* tip; // what the header is too short to say; nullptr: nothing
    Source source;
    Look look;
    // A plain function pointer, so a cell function can capture nothing and must take all it shows
    // from the CellSource.
    QString (*cell)(const CellSource&);
};

QString protocolText(InstrumentProtocol protocol)
{
    // Has no default case, so a compiler that checks enum switches can point here when a protocol
    // is added.
    switch (protocol) {
    case InstrumentProtocol::Ascii:
        return QStringLiteral("ascii");
    case InstrumentProtocol::ModbusRtu:
        return QStringLiteral("modbus-rtu");
    }
    return {};
}

// Builds the text in order: state, start time, length if the line is out, reason if there is one.
// A line out for 125 seconds with the reason "no reply" reads "not answering since 12:00:00, 2 min
// 5 s: no reply", given that form of the time.
QString stateText(const CellSource& source)
{
    const LineReport& report = source.report;
    QString text;
    switch (report.state) {
    case LineState::Answering:
        text = QStringLiteral("answering");
        break;
    case LineState::NotAnswering:
        text = QStringLiteral("not answering");
        break;
    case LineState::Closed:
        text = QStringLiteral("closed");
        break;
    }
    text += QStringLiteral(" since ") + noticeTime(source.since.time());
    // How long a line has been out is what matters; how long it has
    // answered does not.
    if (report.state != LineState::Answering)
        text += QStringLiteral(", ") + durationText(source.since.msecsTo(source.now));
    if (!report.reason.isEmpty())
        text += QStringLiteral(": ") + report.reason;
    return text;
}

// A negative lateness means there is no figure, so the count then stands alone. Three late
// replies, the latest after 1250 ms, read "3 (latest 1.3 s)".
QString lateText(const LineCounts& counts, const LineTiming& timing)
{
    if (counts.late == 0 || timing.latenessMs < 0)
        return QString::number(counts.late);
    return QStringLiteral("%1 (latest %2)").arg(counts.late).arg(timingText(timing.latenessMs));
}

// Empty while the median is negative, so no made-up zero shows. Both figures stay in milliseconds
// even above a second, which keeps the pair comparable: "270 / 1400 ms".
QString responseText(const LineTiming& timing)
{
    if (timing.responseMedianMs < 0)
        return {};
    return QStringLiteral("%1 / %2 ms").arg(timing.responseMedianMs).arg(timing.responseWorstMs);
}

// Shows one figure and judges by another: roundMs is printed, workMs is compared. With poll_ms
// 1000, a round of 3400 ms with 400 ms of work reads "3.4 s", and with 1200 ms of work "3.4 s
// (poll_ms 1000)".
QString roundText(const LineReport& report)
{
    if (report.timing.roundMs < 0)
        return {};
    const QString text = timingText(report.timing.roundMs);
    // Waits after failures are the line's trouble, not its pace: only
    // its own work tells that it cannot keep its interval.
    if (report.pollMs > 0 && report.timing.workMs > report.pollMs)
        return QStringLiteral("%1 (poll_ms %2)").arg(text).arg(report.pollMs);
    return text;
}

// An error without a valid time is shown bare rather than with an empty time after it.
QString errorText(const LineReport& report)
{
    if (report.lastError.isEmpty())
        return {};
    if (!report.lastErrorAt.isValid())
        return report.lastError;
    return QStringLiteral("%1 at %2").arg(report.lastError, noticeTime(report.lastErrorAt.time()));
}

// To add a column, add its value to LinesWindow::Column and its entry here at the same place; the
// two checks below stop the build otherwise. The entries' order is also the order on screen.
constexpr ColumnDefinition kColumns[] = {
    {LinesWindow::LineColumn, "Line", nullptr, Source::Setting, Look::Text,
     [](const CellSource& s) { return s.port.name; }},
    {LinesWindow::DeviceColumn, "Device", nullptr, Source::Setting, Look::Text,
     [](const CellSource& s) { return s.port.device; }},
    {LinesWindow::ProtocolColumn, "Protocol", nullptr, Source::Setting, Look::Text,
     [](const CellSource& s) { return protocolText(s.port.protocol); }},
    {LinesWindow::StateColumn, "State", nullptr, Source::Report, Look::Text, stateText},
    {LinesWindow::PollsColumn, "Polls", "Poll rounds since the line started", Source::Report,
     Look::Number, [](const CellSource& s) { return QString::number(s.report.counts.rounds); }},
    {LinesWindow::RequestsColumn, "Requests", "Requests sent, retries included", Source::Report,
     Look::Number, [](const CellSource& s) { return QString::number(s.report.counts.requests); }},
    {LinesWindow::AnswersColumn, "Answers", "Valid replies to their request", Source::Report,
     Look::Number, [](const CellSource& s) { return QString::number(s.report.counts.answers); }},
    {LinesWindow::ExceptionsColumn, "Exceptions",
     "Requests the unit refused (Modbus exception replies)", Source::Report, Look::Number,
     [](const CellSource& s) { return QString::number(s.report.counts.exceptions); }},
    {LinesWindow::MissedColumn, "Missed", "No reply in time, or a damaged one", Source::Report,
     Look::Number, [](const CellSource& s) { return QString::number(s.report.counts.missed); }},
    {LinesWindow::EchoesColumn, "Echoes", "Copies of the request taken off before the reply",
     Source::Report, Look::Number,
     [](const CellSource& s) { return QString::number(s.report.counts.echoes); }},
    {LinesWindow::LateColumn, "Late",
     "Replies that came after their request was given up; the latest one's delay from its "
     "request",
     Source::Report, Look::Number,
     [](const CellSource& s) { return lateText(s.report.counts, s.report.timing); }},
    {LinesWindow::OutOfStepColumn, "Out of step",
     "Replies thrown away because more bytes came right after them", Source::Report, Look::Number,
     [](const CellSource& s) { return QString::number(s.report.counts.outOfStep); }},
    {LinesWindow::DiscardedColumn, "Bytes thrown away", "Late or stray bytes", Source::Report,
     Look::Number,
     [](const CellSource& s) { return QString::number(s.report.counts.discardedBytes); }},
    {LinesWindow::ResponseColumn, "Response", "Median / worst of the latest 100 answers",
     Source::Report, Look::Number,
     [](const CellSource& s) { return responseText(s.report.timing); }},
    {LinesWindow::RoundColumn, "Round",
     "The last round, waits after failures included; poll_ms when the line's own work takes "
     "longer",
     Source::Report, Look::Number, [](const CellSource& s) { return roundText(s.report); }},
    {LinesWindow::LastErrorColumn, "Last error", nullptr, Source::Report, Look::Text,
     [](const CellSource& s) { return errorText(s.report); }},
    {LinesWindow::RequestHexColumn, "Last request (hex)", nullptr, Source::Report, Look::Bytes,
     [](const CellSource& s) { return LinesWindow::hexText(s.report.lastRequest); }},
    {LinesWindow::RequestTextColumn, "Last request (text)", nullptr, Source::Report, Look::Bytes,
     [](const CellSource& s) { return LinesWindow::printableText(s.report.lastRequest); }},
    {LinesWindow::ReplyHexColumn, "Last reply (hex)", nullptr, Source::Report, Look::Bytes,
     [](const CellSource& s) { return LinesWindow::hexText(s.report.lastReply); }},
    {LinesWindow::ReplyTextColumn, "Last reply (text)", nullptr, Source::Report, Look::Bytes,
     [](const CellSource& s) { return LinesWindow::printableText(s.report.lastReply); }},
};
// The size is checked apart from the order, because inColumnOrder() walks ColumnCount entries and
// would not notice extra ones at the end.
static_assert(std::size(kColumns) == LinesWindow::ColumnCount);

// Compares each entry's own column with its index while compiling, so a swapped pair fails the
// build instead of putting figures under the wrong header.
constexpr bool inColumnOrder()
{
    for (int column = 0; column < LinesWindow::ColumnCount; ++column) {
        if (kColumns[column].column != column)
            return false;
    }
    return true;
}
// Each cell lands under its own header, however the list is edited.
static_assert(inColumnOrder());

// Cuts the bytes before they are turned into text, so the hex and the text column end at the same
// byte. cut() adds the mark that tells there was more.
QByteArray shown(const QByteArray& bytes)
{
    return bytes.left(LinesWindow::kShownBytes);
}

QString cut(const QByteArray& bytes)
{
    // A message of exactly kShownBytes is whole and gets no mark.
    return bytes.size() > LinesWindow::kShownBytes ? QStringLiteral(" ...") : QString();
}

} // namespace

// Two digits a byte with a space between: the bytes 0x01 and 0xAB read "01 AB".
QString LinesWindow::hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(shown(bytes).toHex(' ').toUpper()) + cut(bytes);
}

// Gives one character per byte, so a place in the text can be counted back to its byte. "OK" with
// a carriage return reads "OK.", just as it would with a real full stop; the hex column tells them
// apart.
QString LinesWindow::printableText(const QByteArray& bytes)
{
    QString text;
    text.reserve(qMin(bytes.size(), qsizetype(kShownBytes)));
    // Bytes from 0x80 up become a dot whether char is signed or not: they are either negative, and
    // so below 0x20, or above 0x7e.
    for (const char byte : shown(bytes))
        text += byte >= 0x20 && byte < 0x7f ? QChar::fromLatin1(byte) : u'.';
    return text + cut(bytes);
}

// Builds every row and cell up front, so later updates only change texts. No report is read here;
// its columns stay empty apart from the state.
LinesWindow::LinesWindow(const QVector<PortConfig>& ports, const Clock& clock, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_clock(clock),
      m_table(new QTableWidget(int(ports.size()), ColumnCount, this)), m_rows(ports.size())
{
    setObjectName(QStringLiteral("LinesWindow"));
    setWindowTitle(QStringLiteral("ZEL - Furnace Controller - Lines"));
    m_table->setObjectName(QStringLiteral("LinesTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    for (const ColumnDefinition& definition : kColumns) {
        auto* header = new QTableWidgetItem(QString::fromLatin1(definition.header));
        if (definition.tip)
            header->setToolTip(QString::fromLatin1(definition.tip));
        m_table->setHorizontalHeaderItem(definition.column, header);
    }
    const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Stands in for the report the CellSource must refer to. Only Setting cells are computed here,
    // so its figures never reach the table.
    const LineReport none;
    const QDateTime started = clock.now();
    for (int row = 0; row < ports.size(); ++row) {
        const PortConfig& port = ports[row];
        // Reports name their line by port name, and this leads them to the row.
        m_rowOf.insert(port.name, row);
        const CellSource source{port, none, started, started};
        for (const ColumnDefinition& definition : kColumns) {
            // Cells fed by reports are made even though they are empty, because showRow() uses the
            // item it finds without checking for null. The table takes ownership of each one.
            auto* item =
                new QTableWidgetItem(definition.source == Source::Setting ? definition.cell(source)
                                     : definition.column == StateColumn ? QStringLiteral("starting")
                                                                        : QString());
            if (definition.look == Look::Number)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (definition.look == Look::Bytes)
                item->setFont(fixedFont);
            m_table->setItem(row, definition.column, item);
        }
        // Copied, because later drawing needs the settings after the caller's list may be gone.
        m_rows[row].port = port;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    resize(1400, 360);

    // Fires once per start, so an idle window with no line out causes no work.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &LinesWindow::refresh);
}

// Keeps only the newest report of a line; several between two redraws show as one. A report for a
// port that has no row is dropped.
void LinesWindow::reported(const LineReport& report)
{
    const auto found = m_rowOf.constFind(report.port);
    if (found == m_rowOf.cend())
        return;
    Row& row = m_rows[*found];
    // Compared before `latest` is replaced. A new reason within the same state keeps the old start
    // time, so an outage is not cut into pieces when its error changes.
    if (!row.reported || row.latest.state != report.state)
        row.since = m_clock.now();
    row.latest = report;
    row.reported = true;
    row.stale = true;
    // A running timer is left alone, so frequent reports cannot keep pushing the redraw back.
    // While hidden, the stale mark is enough.
    if (isVisible() && !m_refresh.isActive())
        m_refresh.start();
}

void LinesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Must come before the columns are sized, so that they fit the current texts and not the empty
    // cells. Qt already counts the widget as visible here, so refresh() does not turn back.
    refresh();
    if (!m_sized) {
        // Fitted once to what the lines said by then; the operator's widths
        // are kept afterwards.
        m_table->resizeColumnsToContents();
        m_sized = true;
    }
}

void LinesWindow::refresh()
{
    // The window may have been hidden after the timer was started. Returning here leaves the stale
    // marks in place and lets the timer rest until the next show.
    if (!isVisible())
        return;
    bool outage = false;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& line = m_rows[row];
        // An outage's length grows without a report: rounds of timeouts are long.
        const bool out = line.reported && line.latest.state != LineState::Answering;
        // A line that answers and has sent nothing new is passed over.
        if (line.stale || out)
            showRow(row);
        outage = outage || out;
    }
    // Keeps the redraws going as long as a line is out. Once all answer, the timer starts again
    // only with a report.
    if (outage && !m_refresh.isActive())
        m_refresh.start();
}

void LinesWindow::showRow(int row)
{
    Row& line = m_rows[row];
    // Cleared for a row that is drawn only because it is out as well, which does no harm: the next
    // report sets it again.
    line.stale = false;
    // Needs a name of its own, since the CellSource keeps a reference to it.
    const QDateTime now = m_clock.now();
    const CellSource source{line.port, line.latest, line.since, now};
    for (const ColumnDefinition& definition : kColumns) {
        if (definition.source != Source::Report)
            continue;
        const QString text = definition.cell(source);
        QTableWidgetItem* item = m_table->item(row, definition.column);
        // Setting a text makes the table announce a change and repaint, so cells that read the
        // same are left alone.
        if (item->text() != text)
            item->setText(text);
    }
}

} // namespace zel
