/*
 * Exports furnace logs to spreadsheet files and a chart to a bitmap. A click puts a
 * SaveToXlsThread into the furnace's ExportThread slot; runExportRequest() later writes the rows
 * through SaveToXls(), frees the slot and settles the journal. The tag of the page's autoSave
 * selects the course: 0 means a manual export with a name from the dialog, another value an
 * automatic one with a generated name. Slots are indexed by furnace number minus 1.
 */
#include "ui/MainForm.h"

#include "core/ExportNames.h"
#include "core/LogFileExport.h"
#include "ui/ErrorBox.h"
#include "ui/LogTableModel.h"
#include "ui/ProgressBarSink.h"
#include "ui/SaveDialog.h"
#include "ui/SaveToXlsThread.h"
#include "ui/StatusBar.h"
#include "ui/Tag.h"
#include "ui/TrendChart.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTimer>

namespace zel {

namespace {
// Filter entries count from 1; the bitmap is second in SaveDialog's list.
constexpr int kBitmapFilterEntry = 2;
} // namespace

// One slot for the buttons of all furnaces: the sender's tag gives the furnace number.
void TForm1::F1_Save2ExcelClick()
{
    const int n = tagOf(sender());
    if (n < 1 || n > kFurnaceCount || !m_dataModule)
        return;
    const bool automatic = tagOf(furnacePage(n).autoSave) != 0;
    if (!automatic) {
        SaveDialog* dialog = m_dataModule->SaveDialog1;
        if (!dialog->execute())
            return;
        ExportFileName[n - 1] = dialog->fileName();
    }
    // A request of this furnace already waiting reads the name when it runs.
    if (ExportThread[n - 1])
        return;
    ExportThread[n - 1] = new SaveToXlsThread(*this, n);
}

// fileName is an output: first the requested name, then, on success, the first file really
// written. The result lists the files, several if the rows exceed one sheet.
Expected<QStringList> TForm1::SaveToXls(int furnaceNo, QString& fileName)
{
    FurnacePage& page = furnacePage(furnaceNo);
    if (tagOf(page.autoSave) == 0) {
        fileName = xlsExportName(ExportFileName[furnaceNo - 1]);
        StatusBar1->setPanelText(2, fileName);
    } else {
        fileName = autoSaveFileName(WorkDir, furnaceNo, m_clock.now());
    }
    const LogTableSheetSource source(page.log->table());
    ProgressBarSink progress(page.progress);
    const bool automatic = tagOf(page.autoSave) != 0;
    const Expected<QStringList> written =
        exportLogFile(fileName, source, &progress, journalledExport(furnaceNo, automatic));
    if (written)
        fileName = written->constFirst();
    return written;
}

void TForm1::runExportRequest(int furnaceNo)
{
    const int index = furnaceNo - 1;
    // Once the close is decided its rows are saved or let go: an export
    // still waiting would only write them a second time.
    if (!m_dataModule || Closing) {
        ExportThread[index] = nullptr;
        return;
    }
    FurnacePage& page = furnacePage(furnaceNo);
    QTimer* timer = m_dataModule->samplingTimer(furnaceNo);
    const bool automatic = tagOf(page.autoSave) != 0;
    QString fileName;
    const Expected<QStringList> written = SaveToXls(furnaceNo, fileName);
    // Freed after the write, so a click during it starts no second export, and ahead of the
    // returns below, so a new request is possible after success and failure alike.
    ExportThread[index] = nullptr;

    if (!written) {
        if (!automatic) {
            ErrorBox::standard().report(
                QStringLiteral("Furnace %1: %2. No file was changed; the rows stay in the data "
                               "view.")
                    .arg(furnaceNo)
                    .arg(written.error().message));
            return;
        }
        // Nothing is lost: no file was changed, the rows stay for the next
        // attempt and sampling goes on.
        setTag(page.autoSave, 0);
        setTimerEnabled(timer, true);
        m_autoExportNotices.failed(furnaceNo, written.error(), m_clock.now().time());
        return;
    }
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
    // Reached only when the files are written. Settling the journal earlier would give up its copy
    // of rows that are in no file yet.
    page.log->markAllSaved();
    settleJournal(furnaceNo);
    if (!automatic)
        return;
    // An automatic export also starts a new log and turns the sampling timer on; a manual one
    // leaves both alone.
    m_autoExportNotices.succeeded(furnaceNo, rows);
    startLogAfresh(furnaceNo);
    setTag(page.autoSave, 0);
    setTimerEnabled(timer, true);
}

void TForm1::stopExportThreads()
{
    // A request still waiting is dropped: removing its event releases the
    // thread, which then ends. Loop, as a thread may post just after a removal.
    const auto liveThreads = [this] {
        return findChildren<SaveToXlsThread*>(Qt::FindDirectChildrenOnly);
    };
    for (;;) {
        // Drops every queued call to the form, clock texts from ProcessThread included.
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        bool running = false;
        // |= does not short-circuit, so each thread gets its wait of up to 10 ms per pass.
        for (SaveToXlsThread* thread : liveThreads())
            running |= !thread->wait(10);
        if (!running)
            break;
    }
    // Deleting a running QThread is fatal, so this waits for the loop above. The slots are cleared
    // next because their pointers now dangle.
    qDeleteAll(liveThreads());
    ExportThread.fill(nullptr);
}

void TForm1::SpeedButton1Click()
{
    if (!m_dataModule)
        return;
    SaveDialog* dialog = m_dataModule->SaveDialog1;
    dialog->setFilterIndex(kBitmapFilterEntry);
    if (!dialog->execute())
        return;
    const Expected<void> saved =
        furnacePage(1).chart->saveBitmap(bitmapFileName(dialog->fileName()));
    if (!saved)
        ErrorBox::standard().report(saved.error().message);
}

} // namespace zel
