#pragma once

#include "core/journal/JournalRecovery.h"

#include <QStringList>

namespace zel {

// What the operator is told after a start-up recovery, one notice line
// each; every line names a few files at most, so the box fits the screen
// however many files a long journal filled.
QStringList recoveryNoticeLines(const RecoveryReport& report);

} // namespace zel
