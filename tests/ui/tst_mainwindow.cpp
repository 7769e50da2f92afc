/*
 * Builds the whole console anew in each test through ConsoleFixture and compares its widgets,
 * menu, timers, serial ports and dialog with values written out here. Widgets and actions are
 * mostly found by their layout names, while the fixture hands out the form, the data module, the
 * furnace pages and a clock the tests can move. A separate thread writes the time into status
 * panel 7, so checks on that text wait with QTRY macros instead of comparing once. The closing
 * tests depend on the exact order in which the clock is held, closing begins and the thread is let
 * go.
 */
#include "support/ConsoleFixture.h"

#include "core/time/DateTimeText.h"
#include "ui/chart/TrendChart.h"
#include "ui/export/SaveDialog.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/widgets/Tag.h"
#include "ui/window/ProcessThread.h"
#include "ui/window/StatusBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSerialPort>
#include <QSignalSpy>

#include <atomic>

using namespace zel;
using zel::test::ConsoleFixture;

// The window frame, the data module's parts, the clock thread and shutdown.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test and data row, also after a failed one, so a box left open cannot
    // disturb the next.
    void cleanup();

    void windowFrame();
    void furnacePagesInOrder_data();
    void furnacePagesInOrder();
    void pagesHaveTheirDesignSize_data();
    void pagesHaveTheirDesignSize();
    void statusPanels_data();
    void statusPanels();
    void statusBarLastPanelTakesTheRest();
    void namesFindOneWidget_data();
    void namesFindOneWidget();
    void menuItems_data();
    void menuItems();
    void menuTreeInOrder();
    void helpHasNoItems();
    void autoSaveItemsToggleTheBoxes();
    void exitClosesTheWindow();
    void timersAtStart_data();
    void timersAtStart();
    void saveDialogSettings();
    void serialPortsConfiguredNeverOpened();
    void foldersInTheCurrentDirectory();

    void clockPanelShowsTheTime_data();
    void clockPanelShowsTheTime();
    void noClockTextOnceClosing();
    void clockThreadEndsBeforeTheWindowIsGone();
    void emptyPanelsStayEmpty();

    void repeatingErrorShowsOneBox();
};

void TestMainWindow::cleanup()
{
    zel::test::closeAllBoxes();
}

void TestMainWindow::windowFrame()
{
    // As a local object the console is taken down at the end of the scope, also when a failed
    // check returns early.
    ConsoleFixture console;
    TForm1* form = console.form();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->BaseCaption, QStringLiteral("ZEL - Furnace Controller"));
    QCOMPARE(form->centralWidget()->size(), QSize(1016, 714));
    QCOMPARE(form->palette().color(QPalette::Window), QColor(0, 0, 0));
    QCOMPARE(form->menuBar(), console.module()->MainMenu1);
    QCOMPARE(form->statusPanels()->height(), 22);
    QCOMPARE(form->mainPages()->currentIndex(), 0);
    QCOMPARE(form->mainPages()->objectName(), QStringLiteral("PC_Main"));
    // No export has been started yet: each file name is empty and each thread pointer null.
    for (const QString& name : form->ExportFileName)
        QVERIFY(name.isEmpty());
    for (SaveToXlsThread* thread : form->ExportThread)
        QVERIFY(!thread);
    QVERIFY(!form->Closing);
}

void TestMainWindow::furnacePagesInOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("caption");
    // Page indexes start at 0 and names at 1. The two blanks on each side of the caption are part
    // of the compared text.
    for (int n = 1; n <= 4; ++n)
        QTest::addRow("furnace %d", n) << n - 1 << QStringLiteral("TabSheet%1").arg(n)
                                       << QStringLiteral("  FURNACE %1  ").arg(n);
}

void TestMainWindow::furnacePagesInOrder()
{
    QFETCH(int, index);
    QFETCH(QString, sheet);
    QFETCH(QString, caption);
    ConsoleFixture console;
    OwnerDrawTabWidget* pages = console.form()->mainPages();
    QCOMPARE(pages->count(), 4);
    QCOMPARE(pages->widget(index)->objectName(), sheet);
    QCOMPARE(pages->tabText(index), caption);
}

void TestMainWindow::pagesHaveTheirDesignSize_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<int>("chartHeight");
    QTest::newRow("F1") << 1 << 366;
    QTest::newRow("F2") << 2 << 368;
    QTest::newRow("F4") << 4 << 368;
}

