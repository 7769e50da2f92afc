/*
 * Builds the console's window and carries it from construction to its end. The constructor lays
 * out the furnace pages and the status bar and creates the export queue; FormCreate then fixes the
 * working directory, starts the clock thread and opens the journal, and attachDataModule adds the
 * menu bar and passes logged rows on to the journal. The page controls are wired here to the
 * window's slots, and the tab bars call back into one drawing routine. The clock thread shares the
 * Closing flag with the window, so the destructor sets it before waiting for the thread.
 */
#include "MainForm.h"

#include "core/Paths.h"
#include "core/export/WorkFolders.h"
#include "ui/chart/TrendChart.h"
#include "ui/furnace/FurnaceLayout.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/widgets/Tag.h"
#include "ui/widgets/UpDownArrows.h"
#include "ui/window/ProcessThread.h"
#include "ui/window/StatusBar.h"

#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zel {

namespace {
const QString kCaption = QStringLiteral("ZEL - Furnace Controller");
// Leaves out the menu bar, whose height attachDataModule adds once there is one.
constexpr QSize kClientSize(1016, 714);
constexpr int kInactiveExtension = 2; // reaches from a top tab down to its page
const QStringList kInnerControls = {QStringLiteral("PC_F1"), QStringLiteral("PC_F2"),
                                    QStringLiteral("PC_F3"), QStringLiteral("PC_F4")};

// Where a frame of `size` goes on a screen's `available` area: centred, but
// never past its top or left edge, so that a frame too big for a small or
// scaled screen keeps its title bar, menu and tabs in view.
int placedAlong(int availableStart, int availableLength, int length)
{
    // On a 1920 wide area a 1016 wide frame starts (1920 - 1016) / 2 = 452 in. On a 900 wide one
    // the half difference is -58, which max() raises to 0, so the frame overhangs only on the
    // right or at the bottom.
    return availableStart + std::max(0, (availableLength - length) / 2);
}
} // namespace

TForm1::TForm1(const Clock& clock, QWidget* parent)
    : QMainWindow(parent), m_clock(clock), m_rowFormatter(QLocale::system()),
      m_journalKeeper(clock, m_rowFormatter)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setWindowIcon([] {
        QIcon icon;
        for (const int size : {48, 256})
            icon.addFile(QStringLiteral(":/icons/zel-furnace-controller-%1.png").arg(size));
        return icon;
    }());
    setFont(windowFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, palette::clBlack);
    pal.setColor(QPalette::WindowText, palette::clWindow);
    setPalette(pal);
    setAutoFillBackground(true);
    buildFrame();
    resize(kClientSize);
    m_exports = new ExportQueue(
        [this](const ExportQueue::Request& request) { return runExportRequest(request); }, this);
    // Keeps ExportThread a mirror of the queue: furnace n sits at index n - 1, and each change of
    // its pending request copies the carrier again.
    connect(m_exports, &ExportQueue::pendingChanged, this,
            [this](int n) { ExportThread[size_t(n - 1)] = m_exports->carrier(n); });
    ErrorBox::setOwnerWindow(this);
}

TForm1::~TForm1()
{
    Closing = true;
    // Null when FormCreate never ran. The thread holds a reference to Closing, a member of this
    // window, so it has to end before the members go.
    if (ClockThread) {
        ClockThread->waitForEnd();
        delete ClockThread;
        ClockThread = nullptr;
    }
    // The queue's callback captures this window, so waiting requests are dropped while the window
    // is still whole.
    m_exports->dropPending();
}

void TForm1::buildFrame()
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PC_Main = new OwnerDrawTabWidget(client);
    PC_Main->setObjectName(QStringLiteral("PC_Main"));
    PC_Main->setFocusPolicy(Qt::NoFocus);
    PC_Main->setDrawTabHandler(
        [this](QTabWidget* control, QPainter& canvas, int index, const QRect& rect, bool active) {
            PC_MainDrawTab(control, canvas, index, rect, active);
        });
    for (int n = 1; n <= kFurnaceCount; ++n) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("TabSheet%1").arg(n));
        PC_Main->addTab(sheet, QStringLiteral("  FURNACE %1  ").arg(n));
        // Laid out at its design size before anything is shown: from the
        // default size of a new widget, the first show would draw page 1's
        // chart three times, twice at a size it never keeps.
        sheet->resize(layout::kPageDesignSize);
        // The page must be attached before connectPage, because furnacePage(n) reads it back from
        // the furnace's state.
        furnace(n).attachPage(buildFurnacePage(n, sheet, &m_rowFormatter));
        connectPage(furnacePage(n));
    }
    PC_Main->setCurrentIndex(0);
    PC_Main->setPageHeight(layout::kPageDesignSize.height(),
                           kClientSize.height() - StatusBar::kHeight);
    layout->addWidget(PC_Main, 1);

    StatusBar1 = new StatusBar(client);
    layout->addWidget(StatusBar1);
    setCentralWidget(client);
}

