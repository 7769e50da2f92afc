#pragma once

#include "core/xls/SheetWriter.h"
#include "support/XlsRecords.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <array>

namespace zel::test {

// Rows made on demand, so that views of 100,000 rows cost no memory. The
// label says which source row it came from; TC1 carries the row index too.
class GeneratedSheet final : public SheetSource
{
public:
    explicit GeneratedSheet(int rows) : m_rows(rows) {}

    int rowCount() const override { return m_rows; }
    QString columnCaption(int column) const override
    {
        static const QStringList captions = {
            QStringLiteral("순번"),         QStringLiteral("날 짜  /  시 간"),
            QStringLiteral("진 공 도"),     QStringLiteral("터보스피드(rpm)"),
            QStringLiteral("가스량(sccm)"), QStringLiteral("TC1"),
            QStringLiteral("TC2"),          QStringLiteral("TC3"),
            QStringLiteral("TC4")};
        return captions.value(column);
    }
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
    {
        texts = {QStringLiteral("row %1").arg(row, 6, 10, QLatin1Char('0')),
                 QStringLiteral("7.60E+02"),
                 QStringLiteral("10"),
                 QStringLiteral("754"),
                 QString::number(row),
                 QStringLiteral("850"),
                 QStringLiteral("600"),
                 QStringLiteral("300")};
        if (row == m_badRow)
            texts[size_t(m_badColumn)] = m_badText;
    }

    // Puts a text in one cell of one row, e.g. one that is not a number.
    void replaceCell(int row, int column, const QString& text)
    {
        m_badRow = row;
        m_badColumn = column;
        m_badText = text;
    }

private:
    int m_rows;
    int m_badRow = -1;
    int m_badColumn = 0;
    QString m_badText;
};

// Remembers every position it was given, as a progress bar would show them.
class RecordingProgress final : public ProgressSink
{
public:
    void setMaximum(int maximum) override
    {
        this->maximum = maximum;
        ++calls;
    }
    int position() const override { return current; }
    void setPosition(int position) override
    {
        current = position;
        history.append(position);
        ++calls;
    }

    int maximum = -1;
    int current = 0;
    int calls = 0;
    QList<int> history;
};

// A device that fills up after `limit` bytes as a disk does: the write that
// reaches the limit is taken in part without an error, and only the next
// one fails and says why. Every attempted write is kept so a test can see
// what was tried after the failure.
class FailingDevice final : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit) : m_limit(limit) {}

    QByteArray accepted;
    QList<QByteArray> attempts;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        attempts.append(QByteArray(data, len));
        const qint64 room = qMax<qint64>(0, m_limit - accepted.size());
        if (room == 0) {
            setErrorString(QStringLiteral("No space left on test device"));
            return -1;
        }
        const qint64 taken = qMin(room, len);
        accepted.append(data, taken);
        return taken;
    }

private:
    qint64 m_limit;
};

} // namespace zel::test
