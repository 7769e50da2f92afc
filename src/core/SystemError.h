#pragma once

#include "core/Expected.h"

namespace zel {

// "<what> <path>: <the system's reason for errno>", with the reason kept on
// its own as well, the way every failure of a file call reads.
Error systemError(const QString& what, const QString& path, int error);

} // namespace zel
