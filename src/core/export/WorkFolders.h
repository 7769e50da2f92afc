#pragma once

#include <QString>

namespace zel {

inline constexpr char kTempFolderName[] = "temp";
inline constexpr char kAutoSaveFolderName[] = "AutoSave";

// WorkDir + separator + name, WorkDir used exactly as captured.
QString joinPath(const QString& workDir, const QString& name);

// Creates "temp" and "AutoSave" one level deep inside workDir. A folder that
// exists or cannot be made is passed over: nothing at start-up depends on it.
void createWorkFolders(const QString& workDir);

// The process's current directory in the platform's notation.
QString currentWorkDir();

} // namespace zel
