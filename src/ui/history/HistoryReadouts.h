#pragma once

#include "core/instruments/ReadoutText.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace zel {

// How the History window draws and names a furnace's readout ("Edit_LV",
// without the furnace prefix): its colour, its caption, the form its page
// shows it in; pressures (the scientific form) go on the logarithmic axis.
struct HistoryReadoutLook
{
    QString caption;
    QColor colour;
    ReadoutFormat format;
    bool pressure = false;
};

HistoryReadoutLook historyReadoutLook(const QString& readout);

// The readouts in the order the furnace page shows them (pressures, gas,
// turbo pump, thermocouples, zones), any other after them by name.
QStringList orderedReadouts(QStringList readouts);

// A value as the readout's page shows it, without the page's width limit.
QString historyValueShown(const QString& readout, double value);

} // namespace zel
