#pragma once

#include <QString>

namespace zel {

// The path a device setting names: relative paths are taken from the
// working directory, bare names ("ttyUSB0") from /dev as the serial port does.
QString devicePath(const QString& device);

// Whether the device is a terminal (a character device) owned by the
// dialout group, the group Debian gives serial adapters.
bool isDialoutTerminal(const QString& path);

// "cannot open: <the system's reason>"; where the system refused for
// permission on a dialout terminal, with what the user can do about it.
QString cannotOpenReason(const QString& path, const QString& systemReason, bool permissionDenied);

} // namespace zel
