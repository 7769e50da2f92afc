// The sheet writer: the layout of a sheet, its bytes and size, the log
// table's fast path against the generic one, and failures of the device.

#include "SheetFakes.h"
#include "core/log/LogTable.h"
#include "core/sampling/NumberParsing.h"
#include "core/time/DateTimeText.h"
#include "core/xls/BiffWriter.h"
#include "core/xls/Cp949Codec.h"
#include "core/xls/SheetWriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace zel;
using namespace zel::test;

namespace {

// The whole sheet written to memory.
QByteArray sheetBytes(const SheetSource& source, ProgressSink* progress = nullptr,
                      Expected<void>* result = nullptr)
{
    // When the caller passes no result pointer a failure is dropped here, so such a caller can
    // notice it only through the bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const Expected<void> r = writeSheet(buffer, source, 0, source.rowCount(), progress);
    if (result)
        *result = r;
    return bytes;
}

// The closing record is a bare header: id 0x000A and length 0, both little-endian.
const QByteArray kEofBytes = QByteArray::fromHex("0a000000");

// A full sheet: three chunks of the writer, so that a refusal in the
// second one still leaves rows to skip.
constexpr int kFailureRows = kMaxSheetDataRows;

// What one run leaves behind, gathered so that two runs can be compared field by field after their
// devices are gone.
struct SheetRun
{
    QByteArray bytes; // all the device took
    // Filled only by a run against the limited device; refused writes are listed too, so this can
    // hold more than bytes.
    QList<QByteArray> attempts;
    // Stays empty when the write succeeded, which is how the tests tell a complete sheet.
    QString error;
    QList<int> progress;
};

// Writes rows first.. of the source to memory, or to a device that takes
// `limit` bytes when limit >= 0.
SheetRun runSheet(const SheetSource& source, int first, qint64 limit)
{
    SheetRun run;
    RecordingProgress progress;
    Expected<void> result;
    // The range runs to the end of the source: 200 rows from row 77 on give 123.
    const int count = source.rowCount() - first;
    // Only a negative limit selects memory. Zero is a real limit, a device that takes nothing.
    if (limit < 0) {
        QBuffer buffer(&run.bytes);
        buffer.open(QIODevice::WriteOnly);
        result = writeSheet(buffer, source, first, count, &progress);
    } else {
        FailingDevice device(limit);
        // Unbuffered, so no buffer in the device regroups the writes and the recorded attempts
        // keep the writer's own chunk boundaries.
        device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        result = writeSheet(device, source, first, count, &progress);
        // Copied out before the device is destroyed at the end of this block.
        run.bytes = device.accepted;
        run.attempts = device.attempts;
    }
    if (!result)
        run.error = result.error().message;
    run.progress = progress.history;
    return run;
}

} // namespace

// The record positions used throughout follow one layout: two opening records, eight titles, eight
// cells for each data row and one closing record. The cell in column c of the n-th written row,
// counted from 0, is therefore record 10 + 8 * n + c. A change to the layout has to be carried
// into all these sums.
class SheetWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void threeRowViewLayout();
    void titleAndFirstRowBytes();
    void fileSize_data();
    void fileSize();
    void logTableSource();
    void logTableRowsMatchTheGenericWay_data();
    void logTableRowsMatchTheGenericWay();

    void nonNumberCellEndsTheRows_data();
    void nonNumberCellEndsTheRows();
    void emptyCellIsABlankLabel_data();
    void emptyCellIsABlankLabel();
    void deviceFailure_data();
    void deviceFailure();
    void deviceNotOpen();
    void rangeBeyondOneSheet();
};

