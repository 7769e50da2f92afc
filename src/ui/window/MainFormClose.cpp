#include "ui/window/MainForm.h"

#include "core/export/ExportNames.h"
#include "ui/alarms/AlarmCentre.h"
#include "ui/export/SaveDialog.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace zel {

namespace {

// The operator is asked before alarms nobody has seen go unwatched; a close
// without asking (a signal) only says how many on the terminal.
bool settleUnacknowledgedAlarms(TForm1& window, TDModule* module,
                                QPointer<QMessageBox>& questionShown, bool withoutAsking)
{
    LiveInstruments* live = module ? module->liveInstruments() : nullptr;
    AlarmCentre* alarms = live ? live->alarms() : nullptr;
    if (!alarms || alarms->unacknowledgedCount() == 0)
        return true;
    if (withoutAsking) {
        std::fprintf(stderr, "zel-furnace-controller: closed while %s.\n",
                     qPrintable(alarms->unacknowledgedText()));
        alarms->closing();
        return true;
    }
    QMessageBox question(QMessageBox::Warning, window.BaseCaption,
                         QStringLiteral("%1 (see Instruments, Alarms).\n\nClose the console all "
                                        "the same?")
                             .arg(alarms->unacknowledgedText()),
                         QMessageBox::NoButton, &window);
    question.setObjectName(QStringLiteral("AlarmsCloseQuestion"));
    QPushButton* close = question.addButton(QStringLiteral("&Close"), QMessageBox::AcceptRole);
    QPushButton* cancel = question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter keeps the console watching.
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    questionShown = &question;
    question.exec();
    if (question.clickedButton() != close)
        return false;
    alarms->closing();
    return true;
}

} // namespace

void TForm1::FormClose()
{
    Closing = true;
}

