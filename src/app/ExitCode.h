#pragma once

namespace zel {

class TForm1;

// What the process ends with. A run's outcome is in its files, so it is 0
// whenever every unsaved row went to a file or stays in the journal for the
// next start; 1 only when a close could do neither and rows were lost.
inline constexpr int kExitRowsKept = 0;
inline constexpr int kExitRowsLost = 1;

int exitCodeOf(const TForm1& window);

} // namespace zel
