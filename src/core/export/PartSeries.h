#pragma once

#include "core/Expected.h"

#include <QString>
#include <QStringList>

namespace zel {

// The split parts an earlier export left under a name: "<name>_partK.xls"
// continues that export only when the file the name held was a whole first
// part of this console and so was every part before K, each holding a
// part's full `rowsPerPart` rows. Anything else that merely carries such a
// name - an earlier export of a short log by hand, another program's sheet,
// a link - is somebody's file and stays.

// How many of `paths`, from the first on, are console sheets holding
// `rowsPerPart` rows: read before an export replaces them.
int fullLeadingParts(const QStringList& paths, int rowsPerPart);

// Whether an export of `partsWritten` parts to `fileName` may have stale
// parts to remove: the part after its last is a plain file. Asked first, so
// that the usual export, with nothing after it, reads none of the files it
// replaces.
bool mayLeaveStaleParts(const QString& fileName, int partsWritten);

// Removes the parts after `partsWritten` that continue the series, given
// that the `partsWritten` files the export replaced were all full. Fails
// with the part that stays although it continues the series: it then
// reads as this export's continuation.
Expected<void> removeStaleParts(const QString& fileName, int partsWritten, int rowsPerPart);

} // namespace zel
