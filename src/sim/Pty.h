#pragma once

#include <QString>

namespace zel::sim {

// A pseudo-terminal in raw mode. The simulator keeps the terminal's own
// side open too, so its side never reads an end while nobody else has the
// terminal open.
struct Pty
{
    int master = -1;
    int slave = -1;
    QString path; // the terminal's side, e.g. /dev/pts/7

    static Pty open(QString& error);
    void close();
};

// Points `link` at `target`, replacing an earlier link in one step, so a
// console never finds the name missing while the simulator restarts.
bool pointLink(const QString& link, const QString& target, QString& error);

} // namespace zel::sim
