#include "ui/window/MainForm.h"

#include "core/export/ExportNames.h"
#include "core/export/LogFileExport.h"
#include "ui/chart/TrendChart.h"
#include "ui/export/ProgressBarSink.h"
#include "ui/export/SaveDialog.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/Tag.h"
#include "ui/window/StatusBar.h"

#include <QTimer>

namespace zel {

namespace {
constexpr int kBitmapFilterEntry = 2;
} // namespace

void TForm1::F1_Save2ExcelClick()
{
    const int n = tagOf(sender());
    if (n < 1 || n > kFurnaceCount || !m_dataModule)
        return;
    // Set by the sampler's trigger: the automatic export skips the dialog.
    const bool automatic = furnace(n).autoSavePending();
    if (!automatic) {
        SaveDialog* dialog = m_dataModule->SaveDialog1;
        if (!dialog->execute())
            return;
        ExportFileName[n - 1] = dialog->fileName();
    }
    m_exports->request({n, automatic, ExportFileName[n - 1]});
}

Expected<QStringList> TForm1::SaveToXls(const ExportQueue::Request& request, QString& fileName)
{
    const int furnaceNo = request.furnaceNo;
    if (!request.automatic) {
        fileName = xlsExportName(request.fileName);
        StatusBar1->setPanelText(2, fileName);
    } else {
        fileName = autoSaveFileName(WorkDir, furnaceNo, m_clock.now());
    }
    const Expected<QStringList> written = writeFurnaceLog(furnaceNo, fileName, request.automatic);
    if (written)
        fileName = written->constFirst();
    return written;
}

Expected<QStringList> TForm1::writeFurnaceLog(int furnaceNo, const QString& fileName,
                                              bool automatic)
{
    FurnacePage& page = furnacePage(furnaceNo);
    ProgressBarSink progress(page.progress);
    const Expected<QStringList> written =
        exportLogFile(fileName, LogTableSheetSource(page.log->table()), &progress,
                      m_journalKeeper.exportOptions(furnaceNo, automatic));
    if (written) {
        page.log->markAllSaved();
        m_journalKeeper.rowsSettled(furnaceNo);
    }
    return written;
}

void TForm1::runExportRequest(const ExportQueue::Request& request)
{
    // Once the close is decided its rows are saved or let go: an export
    // still waiting would only write them a second time.
    if (!m_dataModule || Closing)
        return;
    const int furnaceNo = request.furnaceNo;
    FurnaceState& state = furnace(furnaceNo);
    FurnacePage& page = state.page();
    QString fileName;
    const Expected<QStringList> written = SaveToXls(request, fileName);

    if (!written) {
        if (!request.automatic) {
            ErrorBox::standard().report(
                QStringLiteral("Furnace %1: %2. No file was changed; the rows stay in the data "
                               "view.")
                    .arg(furnaceNo)
                    .arg(written.error().message));
            return;
        }
        // Nothing is lost: no file was changed, the rows stay for the next
        // attempt and sampling goes on.
        state.setAutoSavePending(false);
        setTimerEnabled(state.samplingTimer(), true);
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
    if (!request.automatic)
        return;
    m_autoExportNotices.succeeded(furnaceNo, rows);
    startLogAfresh(furnaceNo);
    state.setAutoSavePending(false);
    setTimerEnabled(state.samplingTimer(), true);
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