// In the window as built, each page gets the layout's 1008 x 664, so the
// chart is 1000 wide and the controls anchored right stand at their design x.
// The page has that size before the first show: its chart is drawn once, not
// first at a size it passes through.
void TestMainWindow::pagesHaveTheirDesignSize()
{
    QFETCH(int, furnace);
    QFETCH(int, chartHeight);
    ConsoleFixture console;
    TForm1* form = console.form();
    FurnacePage& page = console.page(furnace);
    // Connected before the page is selected and shown, so a replot at an intermediate size would
    // be counted as well.
    QSignalSpy drawn(page.chart, &QCustomPlot::afterReplot);
    form->mainPages()->setCurrentIndex(furnace - 1);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QWidget* sheet = form->mainPages()->widget(furnace - 1);
    QTRY_COMPARE(sheet->size(), QSize(1008, 664));
    // Lets a replot that is still queued run before the count is read; otherwise a second drawing
    // could go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(drawn.count(), 1);
    QCOMPARE(page.panel->size(), QSize(1008, 664));
    // 272 + 392 = 664, so the inner tabs reach exactly to the bottom of the page.
    QCOMPARE(page.innerTabs->geometry(), QRect(0, 272, 1008, 392));
    QCOMPARE(page.chart->size(), QSize(1000, chartHeight));

    const QString f = QStringLiteral("F%1_").arg(furnace);
    // These positions hold only at a page width of 1008. On a page 10 pixels narrower, a control
    // anchored right would stand 10 pixels further left, such as the UpDown at x 973 instead of
    // 983.
    const std::pair<QString, QRect> anchoredRight[] = {
        {f + "Timer_SB", QRect(773, 5, 46, 25)},   {f + "SS_ST", QRect(964, 1, 34, 29)},
        {"Label44", QRect(998, 17, 9, 13)},        {f + "AutoRun_SB", QRect(869, 48, 113, 33)},
        {f + "Save2Excel", QRect(775, 8, 95, 25)}, {f + "Clear", QRect(882, 8, 89, 25)},
        {f + "UpDown", QRect(983, 3, 17, 33)},
    };
    for (const auto& [name, design] : anchoredRight) {
        // Searched from the sheet, not from the form, because an unprefixed name such as "Label44"
        // may occur on more than one page.
        QWidget* control = sheet->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), design);
    }
    // The pointer can be null, so the position is checked only on a page that has this button.
    if (page.saveBitmap)
        QCOMPARE(page.saveBitmap->geometry(), QRect(909, 312, 84, 25));
}

void TestMainWindow::statusPanels_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("alignment");
    const int centre = Qt::AlignHCenter;
    const int left = Qt::AlignLeft;
    QTest::newRow("0") << 0 << 150 << centre;
    QTest::newRow("1") << 1 << 120 << centre;
    QTest::newRow("2 manual export") << 2 << 300 << centre;
    QTest::newRow("3 furnace 1") << 3 << 50 << centre;
    QTest::newRow("4 furnace 2") << 4 << 50 << centre;
    QTest::newRow("5 furnace 3") << 5 << 50 << centre;
    QTest::newRow("6 furnace 4, left") << 6 << 50 << left;
    // The seven panels before it take 150 + 120 + 300 + 4 * 50 = 770 pixels, which leaves 246 of
    // the 1016.
    QTest::newRow("7 clock, the rest") << 7 << 1016 - 770 << left;
}

void TestMainWindow::statusPanels()
{
    QFETCH(int, panel);
    QFETCH(int, width);
    QFETCH(int, alignment);
    ConsoleFixture console;
    console.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    QLabel* label = console.form()->statusPanels()->panel(panel);
    QCOMPARE(label->width(), width);
    // The mask drops the vertical flags, so a label that is also centred vertically still compares
    // equal.
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
}

void TestMainWindow::statusBarLastPanelTakesTheRest()
{
    ConsoleFixture console;
    console.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    // One width above the design's 1016 and one below, so the last panel has to grow and then
    // shrink: 430 and 130 pixels if the window gets what it asks for.
    for (int width : {1200, 900}) {
        console.form()->resize(width, console.form()->height());
        // The expected value uses the window's actual width and is read again on each try, as the
        // window system may apply the resize late or differently.
        QTRY_COMPARE(console.form()->statusPanels()->panel(7)->width(),
                     console.form()->width() - 770);
    }
}

