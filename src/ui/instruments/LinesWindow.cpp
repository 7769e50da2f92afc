#include "LinesWindow.h"

#include "core/time/Clock.h"
#include "ui/safety/ErrorBox.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

namespace zel {

namespace {

QString protocolText(InstrumentProtocol protocol)
{
    switch (protocol) {
    case InstrumentProtocol::Ascii:
        return QStringLiteral("ascii");
    case InstrumentProtocol::ModbusRtu:
        return QStringLiteral("modbus-rtu");
    }
    return {};
}

QString stateText(const LineReport& report, const QTime& since)
{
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
    text += QStringLiteral(" since ") + noticeTime(since);
    if (!report.reason.isEmpty())
        text += QStringLiteral(": ") + report.reason;
    return text;
}

QString errorText(const LineReport& report)
{
    if (report.lastError.isEmpty())
        return {};
    if (!report.lastErrorAt.isValid())
        return report.lastError;
    return QStringLiteral("%1 at %2").arg(report.lastError, noticeTime(report.lastErrorAt.time()));
}

QByteArray shown(const QByteArray& bytes)
{
    return bytes.left(LinesWindow::kShownBytes);
}

QString cut(const QByteArray& bytes)
{
    return bytes.size() > LinesWindow::kShownBytes ? QStringLiteral(" ...") : QString();
}

} // namespace

QString LinesWindow::hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(shown(bytes).toHex(' ').toUpper()) + cut(bytes);
}

QString LinesWindow::printableText(const QByteArray& bytes)
{
    QString text;
    text.reserve(qMin(bytes.size(), qsizetype(kShownBytes)));
    for (const char byte : shown(bytes))
        text += byte >= 0x20 && byte < 0x7f ? QChar::fromLatin1(byte) : u'.';
    return text + cut(bytes);
}

LinesWindow::LinesWindow(const QVector<PortConfig>& ports, const Clock& clock, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_clock(clock),
      m_table(new QTableWidget(int(ports.size()), ColumnCount, this)), m_rows(ports.size())
{
    setObjectName(QStringLiteral("LinesWindow"));
    setWindowTitle(QStringLiteral("ZEL - Furnace Controller - Lines"));
    m_table->setObjectName(QStringLiteral("LinesTable"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Line"), QStringLiteral("Device"), QStringLiteral("Protocol"),
         QStringLiteral("State"), QStringLiteral("Polls"), QStringLiteral("Requests"),
         QStringLiteral("Answers"), QStringLiteral("Missed"), QStringLiteral("Bytes thrown away"),
         QStringLiteral("Last error"), QStringLiteral("Last request (hex)"),
         QStringLiteral("Last request (text)"), QStringLiteral("Last reply (hex)"),
         QStringLiteral("Last reply (text)")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Counts line up by their digits, bytes by their columns.
    const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int row = 0; row < ports.size(); ++row) {
        const PortConfig& port = ports[row];
        m_rowOf.insert(port.name, row);
        const QStringList fixed = {port.name, port.device, protocolText(port.protocol),
                                   QStringLiteral("starting")};
        for (int column = 0; column < ColumnCount; ++column) {
            auto* item = new QTableWidgetItem(fixed.value(column));
            if (column >= PollsColumn && column <= DiscardedColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (column >= RequestHexColumn)
                item->setFont(fixedFont);
            m_table->setItem(row, column, item);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    resize(1000, 360);

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &LinesWindow::refresh);
}

void LinesWindow::reported(const LineReport& report)
{
    const auto found = m_rowOf.constFind(report.port);
    if (found == m_rowOf.cend())
        return;
    Row& row = m_rows[*found];
    if (!row.reported || row.latest.state != report.state)
        row.since = m_clock.now().time();
    row.latest = report;
    row.reported = true;
    row.stale = true;
    if (isVisible() && !m_refresh.isActive())
        m_refresh.start();
}

void LinesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].stale)
            showRow(row);
    }
}

void LinesWindow::showRow(int row)
{
    Row& line = m_rows[row];
    line.stale = false;
    const LineReport& report = line.latest;
    const LineCounts& counts = report.counts;
    const std::pair<int, QString> cells[] = {
        {StateColumn, stateText(report, line.since)},
        {PollsColumn, QString::number(counts.rounds)},
        {RequestsColumn, QString::number(counts.requests)},
        {AnswersColumn, QString::number(counts.answers)},
        {MissedColumn, QString::number(counts.missed)},
        {DiscardedColumn, QString::number(counts.discardedBytes)},
        {LastErrorColumn, errorText(report)},
        {RequestHexColumn, hexText(report.lastRequest)},
        {RequestTextColumn, printableText(report.lastRequest)},
        {ReplyHexColumn, hexText(report.lastReply)},
        {ReplyTextColumn, printableText(report.lastReply)},
    };
    for (const auto& [column, text] : cells) {
        QTableWidgetItem* item = m_table->item(row, column);
        if (item->text() != text)
            item->setText(text);
    }
}

} // namespace zel
