// Automatic export over many ticks: what the threshold field's text means,
// and that the files hold every row the view showed, each once and in
// order, through CLEAR and a stopped interval.
#include "support/ConsoleFixture.h"
#include "support/ExportedRows.h"

#include "ui/safety/ErrorBox.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

using namespace zel;
using namespace zel::test;

namespace {

// The operator's way in: the furnace's data view shown, a click into the
// threshold field, the old text selected and the new one typed.
bool typeThreshold(ConsoleFixture& console, int furnace, const QString& text)
{
    TForm1* form = console.form();
    FurnacePage& page = console.page(furnace);
    form->show();
    form->mainPages()->setCurrentIndex(furnace - 1);
    page.innerTabs->setCurrentIndex(1);
    if (!QTest::qWaitForWindowActive(form))
        return false;
    QTest::mouseClick(page.autoSaveThreshold, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == page.autoSaveThreshold; }))
        return false;
    QTest::keyClick(page.autoSaveThreshold, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(page.autoSaveThreshold, Qt::Key_Backspace);
    else
        QTest::keyClicks(page.autoSaveThreshold, text);
    return page.autoSaveThreshold->text() == text;
}

// One tick and the export it may ask for. The export starts the furnace's
// timer again; it is stopped, so that ticks stay the test's.
bool tick(ConsoleFixture& console, int furnace, QStringList& shown, qint64 ms = 1000)
{
    const int before = console.page(furnace).log->rowCount();
    console.tick(furnace, ms);
    const int rows = console.page(furnace).log->rowCount();
    if (rows == before + 1)
        shown << console.page(furnace).log->index(rows - 1, 1).data().toString();
    const bool settled = !console.form()->ExportThread[furnace - 1] || QTest::qWaitFor([&] {
        return !console.form()->ExportThread[furnace - 1];
    });
    console.module()->samplingTimer(furnace)->stop();
    return settled;
}

void pickInterval(IntervalComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QStringList autoSaveFiles(const ConsoleFixture& console, int furnace)
{
    return console.filesIn(QStringLiteral("AutoSave"), QStringLiteral("F%1_*.xls").arg(furnace));
}

// Rows per file, in the order written, and all their date/time texts.
QList<int> rowsPerFile(const ConsoleFixture& console, int furnace, QStringList* texts)
{
    QList<int> counts;
    for (const QString& name : autoSaveFiles(console, furnace)) {
        const QStringList rows =
            exportedDateTimes(console.workDir.filePath(QStringLiteral("AutoSave/") + name));
        counts << int(rows.size());
        *texts << rows;
    }
    return counts;
}

} // namespace

class TestAutoSave : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void thresholdText_data();
    void thresholdText();
    void badThresholdKeepsTheRowsUntilMended_data();
    void badThresholdKeepsTheRowsUntilMended();
    void clearedRowsReachNoFile();
    void stoppedRowsGoWithTheNextFile();
};

void TestAutoSave::cleanup()
{
    closeAllBoxes();
}

void TestAutoSave::thresholdText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("before"); // rows logged before the box is checked
    QTest::addColumn<QList<int>>("files");
    QTest::newRow("5") << "5" << 0 << QList<int>{6, 6, 6};
    QTest::newRow("5, typed after 9 rows") << "5" << 9 << QList<int>{10, 6, 6, 6};
    QTest::newRow("blank-led 12") << " 12" << 0 << QList<int>{13};
    QTest::newRow("0: every row") << "0" << 0 << QList<int>(20, 1);
    QTest::newRow("-5: every row") << "-5" << 0 << QList<int>(20, 1);
}

// Furnace 2 (its box unchecked at start) with the threshold typed, the box
// checked, then 20 ticks: files of threshold+1 rows, the first holding what
// was logged before, and together every row shown, in order.
void TestAutoSave::thresholdText()
{
    QFETCH(QString, text);
    QFETCH(int, before);
    QFETCH(QList<int>, files);
    ConsoleFixture console;
    FurnacePage& page = console.page(2);
    QStringList shown;
    for (int n = 0; n < before; ++n)
        QVERIFY(tick(console, 2, shown));
    QVERIFY(typeThreshold(console, 2, text));
    QTest::mouseClick(page.autoSave, Qt::LeftButton);
    QVERIFY(page.autoSave->isChecked());
    for (int n = 0; n < 20; ++n)
        QVERIFY(tick(console, 2, shown));

    QStringList written;
    QCOMPARE(rowsPerFile(console, 2, &written), files);
    const int left = int(shown.size() - written.size());
    QCOMPARE(page.log->rowCount(), left);
    QCOMPARE(written, shown.mid(0, written.size()));
    QVERIFY(!ErrorBox::standard().isOpen());
}