void SheetWriterTest::threeRowViewLayout()
{
    GeneratedSheet sheet(3);
    RecordingProgress progress;
    Expected<void> result;
    const QList<Record> records = readRecords(sheetBytes(sheet, &progress, &result));
    QVERIFY(result.ok());

    // BOF, code page, titles, rows, EOF.
    QCOMPARE(records.size(), 2 + 8 + 3 * 8 + 1);
    QCOMPARE(records.first().id, kBof);
    QCOMPARE(records[1].id, kCodePage);
    QCOMPARE(records[1].body, QByteArray::fromHex("B503")); // 949
    QCOMPARE(records.last().id, kEof);
    // Caption 0 belongs to the sequence number, which has no sheet column, so sheet column c shows
    // caption c + 1.
    for (int c = 0; c < 8; ++c) {
        const Record& title = records[2 + c];
        QCOMPARE(title.id, kLabel);
        QCOMPARE(title.row(), 0);
        QCOMPARE(title.column(), c);
        QCOMPARE(title.labelText(), toCp949(logColumnCaptions()[c + 1]));
    }
    for (int r = 1; r <= 3; ++r) {
        // Ten records come before the first data row, so sheet row 2 starts at record 18.
        const qsizetype at = 10 + (r - 1) * 8;
        QCOMPARE(records[at].id, kLabel);
        QCOMPARE(records[at].row(), r);
        QCOMPARE(records[at].column(), 0);
        // Sheet row r holds source row r-1: the newest row is the last one.
        QCOMPARE(records[at].labelText(),
                 QStringLiteral("row %1").arg(r - 1, 6, 10, QLatin1Char('0')).toLatin1());
        // The fourth value is the source row number, so a number cell taken from the wrong row is
        // noticed; the other six are the same in every row.
        const QList<double> expected = {760, 10, 754, double(r - 1), 850, 600, 300};
        for (int c = 1; c <= 7; ++c) {
            const Record& cell = records[at + c];
            QCOMPARE(cell.id, kNumber);
            QCOMPARE(cell.row(), r);
            QCOMPARE(cell.column(), c);
            QCOMPARE(cell.number(), expected[c - 1]);
        }
    }
    QCOMPARE(progress.maximum, 3);
    // Each finished row is reported by its count, and the closing 0 resets the indicator.
    QCOMPARE(progress.history, (QList<int>{1, 2, 3, 0}));
}

// Pins the raw bytes, because a test through readRecords alone would miss a mistake that the
// reader and the writer share.
void SheetWriterTest::titleAndFirstRowBytes()
{
    const QByteArray bytes = sheetBytes(GeneratedSheet(1));
    // Little-endian fields: a header with length 11, then row 0, column 4, two zero bytes, text
    // length 3 and the letters TC1. The number cell below has length 14 and row 1, column 1, and
    // ends in the eight bytes of the double 760.
    const QByteArray tc1 = QByteArray::fromHex("04 02 0B 00 00 00 04 00 00 00 03 00 54 43 31");
    const QByteArray vacuum =
        QByteArray::fromHex("03 02 0E 00 01 00 01 00 00 00 00 00 00 00 00 C0 87 40");
    // Every file opens with BOF and the code page 949 it is written in.
    QCOMPARE(bytes.left(18).toHex(' '),
             QByteArray("09 08 08 00 00 00 10 00 00 00 00 00 42 00 02 00 b5 03"));
    // The titles of date/time, vacuum, turbo, gas come before TC1.
    const qsizetype tc1At = 18 + 4 * 12 + toCp949(u"날 짜  /  시 간").size() +
                            toCp949(u"진 공 도").size() + toCp949(u"터보스피드(rpm)").size() +
                            toCp949(u"가스량(sccm)").size();
    QCOMPARE(bytes.indexOf(tc1), tc1At);
    // The opening records and all titles take 176 bytes. The row's label adds 12 + 10, which puts
    // the first number at byte 198.
    QCOMPARE(bytes.indexOf(vacuum), 176 + 12 + qsizetype(strlen("row 000000")));
    QVERIFY(bytes.endsWith(kEofBytes));
}

// The dates differ in encoded width. The Korean one has 22 characters but 24 bytes, since each
// Hangul syllable takes two bytes in code page 949, so a size counted in characters would fail.
void SheetWriterTest::fileSize_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("dateTime");

    QTest::newRow("empty view") << 0 << QString();
    QTest::newRow("one row, 19-byte date") << 1 << QStringLiteral("2024-03-05 07:08:09");
    QTest::newRow("100 rows, 19-byte date") << 100 << QStringLiteral("2024-03-05 07:08:09");
    QTest::newRow("2000 rows, Korean date")
        << 2000 << QStringLiteral("2024. 3. 5. 오전 7:08:09"); // spans several chunks
    QTest::newRow("one row, empty date") << 1 << QString();
}

