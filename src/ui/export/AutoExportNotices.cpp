/*
 * Turns repeated export failures into one counted notice per furnace and reason, and the first
 * success after them into a single recovery notice. Both methods file their lines in the shared
 * ErrorBox under keys made from the furnace number, and each removes the other's. The failures
 * remembered per furnace decide whether a success is worth reporting.
 */
#include "AutoExportNotices.h"

#include "ui/safety/ErrorBox.h"

namespace zel {

namespace {

// failed() appends the reason to this key; succeeded() passes it bare to take the furnace's
// failure lines away.
QString failureKey(int furnaceNo)
{
    return QStringLiteral("auto-export/%1/failed/").arg(furnaceNo);
}

QString recoveryKey(int furnaceNo)
{
    return QStringLiteral("auto-export/%1/works").arg(furnaceNo);
}

} // namespace

void AutoExportNotices::failed(int furnaceNo, const Error& error, const QTime& at)
{
    if (furnaceNo < 1 || furnaceNo > int(m_failures.size()))
        return;
    // Errors without a reason are told apart by their message instead.
    const QString reason = error.reason.isEmpty() ? error.message : error.reason;
    // A new reason starts from a zero count, so its first failure reads "failed at" and its third
    // "failed 3 times, last at".
    Failure& failure = m_failures[size_t(furnaceNo - 1)][reason];
    ++failure.count;
    failure.lastAt = at;
    const QString when = noticeTime(at);
    const QString how =
        failure.count == 1
            ? QStringLiteral("failed at %1").arg(when)
            : QStringLiteral("failed %1 times, last at %2").arg(failure.count).arg(when);
    ErrorBox& notices = ErrorBox::notices();
    notices.removeLines(recoveryKey(furnaceNo));
    notices.reportLine(failureKey(furnaceNo) + reason,
                       QStringLiteral("Furnace %1: automatic export %2: %3; the rows stay in the "
                                      "data view")
                           .arg(furnaceNo)
                           .arg(how, error.message));
}

void AutoExportNotices::succeeded(int furnaceNo, int rowsWritten)
{
    if (furnaceNo < 1 || furnaceNo > int(m_failures.size()))
        return;
    auto& failures = m_failures[size_t(furnaceNo - 1)];
    // Without an earlier failure a success stays silent. Clearing the entries also makes the next
    // failure count from 1 again.
    if (failures.isEmpty())
        return;
    failures.clear();
    ErrorBox& notices = ErrorBox::notices();
    notices.removeLines(failureKey(furnaceNo));
    notices.reportLine(recoveryKey(furnaceNo),
                       QStringLiteral("Furnace %1: automatic export works again, %2 rows written")
                           .arg(furnaceNo)
                           .arg(rowsWritten));
}

} // namespace zel
