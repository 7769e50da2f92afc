// The record writer: each record's bytes, gathering in chunks, whole rows
// against cell by cell, and the split of a row's text into cells.

#include "SheetFakes.h"
#include "core/BiffWriter.h"

#include <QBuffer>
#include <QTest>

#include <limits>

using namespace zel;
using namespace zel::test;

namespace {

// Picks which write call of BiffWriter a table row exercises, so one test function can cover the
// different records.
enum class Kind
{
    Bof,
    CodePage,
    Eof,
    Label,
    Number
};

} // namespace

// Besides the exact bytes of single records, these tests compare two ways of writing the same
// thing: large against small chunks, and whole rows against single cells.
class BiffWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void recordBytes_data();
    void recordBytes();
    void recordsStraddlingChunksKeepTheirBytes();
    void labelTooLongForItsLengthField();
    void rowCellsMatchCellByCell_data();
    void rowCellsMatchCellByCell();

    void splitLines_data();
    void splitLines();
};

void BiffWriterTest::recordBytes_data()
{
    QTest::addColumn<Kind>("kind");
    // Doubles as the build number in the BOF rows and as the code page in the CODEPAGE rows, since
    // those records have no column.
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expectedHex");

    QTest::newRow("BOF build 0") << Kind::Bof << 0 << 0 << QByteArray() << 0.0
                                 << QByteArray("0908 0800 0000 1000 0000 0000");
    // Numbers are written low byte first, so 0x1234 appears as 34 12.
    QTest::newRow("BOF build 0x1234") << Kind::Bof << 0x1234 << 0 << QByteArray() << 0.0
                                      << QByteArray("0908 0800 0000 1000 3412 0000");
    // 949 is 0x03B5, stored as B5 03 after the record type and a body length of 2.
    QTest::newRow("CODEPAGE 949") << Kind::CodePage << 949 << 0 << QByteArray() << 0.0
                                  << QByteArray("42 00 02 00 B5 03");
    QTest::newRow("CODEPAGE 1252")
        << Kind::CodePage << 1252 << 0 << QByteArray() << 0.0 << QByteArray("42 00 02 00 E4 04");
    QTest::newRow("EOF") << Kind::Eof << 0 << 0 << QByteArray() << 0.0 << QByteArray("0a000000");
    // The body length 0B is 11: two bytes each for row, column, a zero field and the text length,
    // then the three letters. Row comes before column here, the reverse of the order in the call.
    QTest::newRow("LABEL TC1 title cell")
        << Kind::Label << 4 << 0 << QByteArray("TC1") << 0.0
        << QByteArray("04 02 0B 00 00 00 04 00 00 00 03 00 54 43 31");
    QTest::newRow("LABEL empty text") << Kind::Label << 7 << 2 << QByteArray() << 0.0
                                      << QByteArray("04020800 0200 0700 0000 0000");
    // Column 0x0102 gives 02 01 and row 0xFFFF gives FF FF, so a writer that dropped a high byte
    // or swapped the two would be caught.
    QTest::newRow("LABEL row and column high bytes")
        << Kind::Label << 0x0102 << 0xFFFF << QByteArray("x") << 0.0
        << QByteArray("04020900 ffff 0201 0000 0100 78");
    // The body is 14 bytes: row, column and a zero field take six, and the double takes eight, low
    // byte first.
    QTest::newRow("NUMBER 7.60E+02 first data row")
        << Kind::Number << 1 << 1 << QByteArray() << 760.0
        << QByteArray("03 02 0E 00 01 00 01 00 00 00 00 00 00 00 00 C0 87 40");
    QTest::newRow("NUMBER negative fraction last row")
        << Kind::Number << 7 << 65535 << QByteArray() << -0.5
        << QByteArray("03020e00 ffff 0700 0000 000000000000e0bf");
}