void SheetWriterTest::fileSize()
{
    QFETCH(int, rows);
    QFETCH(QString, dateTime);

    DateTimeTextFormatter formatter(QLocale::c());
    LogTable table(&formatter);
    for (int i = 0; i < rows; ++i)
        table.append(i + 1, 45356.25, {"7.60E+02", "10", "754", "900", "850", "600", "300"});
    // The formatter's own text is replaced so the date width is known.
    class FixedDate final : public SheetSource
    {
    public:
        FixedDate(const LogTable& t, QString d) : inner(t), date(std::move(d)) {}
        int rowCount() const override { return inner.rowCount(); }
        QString columnCaption(int c) const override { return inner.columnCaption(c); }
        void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
        {
            // The inner source has to fill the cells first; in the other order its own date would
            // overwrite the fixed one.
            inner.rowTexts(row, texts);
            texts[0] = date;
        }
        LogTableSheetSource inner;
        QString date;
    } source(table, dateTime);

    const qsizetype d = toCp949(dateTime).size();
    const QByteArray bytes = sheetBytes(source);
    // 180 is 176 bytes of opening records and titles plus the 4 of the closing record. A row is a
    // label of 12 + d bytes and seven numbers of 18, so 12 + 126 = 138 plus the date. One row with
    // a 19-byte date gives 180 + 157 = 337.
    QCOMPARE(bytes.size(), 180 + rows * (138 + d));
}

void SheetWriterTest::logTableSource()
{
    DateTimeTextFormatter formatter(QLocale::c());
    LogTable table(&formatter);
    const QDateTime at(QDate(2024, 3, 5), QTime(7, 8, 9));
    // 17 occurs in no readout and not in the date, so finding it in the sheet would mean that the
    // sequence number leaked.
    table.append(17, toDateTimeValue(at), {"7.60E+02", "10", "754", "900", "850", "600", "300"});
    LogTableSheetSource source(table);

    QCOMPARE(source.rowCount(), 1);
    // The source still offers the caption of the sequence number; leaving that column out is the
    // writer's part.
    for (int c = 0; c < kLogColumnCount; ++c)
        QCOMPARE(source.columnCaption(c), logColumnCaptions()[c]);
    std::array<QString, kSheetCellCount> texts;
    source.rowTexts(0, texts);
    // Cell 0 is the date and cells 1 to 7 are the readouts, with no place for the sequence number.
    QCOMPARE(texts[0], formatter.format(at));
    QCOMPARE(texts[7], QStringLiteral("300"));

    // The sequence number 17 never reaches the file.
    const QList<Record> records = readRecords(sheetBytes(source));
    for (const Record& r : records) {
        if (r.id == kNumber)
            QVERIFY(r.number() != 17);
        if (r.id == kLabel)
            QVERIFY(!r.labelText().contains("17"));
    }
    QCOMPARE(records[10].labelText(), formatter.format(at).toLatin1());
}

