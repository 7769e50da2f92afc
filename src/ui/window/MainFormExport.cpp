/*
 * Takes a furnace's log rows from a button click or an automatic trigger to files on disk. The
 * click handler settles the target name and queues a request; runExportRequest stages the files
 * through SaveToXls and returns two further steps, a disk sync and then publishExport, which gives
 * the files their names. Failed staging and publishing both end in exportDone, which reports and,
 * for an automatic export, sets the furnace sampling again. Ticks are held from staging until
 * exportDone has returned, so the rows marked saved are the rows that were written.
 * writeFurnaceLog writes in one call, outside the queue.
 */
#include "ui/window/MainForm.h"

#include "core/export/ExportNames.h"
#include "core/export/LogFileExport.h"
#include "core/history/HistoryRecords.h"
#include "core/xls/SheetSourceTail.h"
#include "history/HistoryRecorder.h"
#include "ui/chart/TrendChart.h"
#include "ui/export/ProgressBarSink.h"
#include "ui/export/SaveDialog.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/Tag.h"
#include "ui/window/DataModule.h"
#include "ui/window/StatusBar.h"

#include <QDir>
#include <QTimer>

namespace zel {

namespace {
constexpr int kBitmapFilterEntry = 2;

// What an export could not clear away once its files had their names is
// told, though the export itself went well.
ExportOptions toldOfLeftovers(ExportOptions options, int furnaceNo)
{
    // The number is captured by value because the callback runs after this function has returned.
    options.leftBehind = [furnaceNo](const Error& error) {
        ErrorBox::notices().report(QStringLiteral("Furnace %1: the export was saved; %2.")
                                       .arg(furnaceNo)
                                       .arg(error.message));
    };
    return options;
}

// The run history keeps where a furnace's rows went.
void recordExport(TDModule* dataModule, int furnaceNo, const QStringList& files)
{
    // Without a data module or a recorder the export goes unrecorded; that is no failure, as the
    // files are already in place.
    HistoryRecorder* history = dataModule ? historyOf(dataModule->liveInstruments()) : nullptr;
    if (!history)
        return;
    // An export split over several files stays one event, with one path per line.
    QStringList names;
    for (const QString& file : files)
        names << QDir::toNativeSeparators(file);
    history->event(furnaceNo, QString::fromLatin1(eventkind::kExport), names.join(u'\n'));
}
} // namespace

void TForm1::F1_Save2ExcelClick()
{
    // The tag counts furnaces from 1 while ExportFileName counts from 0, so furnace 3 uses entry
    // 2.
    const int n = tagOf(sender());
    if (n < 1 || n > kFurnaceCount || !m_dataModule)
        return;
    // Set by the sampler's trigger: the automatic export skips the dialog.
    const bool automatic = furnace(n).autoSavePending();
    if (!automatic) {
        SaveDialog* dialog = m_dataModule->SaveDialog1;
        if (!dialog->execute())
            return;
        // Stored only once the dialog is accepted: a cancelled one keeps the earlier name and
        // queues nothing.
        ExportFileName[n - 1] = dialog->fileName();
    }
    // The automatic flag is read once and travels with the request; the later steps go by it, not
    // by the furnace's pending state.
    m_exports->request({n, automatic, ExportFileName[n - 1]});
}

// Settles the final name, hands it back through fileName and stages the rows without publishing
// them. An automatic export ignores the name in the request and builds one from the work folder,
// the furnace number and the current time. The result is turned into a shared pointer because both
// steps that runExportRequest returns hold on to it.
Expected<std::shared_ptr<StagedExport>> TForm1::SaveToXls(const ExportQueue::Request& request,
                                                          QString& fileName)
{
    const int furnaceNo = request.furnaceNo;
    if (!request.automatic) {
        fileName = xlsExportName(request.fileName);
        StatusBar1->setPanelText(2, fileName);
    } else {
        fileName = autoSaveFileName(WorkDir, furnaceNo, m_clock.now());
        if (const Expected<void> folder = autoSaveFolderReady(); !folder)
            return folder.error();
    }
    FurnacePage& page = furnacePage(furnaceNo);
    ProgressBarSink progress(page.progress);
    Expected<std::unique_ptr<StagedExport>> staged = stageLogFile(
        fileName, LogTableSheetSource(page.log->table()), &progress,
        toldOfLeftovers(m_journalKeeper.exportOptions(furnaceNo, request.automatic), furnaceNo));
    if (!staged)
        return staged.error();
    return std::shared_ptr<StagedExport>(staged.takeValue());
}

// Success marks the whole log as saved, whatever firstRow was, so a caller may leave out only rows
// that are already settled. On failure the marks and the journal stay untouched and the error goes
// back to the caller.
Expected<QStringList> TForm1::writeFurnaceLog(int furnaceNo, const QString& fileName,
                                              bool automatic, int firstRow)
{
    FurnacePage& page = furnacePage(furnaceNo);
    ProgressBarSink progress(page.progress);
    const LogTableSheetSource view(page.log->table());
    const Expected<QStringList> written = exportLogFile(
        fileName, SheetSourceTail(view, firstRow), &progress,
        toldOfLeftovers(m_journalKeeper.exportOptions(furnaceNo, automatic), furnaceNo));
    if (written) {
        page.log->markAllSaved();
        m_journalKeeper.rowsSettled(furnaceNo);
        recordExport(m_dataModule, furnaceNo, *written);
    }
    return written;
}

// Runs the first part of a queued export and returns the remaining two steps, or nothing when the
// request is already over.
std::optional<ExportQueue::Continuation>
TForm1::runExportRequest(const ExportQueue::Request& request)
{
    // Once the close is decided its rows are saved or let go: an export
    // still waiting would only write them a second time.
    if (!m_dataModule || Closing)
        return std::nullopt;
    const int furnaceNo = request.furnaceNo;
    QString fileName;
    const Expected<std::shared_ptr<StagedExport>> staged = SaveToXls(request, fileName);
    if (!staged) {
        // Ticks are not held yet at this point, so this path has nothing to release.
        exportDone(request, staged.error());
        return std::nullopt;
    }
    // The files are written; waiting until the disk holds them, which takes
    // longer than writing them, is left to the export's carrier thread, and
    // they are named back here. The furnace's rows stay as written meanwhile.
    const std::shared_ptr<StagedExport> exported = *staged;
    // The sync step fills this slot and the publishing step reads it afterwards; shared ownership
    // keeps it alive once this function has returned.
    const auto synced = std::make_shared<Expected<void>>();
    // publishExport is the counterpart that calls releaseTicks(), so each path through it has to
    // reach that call.
    furnace(furnaceNo).holdTicks();
    return ExportQueue::Continuation{
        [exported, synced] { *synced = exported->syncContents(); },
        [this, request, exported, synced] { publishExport(request, *exported, *synced); }};
}

// Names the staged files and settles the rows. After a failed sync publish() is not called and the
// sync error becomes the result. Rows are marked saved before exportDone, because exportDone
// clears the log after an automatic export.
void TForm1::publishExport(const ExportQueue::Request& request, StagedExport& exported,
                           const Expected<void>& synced)
{
    const int furnaceNo = request.furnaceNo;
    const Expected<QStringList> written =
        synced ? exported.publish() : Expected<QStringList>(synced.error());
    if (written) {
        furnacePage(furnaceNo).log->markAllSaved();
        m_journalKeeper.rowsSettled(furnaceNo);
    }
    // leftNamed() counts only after a failure: it separates files that have their names but were
    // not confirmed from an export that changed nothing, and so picks the message.
    exportDone(request, written, !written && exported.leftNamed());
    // Released last, so that no row can arrive between writing the log and clearing it. When
    // releaseTicks() returns true, one sample is taken right away.
    if (furnace(furnaceNo).releaseTicks() && m_dataModule)
        m_dataModule->sampleFurnace(furnaceNo);
}

void TForm1::exportDone(const ExportQueue::Request& request, const Expected<QStringList>& written,
                        bool filesChanged)
{
    const int furnaceNo = request.furnaceNo;
    FurnaceState& state = furnace(furnaceNo);
    FurnacePage& page = state.page();
    if (!written) {
        if (!request.automatic) {
            ErrorBox::standard().report(
                QStringLiteral("Furnace %1: %2. %3")
                    .arg(furnaceNo)
                    .arg(written.error().message,
                         filesChanged ? QStringLiteral("The file was written, but the disk did "
                                                       "not confirm it; the rows stay unsaved in "
                                                       "the data view.")
                                      : QStringLiteral("No file was changed; the rows stay in "
                                                       "the data view.")));
            return;
        }
        // Nothing is lost: no file was changed, the rows stay for the next
        // attempt and sampling goes on.
        state.setAutoSavePending(false);
        // Not simply true: a pick made in F1_CBChange during the export may have stopped the
        // sampling.
        setTimerEnabled(state.samplingTimer(), state.resumesAfterExport());
        m_autoExportNotices.failed(furnaceNo, written.error(), m_clock.now().time());
        return;
    }
    recordExport(m_dataModule, furnaceNo, *written);
    // Counted before startLogAfresh empties the table, since the notices below still need the
    // number.
    const int rows = page.log->table().rowCount();
    if (written->size() > 1) {
        ErrorBox::notices().report(
            QStringLiteral("Furnace %1: %2 rows are more than one sheet holds; they were "
                           "written to %3 files:\n%4")
                .arg(furnaceNo)
                .arg(rows)
                .arg(written->size())
                .arg(written->join(u'\n')));
    }
    if (!request.automatic)
        return;
    m_autoExportNotices.succeeded(furnaceNo, rows);
    // Emptied before the timer runs again, so the next row opens the new log. publishExport has
    // already settled the old rows.
    startLogAfresh(furnaceNo);
    state.setAutoSavePending(false);
    setTimerEnabled(state.samplingTimer(), state.resumesAfterExport());
}

void TForm1::SpeedButton1Click()
{
    if (!m_dataModule)
        return;
    SaveDialog* dialog = m_dataModule->SaveDialog1;
    // The row export shows this same dialog, so the filter is chosen anew before each bitmap save.
    dialog->setFilterIndex(kBitmapFilterEntry);
    if (!dialog->execute())
        return;
    const Expected<void> saved =
        furnacePage(1).chart->saveBitmap(bitmapFileName(dialog->fileName()));
    if (!saved)
        ErrorBox::standard().report(saved.error().message);
}

} // namespace zel
