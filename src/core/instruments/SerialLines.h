#pragma once

#include "core/instruments/InstrumentConfig.h"

#include <QVector>

namespace zel {

// The thirteen configured serial lines in creation order, with the settings
// each has until a site file says otherwise.
const QVector<SerialLineDefaults>& serialLineDefaults();

} // namespace zel