// Each row describes a log table that is written twice, once directly and once through the cell
// texts. The cases gather around places where a shortcut for dates or numbers could differ from
// the plain way: day changes, locales, odd readouts and refused writes.
void SheetWriterTest::logTableRowsMatchTheGenericWay_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("oddRow"); // -1: none
    // Counts as the sheet does, with the date as column 0, so the readouts are 1 to 7. It has no
    // effect while oddRow is -1.
    QTest::addColumn<int>("oddColumn");
    QTest::addColumn<QString>("oddText");
    QTest::addColumn<qint64>("deviceLimit"); // -1: memory
    QTest::addColumn<bool>("complete");

    // Half-hour steps from 22:00 land exactly on midnight at row 4 and again at row 52, and on
    // noon at row 28, so 60 rows pass both changes of a twelve-hour clock.
    const QDateTime lateEvening(QDate(2024, 3, 5), QTime(22, 0, 0));
    // One-second steps reach midnight at row 10, and as 2024 is a leap year the new day is 29
    // February, not 1 March.
    const QDateTime beforeMidnight(QDate(2024, 2, 28), QTime(23, 59, 50));
    const QDateTime morning(QDate(2024, 3, 5), QTime(8, 0, 0));
    const int halfHour = 1'800'000;

    QTest::newRow("C, over midnight")
        << "C" << beforeMidnight << 1000 << 30 << 0 << -1 << 0 << QString() << qint64(-1) << true;
    QTest::newRow("C, half hours through a midnight row")
        << "C" << lateEvening << halfHour << 60 << 0 << -1 << 0 << QString() << qint64(-1) << true;
    // Five steps of 250 ms after 23:59:58.750 give midnight exactly, and the rows around it hold
    // fractions of a second that test how the time is rounded or cut.
    QTest::newRow("C, quarter seconds on midnight")
        << "C" << QDateTime(QDate(2024, 3, 5), QTime(23, 59, 58, 750)) << 250 << 16 << 0 << -1 << 0
        << QString() << qint64(-1) << true;
    QTest::newRow("C, 3000 rows over several chunks")
        << "C" << morning << 1000 << 3000 << 0 << -1 << 0 << QString() << qint64(-1) << true;
    QTest::newRow("C, from a later row")
        << "C" << morning << 1000 << 200 << 77 << -1 << 0 << QString() << qint64(-1) << true;
    // Time runs backwards, from 08:00:00 to 07:36:47 at row 199, so a shortcut that expects later
    // rows to have later times would show.
    QTest::newRow("C, clock set back")
        << "C" << morning << -7000 << 200 << 0 << -1 << 0 << QString() << qint64(-1) << true;
    QTest::newRow("ko_KR, over midnight") << "ko_KR" << beforeMidnight << 1000 << 30 << 0 << -1 << 0
                                          << QString() << qint64(-1) << true;
    QTest::newRow("ko_KR, half hours through noon and midnight")
        << "ko_KR" << lateEvening << halfHour << 60 << 0 << -1 << 0 << QString() << qint64(-1)
        << true;
    QTest::newRow("ko_KR, 3000 rows")
        << "ko_KR" << morning << 1000 << 3000 << 0 << -1 << 0 << QString() << qint64(-1) << true;
    QTest::newRow("en_US, half hours") << "en_US" << lateEvening << halfHour << 60 << 0 << -1 << 0
                                       << QString() << qint64(-1) << true;
    QTest::newRow("ja_JP, over midnight") << "ja_JP" << beforeMidnight << 1000 << 30 << 0 << -1 << 0
                                          << QString() << qint64(-1) << true;
    QTest::newRow("de_DE, half hours") << "de_DE" << lateEvening << halfHour << 60 << 0 << -1 << 0
                                       << QString() << qint64(-1) << true;
    // Pasting ASCII digits into the date would differ from the formatter's own text in such a
    // locale.
    QTest::newRow("ar_EG, digits of its own") << "ar_EG" << beforeMidnight << 1000 << 30 << 0 << -1
                                              << 0 << QString() << qint64(-1) << true;
    QTest::newRow("ar_EG, half hours through noon and midnight")
        << "ar_EG" << lateEvening << halfHour << 60 << 0 << -1 << 0 << QString() << qint64(-1)
        << true;
    QTest::newRow("fa_IR, digits of its own") << "fa_IR" << beforeMidnight << 1000 << 30 << 0 << -1
                                              << 0 << QString() << qint64(-1) << true;
    QTest::newRow("fa_IR, half hours") << "fa_IR" << lateEvening << halfHour << 60 << 0 << -1 << 0
                                       << QString() << qint64(-1) << true;
    QTest::newRow("CR in a readout is dropped")
        << "C" << morning << 1000 << 20 << 0 << 5 << 1 << QStringLiteral("7.60E+02\r") << qint64(-1)
        << true;
    // The odd row must still come out as eight cells, because a complete run is also checked for
    // its record count.
    QTest::newRow("LF in a readout shifts the cells")
        << "ko_KR" << morning << 1000 << 20 << 0 << 5 << 3 << QStringLiteral("75\n4") << qint64(-1)
        << true;
    // Both ways have to stop at the same cell with the same message and leave the same bytes
    // behind.
    QTest::newRow("not a number") << "C" << morning << 1000 << 20 << 0 << 6 << 4
                                  << QStringLiteral("abc") << qint64(-1) << false;
    QTest::newRow("Korean readout") << "ko_KR" << morning << 1000 << 20 << 0 << 6 << 7
                                    << QStringLiteral("오류") << qint64(-1) << false;
    // An empty text is no error: it becomes a blank label, so the sheet counts as complete.
    QTest::newRow("empty readout")
        << "C" << morning << 1000 << 20 << 0 << 0 << 2 << QString() << qint64(-1) << true;
    // 3000 rows need at least 3000 * 138 = 414,000 bytes, so the device refuses long before the
    // last row.
    QTest::newRow("device full in a later chunk")
        << "C" << morning << 1000 << 3000 << 0 << -1 << 0 << QString() << qint64(70000) << false;
    QTest::newRow("device full from the start")
        << "ko_KR" << morning << 1000 << 100 << 0 << -1 << 0 << QString() << qint64(0) << false;
}

