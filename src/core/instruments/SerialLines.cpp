/*
 * Holds the built-in settings of the serial lines. The list is built on the first call, in the
 * table's order, and every caller gets a reference to that one list. Lines differ only in name and
 * speed; the remaining settings are the same for all.
 */
#include "SerialLines.h"

namespace zel {

const QVector<SerialLineDefaults>& serialLineDefaults()
{
    static const QVector<SerialLineDefaults> lines = [] {
        struct Line
        {
            const char* name;
            int baud;
        };
        static constexpr Line kLines[] = {
            {"Cp1_307", 9600}, {"Cp1_tp", 9600}, {"Cp_plc", 38400}, {"Cp1_tc", 9600},
            {"Cp2_307", 9600}, {"Cp2_tp", 9600}, {"Cp2_tc", 9600},  {"Cp3_307", 9600},
            {"Cp3_tp", 9600},  {"Cp3_tc", 9600}, {"Cp4_307", 9600}, {"Cp4_tp", 9600},
            {"Cp4_tc", 9600},
        };
        QVector<SerialLineDefaults> all;
        for (const Line& line : kLines)
            all.append({QString::fromLatin1(line.name), line.baud, 8, LineParity::None, 1});
        return all;
    }();
    return lines;
}

} // namespace zel
