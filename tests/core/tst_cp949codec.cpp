/*
 * Pins down the bytes that Korean log text becomes in code page 949, partly against literal bytes
 * and partly against iconv as an independent reference. Each `_data` function fills the rows that
 * the test of the same name fetches. Texts compared with iconv must be fully convertible; missing
 * characters, stray surrogates and foreign digits have their expected bytes written out. The other
 * tests follow a log row's date text from table to bytes, append to a filled buffer, decode, and
 * convert from several threads at once.
 */
#include "core/log/LogTable.h"
#include "core/xls/Cp949Codec.h"

#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <iconv.h>
#include <thread>
#include <vector>

using namespace zel;

namespace {

// What iconv itself makes of a text, without the ASCII shortcut.
QByteArray iconvCp949(const QString& text)
{
    // QString::utf16() yields units in host byte order, so this encoding name fits little-endian
    // machines only.
    iconv_t cd = iconv_open("CP949", "UTF-16LE");
    if (cd == iconv_t(-1))
        return "iconv_open failed";
    QByteArray in(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // One UTF-16 unit becomes at most two bytes in CP949, so a text of 8 units needs no more than
    // 16 and gets 20.
    QByteArray out(text.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv stops with an error at a character CP949 lacks, so the rows of sameAsIconv_data() must
    // hold convertible text only.
    if (rc == size_t(-1))
        return "iconv failed";
    // iconv has moved dst past the last byte written, so the distance from the start is the real
    // length without padding.
    out.truncate(dst - out.data());
    return out;
}

} // namespace

class Cp949CodecTest : public QObject
{
    Q_OBJECT

private slots:
    void captionBytes();
    void captionsTotal();
    void sameAsIconv_data();
    void sameAsIconv();
    void unconvertible_data();
    void unconvertible();
    void localeDigitsWrittenAsAscii_data();
    void localeDigitsWrittenAsAscii();
    void appendKeepsWhatWasThere();
    void roundTrip();
    void separateThreads();
};

void Cp949CodecTest::captionBytes()
{
    const QByteArray bytes = toCp949(u"날 짜  /  시 간");
    // Four Korean syllables take two bytes each, six blanks and one slash one byte each: 8 + 7 =
    // 15.
    QCOMPARE(bytes.size(), 15);
    QCOMPARE(bytes.left(2), QByteArray("\xb3\xaf")); // 날
}

void Cp949CodecTest::captionsTotal()
{
    qsizetype total = 0;
    for (int c = 1; c < kLogColumnCount; ++c)
        total += toCp949(logColumnCaptions()[c]).size();
    QCOMPARE(total, 62);
}

void Cp949CodecTest::sameAsIconv_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII number") << QStringLiteral("7.60E+02");
    QTest::newRow("ASCII with CR LF and DEL") << QStringLiteral("a\r\nb\x7f");
    QTest::newRow("Korean caption") << QStringLiteral("터보스피드(rpm)");
    QTest::newRow("Korean date text") << QStringLiteral("2024. 3. 5. 오전 7:08:09");
    QTest::newRow("ASCII runs between Korean") << QStringLiteral("a가b나c");
    QTest::newRow("Hanja and symbols") << QStringLiteral("溫度 ℃ ±");
}

void Cp949CodecTest::sameAsIconv()
{
    QFETCH(QString, text);
    QCOMPARE(toCp949(text), iconvCp949(text));
}

void Cp949CodecTest::unconvertible_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("emoji, one '?' for the pair") << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("Thai") << QStringLiteral("xก") << QByteArray("x?");
    // The code page does hold the euro sign, as a2 e6, so this row expects no '?'.
    QTest::newRow("between Korean")
        << QStringLiteral("가€가") << QByteArray("\xb0\xa1\xa2\xe6\xb0\xa1");
    // Each of the four letters gets its own '?'; a run is not collapsed into one.
    QTest::newRow("Arabic run") << QStringLiteral("سلام1") << QByteArray("????1");
    QTest::newRow("lone high surrogate at the end")
        << QStringLiteral("a") + QChar(0xD800) << QByteArray("a?");
    // The stray half must not swallow the letter after it, which still becomes b0 a1.
    QTest::newRow("lone low surrogate")
        << QString(QChar(0xDC00)) + QStringLiteral("가") << QByteArray("?\xb0\xa1");
    QTest::newRow("Arabic-Indic digits as ASCII digits")
        << QStringLiteral("٢٠٢٦-١٢") << QByteArray("2026-12");
    QTest::newRow("Persian digits as ASCII digits") << QStringLiteral("۱۴۰۵") << QByteArray("1405");
    QTest::newRow("digit outside the basic plane") << QStringLiteral("x𝟙") << QByteArray("x1");
    QTest::newRow("right-to-left mark left out")
        << QStringLiteral("١٦\u200F/١٢") << QByteArray("16/12");
    QTest::newRow("digits among letters the code page lacks")
        << QStringLiteral("ص٩") << QByteArray("?9");
    // These digits have two-byte codes of their own and so are not folded to ASCII as the Arabic
    // ones are.
    QTest::newRow("full-width digits are the code page's own")
        << QStringLiteral("１２") << QByteArray("\xa3\xb1\xa3\xb2");
}

