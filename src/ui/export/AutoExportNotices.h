#pragma once

#include "core/Expected.h"

#include <QHash>
#include <QString>
#include <QTime>

#include <array>

namespace zel {

// What the operator learns of automatic exports in the notice box: one line
// per furnace and reason, with how often and when it last failed, instead of
// a line per attempt; and, once an export of that furnace succeeds again,
// one line saying so in their place.
class AutoExportNotices
{
public:
    void failed(int furnaceNo, const Error& error, const QTime& at);
    void succeeded(int furnaceNo, int rowsWritten);

private:
    struct Failure
    {
        int count = 0;
        QTime lastAt;
    };
    // Per furnace, by reason, since its last successful automatic export.
    std::array<QHash<QString, Failure>, 4> m_failures;
};

} // namespace zel
