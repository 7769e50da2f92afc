/*
 * Decides how each readout of the history looks: caption, colour, number form and axis. Caption,
 * colour and order come from one table, while the form comes from the furnace page's own control
 * rows, so that page and history write a value alike. Readouts that the table lacks still get a
 * look and a place after the others.
 */
#include "HistoryReadouts.h"

#include "ui/furnace/FurnaceLayout.h"
#include "ui/look/Palette.h"

#include <QHash>

#include <algorithm>

namespace zel {

namespace {

using namespace palette;

// The place in kKnown is also the sorting rank in orderedReadouts(), so moving a row moves the
// readout in the window and in what is exported.
struct KnownReadout
{
    const char* readout;
    const char* caption;
    QColor colour;
};

// The trend chart's colours for the readouts it draws too.
const KnownReadout kKnown[] = {
    {"Edit_LV", "Low vacuum (Torr)", clRed},
    {"Edit_HV", "High vacuum (Torr)", clLime},
    {"Edit_GF", "Gas (sccm)", fromColorNumber(33023)},
    {"Edit_TPS", "Turbo pump (rpm)", clYellow},
    {"Edit_TC1", "TC1 (\u2103)", QColor(64, 128, 255)},
    {"Edit_TC2", "TC2 (\u2103)", clWhite},
    {"Edit_TC3", "TC3 (\u2103)", fromColorNumber(7552708)},
    {"Edit_TC4", "TC4 (\u2103)", clFuchsia},
    {"Edit_TCC", "TCC (\u2103)", clAqua},
    {"Edit_Z1l", "Zone 1 left (\u2103)", QColor(255, 160, 160)},
    {"Edit_Z1r", "Zone 1 right (\u2103)", QColor(255, 200, 120)},
    {"Edit_Z2l", "Zone 2 left (\u2103)", QColor(160, 255, 160)},
    {"Edit_Z2r", "Zone 2 right (\u2103)", QColor(120, 220, 200)},
    {"Edit_Z3l", "Zone 3 left (\u2103)", QColor(170, 170, 255)},
    {"Edit_Z3r", "Zone 3 right (\u2103)", QColor(220, 170, 255)},
};

// The table's index for a readout, or -1 for one it lacks; callers must check the sign before
// indexing.
int knownIndex(const QString& readout)
{
    for (int i = 0; i < int(std::size(kKnown)); ++i) {
        if (readout == QLatin1String(kKnown[i].readout))
            return i;
    }
    return -1;
}

// The page's initial texts give each readout's form, as for the live readouts.
ReadoutFormat formatOf(const QString& readout)
{
    // Built at the first call and kept, as the page's rows are walked just once.
    static const QHash<QString, ReadoutFormat> formats = [] {
        QHash<QString, ReadoutFormat> byName;
        for (const layout::ControlRow& row : layout::pageControls()) {
            if (row.kind != layout::ControlKind::Readout)
                continue;
            QString name = QString::fromLatin1(row.name);
            // The rows carry the furnace number as a literal placeholder: "F%1_Edit_LV" becomes
            // "Edit_LV", the name the history uses.
            name.remove(QLatin1String("F%1_"));
            byName.insert(name, readoutFormatFor(QString::fromLatin1(row.text)));
        }
        return byName;
    }();
    return formats.value(readout, ReadoutFormat{ReadoutForm::Whole, 0});
}

} // namespace

HistoryReadoutLook historyReadoutLook(const QString& readout)
{
    HistoryReadoutLook look;
    look.format = formatOf(readout);
    // The axis follows from the page's form and not from the table, so a readout that the table
    // lacks goes on the logarithmic axis too if its page shows it in scientific form.
    look.pressure = look.format.form == ReadoutForm::Scientific;
    if (const int known = knownIndex(readout); known >= 0) {
        // The captions hold the degree sign U+2103, which Latin-1 lacks, so they are decoded as
        // UTF-8.
        look.caption = QString::fromUtf8(kKnown[known].caption);
        look.colour = kKnown[known].colour;
    } else {
        look.caption = readout;
        look.colour = clSilver;
    }
    return look;
}

QStringList orderedReadouts(QStringList readouts)
{
    std::sort(readouts.begin(), readouts.end(), [](const QString& a, const QString& b) {
        // Readouts outside the table share the rank 15, one past its last index, and are then
        // sorted by name. Edit_X, Edit_GF, Edit_LV rank 15, 2, 0 and come out as Edit_LV, Edit_GF,
        // Edit_X.
        const auto rank = [](const QString& r) {
            const int known = knownIndex(r);
            return known < 0 ? int(std::size(kKnown)) : known;
        };
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a < b;
    });
    return readouts;
}

QString historyValueShown(const QString& readout, double value)
{
    ReadoutFormat format = formatOf(readout);
    const ReadoutText text = readoutText(format, value);
    return text.isReading() ? text.logged : QStringLiteral("no reading");
}

} // namespace zel
