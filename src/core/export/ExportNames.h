#pragma once

#include <QDateTime>
#include <QString>

namespace zel {

// The name an export is written under: the chosen name with its extension,
// if it has one after the last separator, replaced by ".xls".
QString xlsExportName(const QString& chosen);

// <workDir>/AutoSave/F<n>_yyyy-MM-dd_hh-mm-ss.xls, the same on every locale so
// that the files sort by time.
QString autoSaveFileName(const QString& workDir, int furnaceNo, const QDateTime& now);

// The automatic name with "_recovered" before ".xls", for rows taken from the
// journal of a console that ended without a clean close.
QString recoveredFileName(const QString& workDir, int furnaceNo, const QDateTime& now);

// The trend picture is saved under the chosen name with ".bmp" appended as is.
QString bitmapFileName(const QString& chosen);

// The first file of a split export is the name itself; file n > 1 gets "_part<n>"
// before the extension: run.xls, run_part2.xls, run_part3.xls.
QString exportPartName(const QString& fileName, int part);

// "<name>_<n>.xls" for n > 1, the name itself for n = 1: the names an
// automatic export takes in turn when its own is already there (two exports
// named by the same second).
QString numberedExportName(const QString& fileName, int n);

} // namespace zel