void TestMainWindow::namesFindOneWidget_data()
{
    QTest::addColumn<QString>("scope"); // "" is the frame around the furnace pages
    QTest::newRow("frame, in the whole window") << "";
    for (const char* sheet : {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"})
        QTest::addRow("%s, in its page", sheet) << sheet;
}

// A lookup by a layout name must find one widget: the frame's names in the
// whole window, a page's names within its page (the pages repeat furnace
// 1's unprefixed names such as "Label1").
void TestMainWindow::namesFindOneWidget()
{
    QFETCH(QString, scope);
    ConsoleFixture console;
    TForm1* form = console.form();
    // An empty scope starts at the form; otherwise the search is confined to one furnace page.
    QWidget* root = scope.isEmpty() ? form : form->findChild<QWidget*>(scope);
    QVERIFY(root);
    QStringList names;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(u"qt_") ||
            widget->parentWidget()->inherits("QTabBar"))
            continue; // the toolkit's own parts, such as a tab bar's scroll arrows
        bool onAPage = false;
        // The walk stops below root, so a page taken as root does not count as an ancestor on a
        // page. In the frame scope the sheets themselves stay in the list, since only what lies
        // inside them is skipped.
        for (QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
            onAPage = onAPage || up->objectName().startsWith(u"TabSheet");
        if (scope.isEmpty() && onAPage)
            continue;
        names << name;
    }
    // Without this, a filter that dropped everything would let the loop below pass without a
    // single check.
    QVERIFY(!names.isEmpty());
    for (const QString& name : std::as_const(names)) {
        QWidget* within = scope.isEmpty() ? static_cast<QWidget*>(form) : root;
        // The list left out widgets on the pages, but this lookup does not: a frame name that is
        // repeated on a furnace page gives two hits and fails.
        QVERIFY2(within->findChildren<QWidget*>(name).size() == 1, qPrintable(name));
    }
    if (scope.isEmpty()) { // the status-bar panels among them, found as panels
        // The first and the last panel stand for the row; the parent check shows that the name
        // leads to the panel itself and not to another label.
        for (const char* name : {"StatusPanel0", "StatusPanel7"}) {
            QVERIFY2(names.contains(QLatin1String(name)), name);
            QVERIFY(form->findChild<QLabel*>(QLatin1String(name))->parentWidget() ==
                    form->statusPanels());
        }
    }
}

// Written out from the layout's menu, not built with the code's expressions.
void TestMainWindow::menuItems_data()
{
    // Columns are the layout name, the exact caption, the tag and whether the item can be checked.
    // The auto-save items carry their furnace number as tag; the others have 0.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("file") << "N1"
                          << "파 일" << 0 << false;
    QTest::newRow("save 1") << "Furnace1SavetoExcel1"
                            << "Furnace 1 Save to Excel" << 0 << false;
    QTest::newRow("save 2") << "Furnace2SavetoExcel1"
                            << "Furnace 2 Save to Excel" << 0 << false;
    QTest::newRow("save 3") << "Furnace3SavetoExcel1"
                            << "Furnace 3 Save to Excel" << 0 << false;
    QTest::newRow("save 4") << "Furnace4SavetoExcel1"
                            << "Furnace 4 Save to Excel" << 0 << false;
    QTest::newRow("exit") << "Exit1"
                          << "Exit" << 0 << false;
    QTest::newRow("auto-save") << "N4"
                               << "자동저장" << 0 << false;
    QTest::newRow("auto-save 1") << "Furnace11"
                                 << "Furnace 1" << 1 << true;
    QTest::newRow("auto-save 2") << "Furnace21"
                                 << "Furnace 2" << 2 << true;
    QTest::newRow("auto-save 3") << "Furnace31"
                                 << "Furnace 3" << 3 << true;
    QTest::newRow("auto-save 4") << "Furnace41"
                                 << "Furnace 4" << 4 << true;
    QTest::newRow("help") << "N2"
                          << "도움" << 0 << false;
}

void TestMainWindow::menuItems()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, tag);
    QFETCH(bool, checkable);
    ConsoleFixture console;
    QAction* item = console.module()->MainMenu1->findChild<QAction*>(name);
    if (!item) { // the submenus carry their names on their menus
        // A submenu's own action has no name to search by, so the menu is found first and its
        // action taken from it.
        if (auto* menu = console.module()->MainMenu1->findChild<QMenu*>(name))
            item = menu->menuAction();
    }
    QVERIFY2(item, qPrintable(name));
    QCOMPARE(item->text(), caption);
    QCOMPARE(tagOf(item), tag);
    QCOMPARE(item->isCheckable(), checkable);
    // All checkable items start checked, whatever the state of the boxes on the pages.
    if (checkable)
        QVERIFY(item->isChecked());
}

