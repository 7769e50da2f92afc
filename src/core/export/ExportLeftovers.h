#pragma once

#include <QByteArray>
#include <QString>

namespace zel {

// What an export keeps beside its files while it writes them, under names
// no operator gives: a staging file ".<name>.zel-<token>.tmp", locked by the
// export for as long as it runs, and, on file systems that can neither link
// a file nor rename one without replacing, a claim on the final name that
// holds only claimMarker(token) until the staging file replaces it. An
// export killed in the middle leaves them behind; the first export in the
// folder after the console starts removes them. What this console could not
// remove itself (a stick pulled in the middle of an export) goes at its next
// export into that folder.

// A fresh token: 16 lower-case hex digits.
QString newStagingToken();
QString stagingPath(const QString& finalPath, const QString& token);
QByteArray claimMarker(const QString& token);

// Removes the staging files in `folder` whose export has ended (nobody
// holds their lock) and, for each, its claim while the claim still holds
// the marker. Files of running exports and every other file stay.
void removeDeadLeftovers(const QString& folder);

// removeDeadLeftovers(), the first time this process names `folder` and
// again after forgetLeftoversCleared(folder). Otherwise what a dead export
// left is there from before the console started (or is another console's,
// cleared at the next start): reading a folder of thousands of exports again
// at every export would cost more than writing one. Any thread.
void removeDeadLeftoversOnce(const QString& folder);
// Makes the next removeDeadLeftoversOnce(folder) look again: for an export
// of this process that failed there or left a name it could not remove.
// Called once its files are closed, so that nothing of it is still held
// when the folder is read. Any thread.
void forgetLeftoversCleared(const QString& folder);

} // namespace zel
