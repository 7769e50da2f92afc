/*
 * Builds an Error from an errno value, decoding the text of strerror() from the local 8-bit
 * encoding.
 */
#include "SystemError.h"

#include <QDir>

#include <cstring>

namespace zel {

Error systemError(const QString& what, const QString& path, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return Error{QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason),
                 reason};
}

} // namespace zel