void SheetWriterTest::logTableRowsMatchTheGenericWay()
{
    QFETCH(QString, localeName);
    QFETCH(QDateTime, start);
    QFETCH(int, stepMs);
    QFETCH(int, rows);
    QFETCH(int, firstRow);
    QFETCH(int, oddRow);
    QFETCH(int, oddColumn);
    QFETCH(QString, oddText);
    QFETCH(qint64, deviceLimit);
    QFETCH(bool, complete);

    // Declared before the table, which receives its address, so it is destroyed after it.
    const DateTimeTextFormatter formatter{QLocale(localeName)};
    LogTable table(&formatter);
    for (int i = 0; i < rows; ++i) {
        // Readouts that change from row to row, as a pumping furnace's do.
        std::array<QString, kSubTextCount - 1> texts = {
            QStringLiteral("%1E+02").arg(7.6 - (i % 5) * 0.1, 0, 'f', 2),
            "10",
            QString::number(754 + i % 3),
            "900",
            "850",
            "600",
            "300"};
        // The array holds only the readouts, so sheet column 1 is element 0. Column 0, the date,
        // cannot be replaced this way.
        if (i == oddRow)
            texts[size_t(oddColumn - 1)] = oddText;
        // The product is formed in 64 bits: in int, half-hour steps would overflow from row 1194
        // on.
        table.append(i + 1, toDateTimeValue(start.addMSecs(qint64(i) * stepMs)), texts);
    }

    // The run through the cell texts is the reference. Both runs read the same table, range and
    // limit, so a difference can come only from the way the rows are written.
    const SheetRun generic = runSheet(
        LogTableSheetSource(table, LogTableSheetSource::Rows::ThroughTexts), firstRow, deviceLimit);
    const SheetRun direct = runSheet(LogTableSheetSource(table), firstRow, deviceLimit);
    QCOMPARE(direct.error, generic.error);
    QCOMPARE(direct.progress, generic.progress);
    // Equal attempts mean equal chunk boundaries too, not just equal contents. For runs to memory
    // both lists are empty.
    QCOMPARE(direct.attempts, generic.attempts);
    // Checked before the contents because a failed QVERIFY reports only the condition, not where
    // or how the bytes differ.
    QCOMPARE(direct.bytes.size(), generic.bytes.size());
    QVERIFY(direct.bytes == generic.bytes);
    // Agreement alone would also pass if both ways failed wrongly, so the expected outcome is
    // checked on its own.
    QCOMPARE(generic.error.isEmpty(), complete);
    // Only the written range counts: 200 rows from row 77 on give 2 + 8 + 123 * 8 + 1 = 995
    // records.
    if (complete)
        QCOMPARE(readRecords(direct.bytes).size(), 2 + 8 + (rows - firstRow) * 8 + 1);
}