void TestAutoSave::badThresholdKeepsTheRowsUntilMended_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "'' is not a valid integer value";
    QTest::newRow("letters") << "abc"
                             << "'abc' is not a valid integer value";
    QTest::newRow("exponent") << "1e3"
                              << "'1e3' is not a valid integer value";
    QTest::newRow("too large") << "99999999999"
                               << "'99999999999' is not a valid integer value";
}

// A threshold that is no whole number: every tick keeps its row and meets
// the same failure, told in one box; mended, the next tick writes them all.
void TestAutoSave::badThresholdKeepsTheRowsUntilMended()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    ConsoleFixture console;
    FurnacePage& page = console.page(1); // checked at start
    const int boxes = ErrorBox::standard().boxesOpened();
    QStringList shown;
    QVERIFY(typeThreshold(console, 1, text));
    for (int n = 0; n < 12; ++n)
        QVERIFY(tick(console, 1, shown));
    QCOMPARE(ErrorBox::standard().boxesOpened(), boxes + 1);
    QCOMPARE(ErrorBox::standard().text(), message + QStringLiteral(" (12 times)"));
    QVERIFY(autoSaveFiles(console, 1).isEmpty());
    QCOMPARE(page.log->rowCount(), 12);

    // Mended while the box is up: it leaves the window usable.
    QVERIFY(ErrorBox::standard().isOpen());
    QVERIFY(typeThreshold(console, 1, QStringLiteral("3")));
    QVERIFY(tick(console, 1, shown));
    QStringList written;
    QCOMPARE(rowsPerFile(console, 1, &written), QList<int>{13});
    QCOMPARE(written, shown);
    QCOMPARE(page.log->rowCount(), 0);
    QCOMPARE(ErrorBox::standard().boxesOpened(), boxes + 1);
}

// CLEAR a few rows after a file: those rows reach no file, and the next
// file starts with the first row logged after the click.
void TestAutoSave::clearedRowsReachNoFile()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    QVERIFY(typeThreshold(console, 1, QStringLiteral("5")));
    QStringList shown;
    for (int n = 0; n < 9; ++n)
        QVERIFY(tick(console, 1, shown));
    const QStringList cleared = shown.mid(6);
    QCOMPARE(cleared.size(), 3);
    QCOMPARE(page.log->rowCount(), 3);
    QTest::mouseClick(page.clear, Qt::LeftButton);
    QCOMPARE(page.log->rowCount(), 0);
    console.module()->samplingTimer(1)->stop(); // CLEAR starts it anew
    QStringList after;
    for (int n = 0; n < 6; ++n)
        QVERIFY(tick(console, 1, after));

    QStringList written;
    QCOMPARE(rowsPerFile(console, 1, &written), (QList<int>{6, 6}));
    QCOMPARE(written, shown.mid(0, 6) + after);
    for (const QString& text : cleared)
        QVERIFY2(!written.contains(text), qPrintable(text));
}

// "stop" keeps the rows on view; a new interval and threshold 0 write them
// with the row of the next tick, one interval on.
void TestAutoSave::stoppedRowsGoWithTheNextFile()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    QTimer* timer = console.module()->samplingTimer(1);
    timer->start();
    QStringList shown;
    for (int n = 0; n < 3; ++n)
        console.tick(1);
    for (int row = 0; row < 3; ++row)
        shown << page.log->index(row, 1).data().toString();
    pickInterval(page.interval, 5);
    QVERIFY(!timer->isActive());
    QCOMPARE(page.log->rowCount(), 3);

    pickInterval(page.interval, 0);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 10'000);
    QVERIFY(typeThreshold(console, 1, QStringLiteral("0")));
    QVERIFY(tick(console, 1, shown, 10'000));

    QStringList written;
    QCOMPARE(rowsPerFile(console, 1, &written), QList<int>{4});
    QCOMPARE(written, shown);
    QCOMPARE(page.log->rowCount(), 0);
}

ZEL_WIDGET_TEST_MAIN(TestAutoSave)
#include "tst_autosave.moc"