// Every item of the bar and its submenus, in order; a separator shows as "-".
void TestMainWindow::menuTreeInOrder()
{
    ConsoleFixture console;
    QStringList tree;
    for (QAction* top : console.module()->MainMenu1->actions()) {
        tree << top->objectName();
        // An entry without a submenu, such as N2, gives a null menu and adds only its own name.
        if (QMenu* menu = top->menu())
            for (QAction* item : menu->actions())
                tree << QStringLiteral("  ") + (item->isSeparator()
                                                    ? QStringLiteral("-") + item->objectName()
                                                    : item->objectName());
    }
    // Two leading blanks mark an item inside the submenu above it, so "  -N3" is a separator in
    // N1. Comparing whole lists catches a missing, an extra and a misplaced item alike.
    const QStringList expected = {"N1",
                                  "  Furnace1SavetoExcel1",
                                  "  Furnace2SavetoExcel1",
                                  "  Furnace3SavetoExcel1",
                                  "  Furnace4SavetoExcel1",
                                  "  -N3",
                                  "  Exit1",
                                  "N4",
                                  "  Furnace11",
                                  "  Furnace21",
                                  "  Furnace31",
                                  "  Furnace41",
                                  "N2"};
    QCOMPARE(tree, expected);
}

void TestMainWindow::helpHasNoItems()
{
    ConsoleFixture console;
    // Found directly as an action, unlike N1 and N4, which are menus.
    auto* help = console.module()->MainMenu1->findChild<QAction*>("N2");
    QVERIFY(help);
    QVERIFY(!help->menu());
    help->trigger(); // opens nothing, changes nothing
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestMainWindow::autoSaveItemsToggleTheBoxes()
{
    ConsoleFixture console;
    // At start all four items are checked though only furnace 1's box is.
    QVERIFY(console.page(1).autoSave->isChecked());
    QVERIFY(!console.page(2).autoSave->isChecked());
    // Item 2 starts checked and its box unchecked, which shows how they are linked. The first
    // trigger unchecks the item and the box stays unchecked; the second checks both. The box
    // therefore takes over the item's new state: had it merely been flipped, the first trigger
    // would have checked it.
    QAction* item = console.module()->autoSaveMenuItem(2);
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!console.page(2).autoSave->isChecked());
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(console.page(2).autoSave->isChecked());
    console.module()->autoSaveMenuItem(1)->trigger();
    QVERIFY(!console.page(1).autoSave->isChecked());
    QCOMPARE(tagOf(console.page(1).autoSave), 0); // the flag is not the box
}

void TestMainWindow::exitClosesTheWindow()
{
    ConsoleFixture console;
    console.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    console.module()->MainMenu1->findChild<QAction*>("Exit1")->trigger();
    // Checked without running the event loop: closing happens within the trigger itself.
    QVERIFY(console.form()->Closing);
    QVERIFY(!console.form()->isVisible());
}

void TestMainWindow::timersAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("active");
    // The four furnace timers run from the start, while Timer1 exists with the same interval but
    // stays idle.
    for (int n = 1; n <= 4; ++n)
        QTest::addRow("F%d_Timer", n) << QStringLiteral("F%1_Timer").arg(n) << true;
    QTest::newRow("Timer1") << "Timer1" << false;
}

void TestMainWindow::timersAtStart()
{
    QFETCH(QString, name);
    QFETCH(bool, active);
    // Asks the fixture to leave the timers as the console set them, since their running state is
    // what is tested here.
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(8, 0)), /*keepTimers=*/true);
    auto* timer = console.module()->findChild<QTimer*>(name);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(timer->isActive(), active);
    QCOMPARE(tagOf(timer), 0);
    // A coarse timer comes up to 5 % early: ticks one full interval apart.
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
}