void TForm1::connectPage(FurnacePage& page)
{
    page.innerTabs->setDrawTabHandler(
        [this](QTabWidget* control, QPainter& canvas, int index, const QRect& rect, bool active) {
            PC_MainDrawTab(control, canvas, index, rect, active);
        });
    connect(page.interval, &IntervalComboBox::changed, this, &TForm1::F1_CBChange);
    connect(page.listView, &LogListView::changed, this, &TForm1::F1_ListViewChange);
    connect(page.resetButton, &QToolButton::clicked, this, &TForm1::F1_Reset_SBClick);
    connect(page.saveToExcel, &QToolButton::clicked, this, &TForm1::F1_Save2ExcelClick);
    using Handler = void (TForm1::*)();
    // Clear and the stopwatch have a slot for each furnace, picked by number: furnace 3 takes
    // entry 2. The controls connected above share the F1_ slots on all pages.
    static constexpr Handler clearHandlers[] = {&TForm1::F1_ClearClick, &TForm1::F2_ClearClick,
                                                &TForm1::F3_ClearClick, &TForm1::F4_ClearClick};
    static constexpr Handler timerHandlers[] = {
        &TForm1::F1_Timer_SBClick, &TForm1::F2_Timer_SBClick, &TForm1::F3_Timer_SBClick,
        &TForm1::F4_Timer_SBClick};
    connect(page.clear, &QToolButton::clicked, this, clearHandlers[page.furnaceNo - 1]);
    connect(page.timerButton, &QToolButton::clicked, this, timerHandlers[page.furnaceNo - 1]);
    // A page may come without this button, and the pointer is then null.
    if (page.saveBitmap)
        connect(page.saveBitmap, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
}

void TForm1::FormCreate(const std::function<bool()>& stopRequested)
{
    WorkDir = currentWorkDir();
    // Taken before a drawn tab adds its furnace to the title; read later, it would carry that text
    // into every caption built from it.
    BaseCaption = windowTitle();
    m_workFolders = createWorkFolders(WorkDir);
    Closing = false;
    ClockThread = new ProcessThread(Closing, m_clock, QLocale::system(), true);
    // Connected before the thread starts, so that its first text is not missed.
    connect(ClockThread, &ProcessThread::clockText, this, &TForm1::showClockText);
    ClockThread->start(QThread::NormalPriority);
    const QString tempFolder = joinPath(WorkDir, QString::fromLatin1(kTempFolderName));
    m_journalKeeper.open(tempFolder, m_workFolders.temp);
    const QStringList recovered =
        m_journalKeeper.recoverAbandoned(tempFolder, WorkDir, stopRequested);
    // Shown once the window is up, above it.
    if (!recovered.isEmpty()) {
        // The lines are captured by value, since the local list is gone by the time the event loop
        // runs this.
        QTimer::singleShot(0, this, [recovered] {
            for (const QString& line : recovered)
                ErrorBox::notices().report(line);
        });
    }
}

Expected<void> TForm1::autoSaveFolderReady() const
{
    // Looks at the disk again after a failure at start, so a folder made by hand in the meantime
    // lets saving go on.
    if (m_workFolders.autoSave ||
        QFileInfo(joinPath(WorkDir, QString::fromLatin1(kAutoSaveFolderName))).isDir())
        return {};
    return m_workFolders.autoSave;
}

void TForm1::attachDataModule(TDModule* module)
{
    m_dataModule = module;
    connect(module, &TDModule::rowLogged, this, [this](int furnaceNo, const SampleTick& tick) {
        m_journalKeeper.rowLogged(furnaceNo, tick);
    });
    setMenuBar(module->MainMenu1);
    // Follows setMenuBar, since menuBar() would otherwise create an empty bar. With a hint of 22
    // the window becomes 736 high and the pages keep their 714.
    resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height());
}

void TForm1::showClockText(const QString& text)
{
    // A text sent before the close began can still arrive after it.
    if (Closing)
        return;
    StatusBar1->setPanelText(7, text);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show places the window; a later one leaves it where the operator moved it.
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        const QSize frame = frameGeometry().size();
        move(placedAlong(available.left(), available.width(), frame.width()),
             placedAlong(available.top(), available.height(), frame.height()));
    }
}

void TForm1::PC_MainDrawTab(QTabWidget* Control, QPainter& canvas, int TabIndex, const QRect& Rect,
                            bool Active)
{
    QFont font = canvas.font();
    font.setBold(Active);
    const QColor brush = Active ? palette::clBlack : palette::clAppWorkSpace;
    const QColor textColour = Active ? palette::clWindow : palette::clBlack;
    QRect fill = Active ? Rect : Rect.adjusted(0, 0, 0, kInactiveExtension);

    const QString name = Control->objectName();
    if (name == QLatin1String("PC_Main")) {
        // Drawing a main tab also sets the window title, so the title names the tab drawn last:
        // index 1 adds the text of FURNACE 2 to the base caption.
        QString caption = BaseCaption;
        if (TabIndex >= 0 && TabIndex < kFurnaceCount)
            caption += PC_Main->tabText(TabIndex);
        setWindowTitle(caption);
    } else if (kInnerControls.contains(name)) {
        // Inner tabs fill just their own rectangle, active or not, without the extension.
        fill = Rect;
    }

    canvas.fillRect(fill, brush);
    canvas.setFont(font);
    canvas.setPen(textColour);
    // Set after the fill, because an inactive main tab paints 2 pixels below Rect and an earlier
    // clip would cut them off.
    canvas.setClipRect(Rect);
    canvas.drawText(Rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                    Control->tabText(TabIndex));
}

} // namespace zel