void BiffWriterTest::recordBytes()
{
    QFETCH(Kind, kind);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    QFETCH(QByteArray, expectedHex);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    BiffWriter writer(buffer);
    Expected<void> result;
    switch (kind) {
    case Kind::Bof:
        result = writer.WriteBofRecord(quint16(column));
        break;
    case Kind::CodePage:
        result = writer.WriteCodePageRecord(quint16(column));
        break;
    case Kind::Eof:
        result = writer.WriteEofRecord();
        break;
    case Kind::Label:
        result = writer.WriteLabelCell(quint16(column), quint16(row), text);
        break;
    case Kind::Number:
        result = writer.WriteNumberCell(quint16(column), quint16(row), value);
        break;
    }
    QVERIFY(result.ok());
    QVERIFY(bytes.isEmpty()); // still gathered in memory
    // The records reach the device only with this call, so the comparison has to come after it.
    QVERIFY(writer.flush().ok());
    // The spaces in the table are for reading only and are taken out first. Comparing hex text on
    // both sides makes a mismatch readable in the test output.
    QCOMPARE(bytes.toHex(), QByteArray::fromHex(expectedHex.replace(' ', "")).toHex());
}

void BiffWriterTest::recordsStraddlingChunksKeepTheirBytes()
{
    // Writes the same records whatever the chunk size, so a difference between two results can
    // only come from the chunking.
    auto writeAll = [](qsizetype chunk) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        BiffWriter writer(buffer, chunk);
        writer.WriteBofRecord(0);
        for (quint16 r = 0; r < 50; ++r) {
            // Label lengths run from 0 to 6, so record sizes vary and the chunk ends fall at
            // different places within them.
            writer.WriteLabelCell(0, r, QByteArray(r % 7, 'a' + r % 26));
            writer.WriteNumberCell(1, r, r * 1.25);
        }
        writer.WriteLabelCell(2, 50, QByteArray(100, 'z')); // larger than the small chunk
        writer.WriteEofRecord();
        writer.flush();
        return bytes;
    };
    const QByteArray reference = writeAll(BiffWriter::kDefaultChunkBytes);
    // The smallest cell record takes 12 bytes, so no two cells fit into a chunk of 19.
    QCOMPARE(writeAll(19), reference);
    QCOMPARE(writeAll(64), reference);
    // One BOF, 50 rows of two cells, the long label and one EOF.
    QCOMPARE(readRecords(reference).size(), 1 + 100 + 1 + 1);
}

void BiffWriterTest::labelTooLongForItsLengthField()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    BiffWriter writer(buffer);
    // The longest label that fits: 8 bytes of fixed fields and 65527 of text make 65535, the
    // largest value a two-byte length can hold.
    QVERIFY(writer.WriteLabelCell(0, 1, QByteArray(0xFFFF - 8, 'a')).ok());
    // One byte more would need a length of 65536, so the call has to fail and its message has to
    // name the 65528 bytes.
    const Expected<void> tooLong = writer.WriteLabelCell(0, 2, QByteArray(0xFFFF - 7, 'a'));
    QVERIFY(!tooLong.ok());
    QVERIFY(tooLong.error().message.contains(QStringLiteral("65528")));
    writer.flush();
    // The accepted record alone: 4 bytes of header, 8 of fixed fields and the 65527 of text.
    QCOMPARE(bytes.size(), 12 + 0xFFFF - 8); // the refused one left no bytes
}

void BiffWriterTest::rowCellsMatchCellByCell_data()
{
    QTest::addColumn<qsizetype>("chunk");
    QTest::addColumn<int>("labelBytes");
    QTest::addColumn<qint64>("deviceLimit"); // -1: memory

    QTest::newRow("default chunk") << BiffWriter::kDefaultChunkBytes << 23 << qint64(-1);
    QTest::newRow("chunk smaller than a record") << qsizetype(19) << 23 << qint64(-1);
    QTest::newRow("chunk ends within rows") << qsizetype(200) << 23 << qint64(-1);
    QTest::newRow("empty label") << qsizetype(200) << 0 << qint64(-1);
    QTest::newRow("longest label") << BiffWriter::kDefaultChunkBytes << 0xFFFF - 8 << qint64(-1);
    QTest::newRow("label too long") << BiffWriter::kDefaultChunkBytes << 0xFFFF - 7 << qint64(-1);
    // A row takes 35 bytes for the label and 7 times 18 for the numbers, 161 in all. After the 12
    // bytes of BOF, byte 300 lies in the middle of the second row.
    QTest::newRow("device refuses within a row") << qsizetype(200) << 23 << qint64(300);
}