void Cp949CodecTest::localeDigitsWrittenAsAscii_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("onScreen");
    QTest::addColumn<QByteArray>("inFile");
    // 16 December 2026, 21:05:07 UTC; the ar_EG date carries right-to-left
    // marks, its time the evening marker "م", which the code page lacks.
    QTest::newRow("ar_EG") << "ar_EG"
                           << QStringLiteral(
                                  "\u0661\u0666\u200F/\u0661\u0662\u200F/\u0662\u0660\u0662\u0666 "
                                  "\u0669:\u0660\u0665:\u0660\u0667 \u0645 UTC")
                           << QByteArray("16/12/2026 9:05:07 ? UTC");
    QTest::newRow("fa_IR") << "fa_IR"
                           << QStringLiteral("\u06F2\u06F0\u06F2\u06F6/\u06F1\u06F2/\u06F1\u06F6 "
                                             "\u06F2\u06F1:\u06F0\u06F5:\u06F0\u06F7 (UTC)")
                           << QByteArray("2026/12/16 21:05:07 (UTC)");
}

// A row's date/time text in a locale with digits of its own: the list shows
// the locale's digits, the file the same text with ASCII digits.
void Cp949CodecTest::localeDigitsWrittenAsAscii()
{
    QFETCH(QString, localeName);
    QFETCH(QString, onScreen);
    QFETCH(QByteArray, inFile);
    // Braces are needed: with parentheses this line would declare a function taking a QLocale.
    const DateTimeTextFormatter formatter{QLocale(localeName)};
    // The table is given the formatter's address, so the formatter is declared first and destroyed
    // last.
    LogTable table(&formatter);
    const QDateTime at(QDate(2026, 12, 16), QTime(21, 5, 7), QTimeZone::utc());
    table.append(0, WallTime(toDateTimeValue(at), 0), {});
    const QString text = table.subText(0, 0);
    // Checking the screen text first shows whether a failure lies in the formatting or in the
    // encoding.
    QCOMPARE(text, onScreen);
    QCOMPARE(toCp949(text), inFile);
}

void Cp949CodecTest::unconvertible()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(toCp949(text), expected);
}

void Cp949CodecTest::appendKeepsWhatWasThere()
{
    QByteArray out("head|");
    appendCp949(u"가x", out);
    QCOMPARE(out, QByteArray("head|\xb0\xa1x"));
}

void Cp949CodecTest::roundTrip()
{
    const QString text = QStringLiteral("가스량(sccm) 7.60E+02");
    QCOMPARE(fromCp949(toCp949(text)), text);
    // 0xff starts no CP949 character, so it decodes to the replacement character while the 'a'
    // before it survives.
    QCOMPARE(fromCp949(QByteArray("a\xff")), QStringLiteral("a\uFFFD"));
}

void Cp949CodecTest::separateThreads()
{
    // Each thread has its own descriptor; a shared one would garble under load.
    const QString text = QStringLiteral("날 짜  /  시 간 진 공 도");
    const QByteArray expected = toCp949(text);
    // The threads only count mismatches; the comparison that can fail the test runs on the main
    // thread after every join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                if (toCp949(text) != expected)
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(Cp949CodecTest)
#include "tst_cp949codec.moc"
