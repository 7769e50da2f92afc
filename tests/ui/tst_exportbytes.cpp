// The file the window writes is the one the text-by-text way writes from
// the same rows, byte for byte, under a Korean system locale.

#include "support/Answers.h"
#include "support/ConsoleFixture.h"

#include "core/export/LogFileExport.h"
#include "core/xls/Cp949Codec.h"
#include "ui/widgets/LogTableModel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

using namespace zel;
using namespace zel::test;

namespace {

QByteArray contentOf(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// What the generic way writes of the view as it is now.
QByteArray genericBytes(const LogTable& table, const QString& fileName)
{
    const Expected<QStringList> written = exportLogFile(
        fileName, LogTableSheetSource(table, LogTableSheetSource::Rows::ThroughTexts), nullptr);
    if (!written || written->size() != 1)
        return {};
    return contentOf(written->first());
}

} // namespace

class TestExportBytes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowWritesTheGenericBytes_data();
    void windowWritesTheGenericBytes();
};

void TestExportBytes::initTestCase()
{
    QCOMPARE(QLocale::system().name(), QStringLiteral("ko_KR"));
}

void TestExportBytes::windowWritesTheGenericBytes_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("rows");

    const QDateTime beforeMidnight(QDate(2026, 12, 16), QTime(23, 59, 0));
    const QDateTime beforeNoon(QDate(2026, 12, 16), QTime(11, 59, 0));
    // 3,001 rows 40 ms apart span 23:59:00 to 00:01:00, a row on 00:00:00 among them.
    QTest::newRow("manual, 23:59:00 to 00:01:00") << false << beforeMidnight << 40 << 3001;
    QTest::newRow("automatic, 23:59:00 to 00:01:00") << true << beforeMidnight << 40 << 3001;
    QTest::newRow("manual, one a second through midnight")
        << false << beforeMidnight.addSecs(-2000) << 1000 << 4001;
    QTest::newRow("manual, morning into afternoon") << false << beforeNoon << 40 << 3001;
}

void TestExportBytes::windowWritesTheGenericBytes()
{
    QFETCH(bool, automatic);
    QFETCH(QDateTime, first);
    QFETCH(int, stepMs);
    QFETCH(int, rows);

    ConsoleFixture console(first.addMSecs(qint64(rows) * stepMs));
    FurnacePage& page = console.page(1);
    page.autoSave->setChecked(false);
    for (int i = 0; i < rows; ++i) {
        // Readouts that change from row to row, as a pumping furnace's do.
        page.log->appendRow(i, wallTimeOf(first.addMSecs(qint64(i) * stepMs)),
                            {QStringLiteral("%1E+02").arg(7.6 - (i % 5) * 0.1, 0, 'f', 2), "10",
                             QString::number(754 + i % 3), "900", "850", "600", "300"});
    }
    const QString midnightText =
        QLocale::system().toString(QDate(2026, 12, 17), QLocale::ShortFormat);
    if (first.time() == QTime(23, 59, 0)) {
        // The row on the stroke of midnight shows the date alone.
        bool dateAlone = false;
        for (int r = 0; r < rows && !dateAlone; ++r)
            dateAlone = page.log->index(r, 1).data().toString() == midnightText;
        QVERIFY(dateAlone);
    }

    int highest = 0;
    QObject::connect(page.progress, &QProgressBar::valueChanged, page.progress,
                     [&highest](int value) { highest = qMax(highest, value); });
    QString written;
    QByteArray expected;
    if (automatic) {
        page.autoSaveThreshold->setText(QString::number(rows));
        page.autoSave->setChecked(true);
        console.tick(1, stepMs); // one row more, and the export is requested
        ++rows;
        expected = genericBytes(page.log->table(), console.workDir.filePath("generic.xls"));
        QTRY_COMPARE(page.log->rowCount(), 0);
        const QStringList files = QDir(console.workDir.filePath("AutoSave"))
                                      .entryList({"*.xls"}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 1);
        written = console.workDir.filePath("AutoSave/" + files.first());
    } else {
        expected = genericBytes(page.log->table(), console.workDir.filePath("generic.xls"));
        written = console.workDir.filePath("manual.xls");
        chooseName(console.module(), written);
        page.saveToExcel->click();
        QTRY_VERIFY(!console.form()->ExportThread[0]);
    }
    // Korean captions and day halves reach the file as code page 949 bytes.
    QVERIFY(expected.contains(toCp949(QStringLiteral("날 짜  /  시 간"))));
    const QByteArray actual = contentOf(written);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
    // The bar showed the whole range and is back at its start.
    QCOMPARE(highest, rows);
    QCOMPARE(page.progress->maximum(), rows);
    QCOMPARE(page.progress->value(), 0);
}

// The window formats its rows in the system locale, which Qt reads from the
// environment when it is first asked: a Korean one for this test.
int main(int argc, char** argv)
{
    qputenv("LC_ALL", "ko_KR.UTF-8");
    zel::ZelApplication app(argc, argv);
    TestExportBytes tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_exportbytes.moc"