void TForm1::closeWithoutAsking()
{
    m_closeWithoutAsking = true;
    // A close already under way (its question open) ignores a second one:
    // take its dialog down and close once its loop has unwound.
    if (cancelOpenDialogs()) {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_closeDecided) {
        event->accept();
        return;
    }
    event->ignore();
    // A dialog's own event loop must unwind before the window can go; the
    // close is taken up again once it has.
    if (cancelOpenDialogs()) {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    // Exports still waiting for the disk end first: their rows are then
    // saved or not, never half way.
    m_exports->finishRunning();
    if (!settleUnacknowledgedAlarms(*this, m_dataModule, m_closeQuestion, m_closeWithoutAsking))
        return;
    if (!settleUnsavedRows())
        return;
    finishClose();
    event->accept();
}

bool TForm1::cancelOpenDialogs()
{
    bool nested = false;
    if (m_dataModule && m_dataModule->SaveDialog1->cancel())
        nested = true;
    if (m_closeQuestion && m_closeQuestion->isVisible()) {
        m_closeQuestion->reject();
        nested = true;
    }
    // Shown without a loop of its own: closing it is enough.
    ErrorBox::standard().closeBox();
    return nested;
}

bool TForm1::settleUnsavedRows()
{
    const std::array<int, kFurnaceCount> unsaved = unsavedRowCounts();
    if (std::all_of(unsaved.begin(), unsaved.end(), [](int rows) { return rows == 0; }))
        return true;

    if (!m_closeWithoutAsking) {
        QStringList lines;
        const QLocale locale;
        for (int n = 1; n <= kFurnaceCount; ++n) {
            if (const int rows = unsaved[size_t(n - 1)]; rows > 0)
                lines << (rows == 1 ? QStringLiteral("Furnace %1: 1 row").arg(n)
                                    : QStringLiteral("Furnace %1: %2 rows")
                                          .arg(n)
                                          .arg(locale.toString(rows)));
        }
        QMessageBox question(QMessageBox::Question, BaseCaption,
                             QStringLiteral("These rows are not saved in any file yet:\n\n%1\n\n"
                                            "Save them to the %2 folder before closing?")
                                 .arg(lines.join(u'\n'), QLatin1String(kAutoSaveFolderName)),
                             QMessageBox::NoButton, this);
        question.setObjectName(QStringLiteral("CloseQuestion"));
        QPushButton* save =
            question.addButton(QStringLiteral("&Save and close"), QMessageBox::AcceptRole);
        QPushButton* discard = question.addButton(QStringLiteral("Close &without saving"),
                                                  QMessageBox::DestructiveRole);
        QPushButton* cancel = question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        question.setDefaultButton(save);
        question.setEscapeButton(cancel);
        m_closeQuestion = &question;
        question.exec();
        // Taken down by a close that saves without asking: that close, queued
        // behind this question, does the rest.
        if (m_closeWithoutAsking)
            return false;
        if (question.clickedButton() == discard)
            return true;
        if (question.clickedButton() != save)
            return false;
    }

    const Expected<void> saved = saveUnsavedRows();
    if (saved)
        return true;
    if (m_closeWithoutAsking) {
        // Nobody may be there to answer: the journal keeps the rows for the
        // next start, and the console ends as asked. Said as it is when the
        // journal cannot keep them either.
        const Expected<void> kept = m_journalKeeper.keepForNextStart();
        if (kept) {
            std::fprintf(stderr, "zel-furnace-controller: %s; the rows stay in the journal.\n",
                         qPrintable(saved.error().message));
        } else {
            std::fprintf(stderr,
                         "zel-furnace-controller: %s; the journal cannot keep the unsaved rows "
                         "either (%s): they are lost.\n",
                         qPrintable(saved.error().message), qPrintable(kept.error().message));
            m_lostUnsavedRows = true;
        }
        return true;
    }
    ErrorBox::standard().report(
        QStringLiteral("%1\nThe window stays open; no row is lost.").arg(saved.error().message));
    return false;
}

Expected<void> TForm1::saveUnsavedRows()
{
    for (int n = 1; n <= kFurnaceCount; ++n) {
        const LogTable& table = furnacePage(n).log->table();
        const int unsaved = table.unsavedRowCount();
        if (unsaved == 0)
            continue;
        const auto failed = [n](const Error& error) {
            return Error{QStringLiteral("Furnace %1: %2").arg(n).arg(error.message), error.reason};
        };
        if (const Expected<void> folder = autoSaveFolderReady(); !folder)
            return failed(folder.error());
        // Only what no file holds yet: rows an export by hand wrote stay in
        // the view, and are in their file already.
        const Expected<QStringList> written = writeFurnaceLog(
            n, autoSaveFileName(WorkDir, n, m_clock.now()), true, table.rowCount() - unsaved);
        if (!written)
            return failed(written.error());
        // Nobody may be watching the window: the terminal says where the rows went.
        if (m_closeWithoutAsking) {
            int left = unsaved;
            for (const QString& file : *written) {
                const int rows = qMin(left, kMaxSheetDataRows);
                left -= rows;
                std::fprintf(stdout, "zel-furnace-controller: furnace %d: %d %s saved to %s\n", n,
                             rows, rows == 1 ? "row" : "rows",
                             qPrintable(QDir::toNativeSeparators(file)));
            }
            std::fflush(stdout);
        }
    }
    return {};
}

void TForm1::finishClose()
{
    m_closeDecided = true;
    FormClose();
    m_exports->dropPending();
    if (const Expected<void> closed = m_journalKeeper.closed(); !closed)
        std::fprintf(stderr,
                     "zel-furnace-controller: %s; the rows it holds come back in recovered "
                     "files at the next start.\n",
                     qPrintable(closed.error().message));
    // Closing the main window ends the application, message boxes or not.
    QCoreApplication::quit();
}

std::array<int, kFurnaceCount> TForm1::unsavedRowCounts() const
{
    std::array<int, kFurnaceCount> counts{};
    for (int n = 1; n <= kFurnaceCount; ++n)
        counts[size_t(n - 1)] = m_furnaces[size_t(n - 1)].page().log->table().unsavedRowCount();
    return counts;
}

} // namespace zel