void TestMainWindow::saveDialogSettings()
{
    ConsoleFixture console;
    SaveDialog* dialog = console.module()->SaveDialog1;
    QCOMPARE(dialog->objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(dialog->FilterIndex(), 0);
    // Its window, file model and folder reader wait for the first use.
    QVERIFY(!dialog->builtWindow());
    // Has to come before window() below, which builds the file dialog on its first call and would
    // make this search succeed.
    QVERIFY(!console.form()->findChild<QFileDialog*>());

    QFileDialog& window = dialog->window();
    QCOMPARE(window.objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(window.parentWidget(), console.form()); // centred on the console
    QCOMPARE(window.nameFilters(), QStringList({"엑셀파일(*.xls)", "비트맵(*.bmp)"}));
    QVERIFY(window.testOption(QFileDialog::DontUseNativeDialog));
    // The dialog itself does not ask before an existing file is chosen.
    QVERIFY(window.testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(window.acceptMode(), QFileDialog::AcceptSave);
    // With no default suffix, the dialog adds no extension to a name typed without one.
    QVERIFY(window.defaultSuffix().isEmpty());
}

void TestMainWindow::serialPortsConfiguredNeverOpened()
{
    ConsoleFixture console;
    // The order counts, because the collected names are compared as a list. Cp_plc stands third,
    // among the ports of furnace 1.
    const QStringList expected = {"Cp1_307", "Cp1_tp", "Cp_plc",  "Cp1_tc", "Cp2_307",
                                  "Cp2_tp",  "Cp2_tc", "Cp3_307", "Cp3_tp", "Cp3_tc",
                                  "Cp4_307", "Cp4_tp", "Cp4_tc"};
    QStringList names;
    for (QSerialPort* port : console.module()->serialPorts) {
        names << port->objectName();
        QCOMPARE(port->portName(), QStringLiteral("COM1"));
        // Cp_plc is the one exception to 9600 baud; all other settings, the port name included,
        // are the same for every port.
        QCOMPARE(port->baudRate(), port->objectName() == "Cp_plc" ? 38400 : 9600);
        QCOMPARE(port->dataBits(), QSerialPort::Data8);
        QCOMPARE(port->stopBits(), QSerialPort::OneStop);
        QCOMPARE(port->parity(), QSerialPort::NoParity);
        QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
        QVERIFY(!port->isOpen());
    }
    QCOMPARE(names, expected);
}

void TestMainWindow::foldersInTheCurrentDirectory()
{
    ConsoleFixture console;
    // The stored path uses the platform's separators, so the fixture's path is converted before
    // comparing.
    QCOMPARE(console.form()->WorkDir, QDir::toNativeSeparators(console.workDir.path()));
    QVERIFY(QFileInfo(console.workDir.filePath("temp")).isDir());
    QVERIFY(QFileInfo(console.workDir.filePath("AutoSave")).isDir());
    // Shows that the folders follow the current directory: one created beside the program would
    // fail here.
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/AutoSave"));
}

void TestMainWindow::clockPanelShowsTheTime_data()
{
    QTest::addColumn<QTime>("time");
    QTest::newRow("morning") << QTime(8, 30, 5);
    // Midnight is a case of its own because the time part is then left out; one second later it is
    // back.
    QTest::newRow("midnight: the date alone") << QTime(0, 0, 0);
    QTest::newRow("one second after midnight") << QTime(0, 0, 1);
}

void TestMainWindow::clockPanelShowsTheTime()
{
    QFETCH(QTime, time);
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), time));
    // Taken from the fixture's clock before it is moved, in the system locale that the panel is
    // compared against.
    const QString expected = dateTimeText(QLocale::system(), console.clock.now());
    QTRY_COMPARE(console.form()->statusPanels()->panelText(7), expected);
    // The panel and the expectation could share a mistake in dateTimeText(), so for midnight the
    // expected text is compared with Qt's own short date as well.
    if (time == QTime(0, 0))
        QCOMPARE(expected, QLocale::system().toString(QDate(2026, 12, 16), QLocale::ShortFormat));
    // The text follows the clock.
    console.clock.advance(3000);
    // Both sides are evaluated again on each try, until the clock thread has delivered the new
    // text.
    QTRY_COMPARE(console.form()->statusPanels()->panelText(7),
                 dateTimeText(QLocale::system(), console.clock.now()));
}