void SheetWriterTest::nonNumberCellEndsTheRows_data()
{
    QTest::addColumn<int>("badRow");
    QTest::addColumn<int>("badColumn");
    QTest::addColumn<QString>("badText");

    QTest::newRow("vacuum of the first row") << 0 << 1 << QStringLiteral("abc");
    QTest::newRow("TC4 of the third row") << 2 << 7 << QStringLiteral("abc");
    // The decimal separator is a point, so a comma makes the text no number even though the digits
    // are fine.
    QTest::newRow("comma as decimal separator") << 1 << 1 << QStringLiteral("7,60E+02");
    QTest::newRow("Korean text") << 1 << 2 << QStringLiteral("오류");
}

void SheetWriterTest::nonNumberCellEndsTheRows()
{
    QFETCH(int, badRow);
    QFETCH(int, badColumn);
    QFETCH(QString, badText);

    GeneratedSheet sheet(5);
    // The row is the source's, counted from 0, and the column counts the date as 0.
    sheet.replaceCell(badRow, badColumn, badText);
    RecordingProgress progress;
    Expected<void> result;
    const QList<Record> records = readRecords(sheetBytes(sheet, &progress, &result));

    QVERIFY(!result.ok());
    QCOMPARE(result.error().message, notAFloatMessage(badText));
    // Full rows before it, then its label and the numbers before the bad cell, then EOF.
    QCOMPARE(records.size(), 2 + 8 + badRow * 8 + badColumn + 1);
    const Record& label = records[10 + badRow * 8];
    QCOMPARE(label.id, kLabel);
    QCOMPARE(label.row(), badRow + 1);
    // The record before the closing one is the last good cell, which is the row's label when the
    // very first number is bad.
    QCOMPARE(records[records.size() - 2].id, badColumn == 1 ? kLabel : kNumber);
    QCOMPARE(records.last().id, kEof);
    QCOMPARE(progress.maximum, 5);
    // The broken row is not reported as finished. With badRow 2 the history is 1, 2 and the
    // closing 0.
    QList<int> expectedHistory;
    for (int i = 1; i <= badRow; ++i)
        expectedHistory.append(i);
    expectedHistory.append(0);
    QCOMPARE(progress.history, expectedHistory);
}

void SheetWriterTest::emptyCellIsABlankLabel_data()
{
    QTest::addColumn<int>("column");
    // The whole record as bytes: length 8, sheet row 2, the column, two zero bytes and a text
    // length of 0. Source row 1 sits on sheet row 2 because the titles take row 0.
    QTest::addColumn<QByteArray>("cell");

    // A readout without a reading logs an empty text: a LABEL of no text.
    QTest::newRow("vacuum") << 1 << QByteArray::fromHex("04 02 08 00 02 00 01 00 00 00 00 00");
    QTest::newRow("gas") << 3 << QByteArray::fromHex("04 02 08 00 02 00 03 00 00 00 00 00");
    QTest::newRow("TC4") << 7 << QByteArray::fromHex("04 02 08 00 02 00 07 00 00 00 00 00");
}

void SheetWriterTest::emptyCellIsABlankLabel()
{
    QFETCH(int, column);
    QFETCH(QByteArray, cell);

    GeneratedSheet sheet(3);
    sheet.replaceCell(1, column, QString());
    RecordingProgress progress;
    Expected<void> result;
    const QByteArray bytes = sheetBytes(sheet, &progress, &result);
    QVERIFY(result.ok());
    const QList<Record> records = readRecords(bytes);
    QCOMPARE(records.size(), 2 + 8 + 3 * 8 + 1);
    // Skips the ten leading records and the eight cells of the first data row.
    const Record& blank = records[10 + 8 + column];
    QCOMPARE(blank.id, kLabel);
    QCOMPARE(blank.row(), 2);
    QCOMPARE(blank.column(), column);
    QCOMPARE(blank.labelText(), QByteArray());
    // Looks for the raw record as well, so the length field and the fixed fields are checked
    // without relying on the reader.
    QVERIFY(bytes.contains(cell));
    // The other cells of that row stay numbers.
    for (int c = 1; c <= 7; ++c)
        QCOMPARE(records[10 + 8 + c].id, c == column ? kLabel : kNumber);
    // A blank cell is 6 bytes shorter than a number.
    QCOMPARE(bytes.size(), 180 + 3 * (138 + 10) - 6);
    // Unlike a text that is no number, a blank neither ends the rows nor holds back the progress.
    QCOMPARE(progress.history, (QList<int>{1, 2, 3, 0}));
}