void BiffWriterTest::rowCellsMatchCellByCell()
{
    QFETCH(qsizetype, chunk);
    QFETCH(int, labelBytes);
    QFETCH(qint64, deviceLimit);

    // The label fills column 0, so these go into columns 1 to 7.
    const std::array<double, kSheetCellCount - 1> numbers = {760, 10, 754, 900, -0.5, 600, 300};
    // What one way of writing left behind: the writes the device saw and one error text per row,
    // empty when the row succeeded.
    struct Written
    {
        QList<QByteArray> attempts;
        QStringList errors;
    };
    auto writeRows = [&](bool wholeRows) {
        FailingDevice device(deviceLimit < 0 ? std::numeric_limits<qint64>::max() : deviceLimit);
        // Unbuffered keeps QIODevice from adding a buffer of its own, so the attempts show the
        // writes as the writer made them.
        device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        Written written;
        BiffWriter writer(device, chunk);
        writer.WriteBofRecord(0);
        for (quint16 row = 1; row <= 12; ++row) {
            const QByteArray label(labelBytes, char('a' + row));
            Expected<void> result;
            if (wholeRows) {
                result = writer.WriteRowCells(row, label, numbers);
            } else {
                result = writer.WriteLabelCell(0, row, label);
                // Stops at the first cell that fails, as a whole row must. After a label that is
                // too long, no number of that row may be written either.
                for (size_t c = 0; result.ok() && c < numbers.size(); ++c)
                    result = writer.WriteNumberCell(quint16(c + 1), row, numbers[c]);
            }
            written.errors.append(result.ok() ? QString() : result.error().message);
        }
        writer.WriteEofRecord();
        writer.flush();
        // Copied out before the lambda returns, because the device ends with it.
        written.attempts = device.attempts;
        return written;
    };
    const Written byCells = writeRows(false);
    const Written byRows = writeRows(true);
    QCOMPARE(byRows.errors, byCells.errors);
    // Compares write by write and not just the joined bytes, so both ways must also split their
    // output at the same places.
    QCOMPARE(byRows.attempts, byCells.attempts);
}

void BiffWriterTest::splitLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("eight pieces with CR LF")
        << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n")
        << QList<QByteArray>{"a", "b", "c", "d", "e", "f", "g", "h"};
    // A piece counts only once an LF closes it, so the "c" at the end is lost and its slot stays
    // empty.
    QTest::newRow("no LF at the end drops the last piece")
        << QByteArray("a\nb\nc") << QList<QByteArray>{"a", "b", "", "", "", "", "", ""};
    QTest::newRow("no LF at all") << QByteArray("abc") << QList<QByteArray>(8);
    QTest::newRow("empty text") << QByteArray() << QList<QByteArray>(8);
    // The first LF closes "ab" with its three CRs removed, the second closes a piece made of CRs
    // alone, which is empty, and the third closes "c".
    QTest::newRow("CRs anywhere are dropped")
        << QByteArray("\ra\rb\r\n\r\r\nc\n")
        << QList<QByteArray>{"ab", "", "c", "", "", "", "", ""};
    QTest::newRow("empty pieces keep their slot")
        << QByteArray("\n\nx\n") << QList<QByteArray>{"", "", "x", "", "", "", "", ""};
    // There are eight slots, so the ninth and tenth pieces are dropped and do not run past the
    // array.
    QTest::newRow("more than eight pieces")
        << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n")
        << QList<QByteArray>{"1", "2", "3", "4", "5", "6", "7", "8"};
    // Pieces go to slots purely by position. The LF within the first text takes up a slot, so the
    // 7 lands in the third cell instead of the second.
    QTest::newRow("LF inside a sub-text shifts the cells")
        << QByteArray("a\nb\r\n7\r\n") << QList<QByteArray>{"a", "b", "7", "", "", "", "", ""};
    QTest::newRow("multi-byte text kept whole")
        << QByteArray("\xb3\xaf\n") << QList<QByteArray>{"\xb3\xaf", "", "", "", "", "", "", ""};
}

void BiffWriterTest::splitLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, expected);

    // Cells left over from a previous row must not show through.
    std::array<QByteArray, kSheetCellCount> cells;
    cells.fill(QByteArray("stale"));
    SplitLines(text, cells);
    QCOMPARE(QList<QByteArray>(cells.begin(), cells.end()), expected);
}

QTEST_GUILESS_MAIN(BiffWriterTest)
#include "tst_biffwriter.moc"
