#pragma once

#include <QString>

namespace zel {

// Whether a file begins as the sheets this console writes do (as written now
// or by versions before the code page record). Another program's sheet,
// whatever its name, does not.
bool isConsoleSheet(const QString& path);

// The data rows of a whole sheet this console wrote, read from its closing
// records; -1 for any other file, or one cut short.
int consoleSheetRows(const QString& path);

} // namespace zel
