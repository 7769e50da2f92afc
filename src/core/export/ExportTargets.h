#pragma once

#include "core/Expected.h"

#include <QString>

namespace zel {

// Where an export that replaces `name` (a name the operator chose) writes,
// as writing that file would: the name itself, or, for a symbolic link, the
// file it leads to, so that the link stays and its target gets the new
// contents. A folder, a file that is read-only (for this user, or for
// everybody, as "chmod a-w" and file managers mark it) and anything that is
// not a plain file are refused with the reason; nothing is changed.
Expected<QString> replaceableTarget(const QString& name);

} // namespace zel
