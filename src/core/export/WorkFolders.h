#pragma once

#include "core/Expected.h"

#include <QString>

namespace zel {

inline constexpr char kTempFolderName[] = "temp";
inline constexpr char kAutoSaveFolderName[] = "AutoSave";

// How making each working folder went: made or already there, or the
// system's own reason why not.
struct WorkFolderResults
{
    Expected<void> temp;
    Expected<void> autoSave;
};

// Creates "temp" and "AutoSave" one level deep inside workDir. A folder that
// cannot be made does not stop the start; its reason is kept, so that what
// fails later for want of it can say why it is missing.
WorkFolderResults createWorkFolders(const QString& workDir);

// The process's current directory in the platform's notation.
QString currentWorkDir();

} // namespace zel