void TestMainWindow::noClockTextOnceClosing()
{
    ConsoleFixture console;
    // Waits for a first text, so that the thread is known to be delivering before it is stopped on
    // purpose.
    QTRY_VERIFY(!console.form()->statusPanels()->panelText(7).isEmpty());
    // Catch the clock thread past its closing check, reading the time: the
    // text it makes from that reading is handed over after closing began.
    console.clock.hold();
    // Once a reader is held, the thread is inside its reading of the time. Closing any earlier
    // could let it leave at its check, and the late hand-over would not be exercised.
    QTRY_COMPARE(console.clock.readersHeld(), 1);
    console.form()->FormClose();
    // A marker that no clock text can equal; any write after closing began would replace it.
    console.form()->statusPanels()->setPanelText(7, QStringLiteral("closing"));
    console.clock.advance(5000);
    console.clock.release();
    QTRY_VERIFY(console.form()->ClockThread->isFinished());
    // The thread has ended, but a text it posted could still be waiting for this thread.
    // Delivering it now makes the check below cover that case too.
    QCoreApplication::sendPostedEvents(); // the last text, if still queued
    QCOMPARE(console.form()->statusPanels()->panelText(7), QStringLiteral("closing"));
}

void TestMainWindow::clockThreadEndsBeforeTheWindowIsGone()
{
    // Held by pointer, so that the test can destroy the console at a chosen point and look at the
    // flags afterwards.
    auto console = std::make_unique<ConsoleFixture>();
    // Atomic because the finished handler runs in the clock thread while the other one runs in the
    // main thread.
    std::atomic<bool> windowGone{false};
    std::atomic<bool> threadEndedFirst{false};
    QThread* clockThread = console->form()->ClockThread;
    // A thread that never ran would not emit finished, and the order could not be observed.
    QVERIFY(clockThread->isRunning());
    // The direct connection runs the handler in the ending thread at that moment. A queued one
    // would wait for the main thread's event loop and might record the order wrongly or not at
    // all.
    connect(
        clockThread, &QThread::finished, clockThread, [&] { threadEndedFirst = !windowGone; },
        Qt::DirectConnection);
    connect(console->form(), &QObject::destroyed, [&] { windowGone = true; });
    console.reset(); // releases the data module, then the window
    QVERIFY(windowGone);
    QVERIFY(threadEndedFirst);
}

void TestMainWindow::emptyPanelsStayEmpty()
{
    ConsoleFixture console;
    console.form()->show();
    // After five ticks the clock is expected to read 08:30:05, which the wait below uses as a sign
    // that the clock thread has caught up.
    for (int n = 0; n < 5; ++n)
        console.tick(1);
    // The clock thread's text of the moved clock has reached its panel: what
    // it sends has arrived, and went nowhere else.
    QTRY_VERIFY2(console.form()->statusPanels()->panelText(7).contains(QStringLiteral("08:30:05")),
                 qPrintable(console.form()->statusPanels()->panelText(7)));
    for (int panel : {0, 1, 2, 3, 4, 5, 6})
        QVERIFY2(console.form()->statusPanels()->panelText(panel).isEmpty(),
                 qPrintable(QString::number(panel)));
}

void TestMainWindow::repeatingErrorShowsOneBox()
{
    ConsoleFixture console;
    // The standard box is shared by all tests in this program, so its counter is compared with its
    // value at the start rather than with a fixed number.
    const int boxesBefore = ErrorBox::standard().boxesOpened();
    // Text that cannot be converted to an integer makes each sampling tick of furnace 2 fail in
    // the same way.
    console.page(2).autoSaveThreshold->setText(QStringLiteral("abc"));
    QTimer* timer = console.module()->samplingTimer(2);
    // Ten milliseconds instead of a full second, so that many failures gather in a short time.
    timer->setInterval(10);
    timer->start();
    // Every tick fails; the failures reach the box through the event loop.
    QTRY_VERIFY(ErrorBox::standard().text().contains(QStringLiteral("times")));
    // Ten more failing ticks join the same box.
    const int rows = console.form()->furnace(2).RowCount();
    // The row count serves as a tick counter: it keeps growing although the ticks fail, so ten
    // more rows mean at least ten more ticks.
    QTRY_VERIFY(console.form()->furnace(2).RowCount() >= rows + 10);
    QCOMPARE(ErrorBox::standard().boxesOpened(), boxesBefore + 1);
    // Only the beginning is compared, because the text in the bracket changes as failures are
    // added.
    QVERIFY(ErrorBox::standard().text().startsWith(
        QStringLiteral("'abc' is not a valid integer value (")));
    QVERIFY(timer->isActive()); // the loop and the sampler go on
    QVERIFY(console.form()->furnace(2).RowCount() > 3);
    // Stops further failures before the console is taken down and cleanup() closes the box.
    timer->stop();
}

ZEL_WIDGET_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
