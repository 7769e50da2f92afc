#pragma once

#include "core/export/LogFileExport.h"
#include "core/export/WorkFolders.h"
#include "core/time/DateTimeText.h"
#include "ui/export/AutoExportNotices.h"
#include "ui/export/ExportQueue.h"
#include "ui/furnace/FurnaceState.h"
#include "ui/safety/JournalKeeper.h"
#include "ui/window/DataModule.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QMessageBox;

namespace zel {

class Clock;
class ConsoleJournal;
class OwnerDrawTabWidget;
class ProcessThread;
class SaveToXlsThread;
class StatusBar;

// The console's only window: four furnace pages above an eight-panel status
// bar, the clock thread's owner, and the handlers of the pages' controls.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(const Clock& clock, QWidget* parent = nullptr);
    ~TForm1() override;

    // Runs once after construction, before the data module exists.
    // `stopRequested` says whether the process has been asked to end: the
    // recovery of abandoned journals stops between files when it has.
    void FormCreate(const std::function<bool()>& stopRequested = {});
    // Gives the window its menu bar and lets the handlers reach the module.
    void attachDataModule(TDModule* module);

    Furnaces& furnaces() { return m_furnaces; }
    FurnaceState& furnace(int furnaceNo) { return m_furnaces[size_t(furnaceNo - 1)]; }
    FurnacePage& furnacePage(int furnaceNo) { return furnace(furnaceNo).page(); }
    OwnerDrawTabWidget* mainPages() const { return PC_Main; }
    StatusBar* statusPanels() const { return StatusBar1; }
    TDModule* dataModule() const { return m_dataModule; }
    const DateTimeTextFormatter& rowTextFormatter() const { return m_rowFormatter; }

    // Main thread: the clock thread's text for panel 7, dropped once closing.
    void showClockText(const QString& text);
    // Main thread: one export request, and the reset after it once its
    // files are on the disk; what waits for the disk is left to the queue.
    std::optional<ExportQueue::Continuation> runExportRequest(const ExportQueue::Request& request);
    // Rows of the furnace's view not yet in any file, per furnace.
    std::array<int, kFurnaceCount> unsavedRowCounts() const;
public slots:
    // An orderly close that saves unsaved rows without asking: for a
    // termination signal, when nobody may be there to answer.
    void closeWithoutAsking();

public:
    ConsoleJournal* journal() const { return m_journalKeeper.journal(); }
    // Whether a close could neither save the unsaved rows nor keep them in
    // the journal (what the process ends with follows from it).
    bool lostUnsavedRows() const { return m_lostUnsavedRows; }
    // Stops journaling for this run, leaving no journal behind (benchmarks).
    void dropJournal() { m_journalKeeper.drop(); }
    void clearFurnace(int furnaceNo);
    void toggleStopwatch(int furnaceNo);

    // State the handlers share. All but Closing, which the clock thread
    // reads, belong to the main thread.
    QString WorkDir;
    QString BaseCaption;
    std::array<QString, kFurnaceCount> ExportFileName;
    ProcessThread* ClockThread = nullptr;
    // The carrier of each furnace's export request while it waits or runs
    // (null when none does): a copy of the export queue's carrier(), kept
    // because the layout names this field; the queue decides, never this.
    std::array<SaveToXlsThread*, kFurnaceCount> ExportThread{};
    std::atomic<bool> Closing{false};

public slots:
    void F1_CBChange();
    void F1_ClearClick() { clearFurnace(1); }
    void F2_ClearClick() { clearFurnace(2); }
    void F3_ClearClick() { clearFurnace(3); }
    void F4_ClearClick() { clearFurnace(4); }
    void F1_ListViewChange();
    void F1_Timer_SBClick() { toggleStopwatch(1); }
    void F2_Timer_SBClick() { toggleStopwatch(2); }
    void F3_Timer_SBClick() { toggleStopwatch(3); }
    void F4_Timer_SBClick() { toggleStopwatch(4); }
    void F1_Reset_SBClick();
    void F1_Save2ExcelClick();
    void SpeedButton1Click();

public:
    void PC_MainDrawTab(QTabWidget* Control, QPainter& canvas, int TabIndex, const QRect& Rect,
                        bool Active);
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame();
    void connectPage(FurnacePage& page);
    // Empties the furnace's view and restarts its row numbers.
    void startLogAfresh(int furnaceNo);
    // Close steps: each returns false when the window must stay open.
    bool cancelOpenDialogs();
    bool settleUnsavedRows();
    Expected<void> saveUnsavedRows();
    void finishClose();
    // Writes the furnace's rows, unnamed; `fileName` receives the name chosen.
    Expected<std::shared_ptr<StagedExport>> SaveToXls(const ExportQueue::Request& request,
                                                      QString& fileName);
    // The export's end as the operator sees it: the failure told, or the
    // files told and an automatic export's view started afresh.
    void exportDone(const ExportQueue::Request& request, const Expected<QStringList>& written,
                    bool filesChanged = false);
    // Names the export's files once their contents are on the disk (or
    // tells why not), settles its rows and ends the export.
    void publishExport(const ExportQueue::Request& request, StagedExport& exported,
                       const Expected<void>& synced);
    // Writes the furnace's view from `firstRow` on to the file (an automatic
    // one to the next free name) and, once the files hold them, settles its
    // rows.
    Expected<QStringList> writeFurnaceLog(int furnaceNo, const QString& fileName, bool automatic,
                                          int firstRow = 0);
    // Fails, with the reason it could not be made at start, while the
    // AutoSave folder is missing for that reason.
    Expected<void> autoSaveFolderReady() const;

    const Clock& m_clock;
    DateTimeTextFormatter m_rowFormatter;
    QPointer<TDModule> m_dataModule;
    OwnerDrawTabWidget* PC_Main = nullptr;
    StatusBar* StatusBar1 = nullptr;
    Furnaces m_furnaces;
    bool m_centred = false;
    ExportQueue* m_exports = nullptr;
    JournalKeeper m_journalKeeper;
    WorkFolderResults m_workFolders;
    AutoExportNotices m_autoExportNotices;
    QPointer<QMessageBox> m_closeQuestion;
    bool m_closeWithoutAsking = false;
    bool m_lostUnsavedRows = false;
    bool m_closeDecided = false;
};

} // namespace zel