void SheetWriterTest::deviceFailure_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("rowsCutShort");

    // The size of the whole sheet when nothing is refused, with the ten bytes of each generated
    // row label.
    const qint64 size = 180 + kFailureRows * (138 + 10);
    const qint64 chunk = BiffWriter::kDefaultChunkBytes;
    QTest::newRow("refused from the start") << qint64(0) << true;
    QTest::newRow("refused within the first chunk") << qint64(100) << true;
    // The limit lies 6000 bytes beyond one chunk size, so the device takes data before it refuses.
    QTest::newRow("refused in a later chunk") << chunk + 6000 << true;
    // Everything but the four bytes of the closing record fits. The rows are all reported by then,
    // and only the end of the sheet fails.
    QTest::newRow("refused at the closing record") << size - 4 << false;
}

// A refused write ends the rows at the next chunk, not at the sheet's end.
void SheetWriterTest::deviceFailure()
{
    QFETCH(qint64, limit);
    QFETCH(bool, rowsCutShort);

    GeneratedSheet sheet(kFailureRows);
    FailingDevice device(limit);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    RecordingProgress progress;
    const Expected<void> result = writeSheet(device, sheet, 0, kFailureRows, &progress);

    QVERIFY(!result.ok());
    QCOMPARE(result.error().message, QStringLiteral("No space left on test device"));
    QCOMPARE(progress.maximum, kFailureRows);
    QCOMPARE(progress.current, 0);
    QCOMPARE(progress.history.last(), 0);
    // The history ends with the reset to 0, so the largest entry, not the last, tells how far the
    // rows got.
    const int furthest = *std::max_element(progress.history.begin(), progress.history.end());
    // Compares two bools: the last row must be reported exactly when the refusal comes at the
    // closing record.
    QCOMPARE(furthest < kFailureRows, rowsCutShort);
    // Only an upper bound, which leaves open how much of a refused chunk the device took.
    QVERIFY(device.accepted.size() <= limit);
    QVERIFY(!device.attempts.isEmpty());
    QVERIFY(device.attempts.last().endsWith(kEofBytes)); // the sheet end was still tried
    QVERIFY(device.isOpen()); // kept or discarded by the caller, never taken as whole
}

// The buffer is left closed on purpose. The writer has to give up before it touches the progress,
// so not even a reset to 0 is expected.
void SheetWriterTest::deviceNotOpen()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    RecordingProgress progress;
    const Expected<void> result = writeSheet(buffer, GeneratedSheet(2), 0, 2, &progress);
    QVERIFY(!result.ok());
    QVERIFY(bytes.isEmpty());
    QCOMPARE(progress.calls, 0);
}

void SheetWriterTest::rangeBeyondOneSheet()
{
    // 65,536 data rows would put the last one on row 0 again.
    GeneratedSheet sheet(kMaxSheetDataRows + 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(!writeSheet(buffer, sheet, 0, kMaxSheetDataRows + 1, nullptr).ok());
    // The count alone would fit, but rows 2 to kMaxSheetDataRows + 1 reach one past the last
    // source row.
    QVERIFY(!writeSheet(buffer, sheet, 2, kMaxSheetDataRows, nullptr).ok()); // past the source
    // A refused range leaves not even the opening records. The call below relies on that, since it
    // writes to the same buffer and its bytes are read as one sheet.
    QVERIFY(bytes.isEmpty());
    // The largest range that passes both limits: a full sheet that ends on the source's last row.
    QVERIFY(writeSheet(buffer, sheet, 1, kMaxSheetDataRows, nullptr).ok());
    const QList<Record> records = readRecords(bytes);
    // The record before the closing one is the last cell of the last row. Sheet rows count from
    // the start of the range, so a full range ends on kMaxSheetDataRows wherever it begins.
    QCOMPARE(records[records.size() - 2].row(), kMaxSheetDataRows);
}

QTEST_GUILESS_MAIN(SheetWriterTest)
#include "tst_sheetwriter.moc"
