/*
 * Maps the window's record of lost rows to the process exit code.
 */
#include "ExitCode.h"

#include "ui/window/MainForm.h"

namespace zel {

int exitCodeOf(const TForm1& window)
{
    return window.lostUnsavedRows() ? kExitRowsLost : kExitRowsKept;
}

} // namespace zel
