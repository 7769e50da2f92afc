#pragma once

#include "core/instruments/InstrumentConfig.h"

#include <QVector>

namespace zel {

// One read request of a Modbus line and the readouts it serves.
struct RegisterBlock
{
    int unit = 1;
    RegisterFunction function = RegisterFunction::Holding;
    int address = 0;
    int count = 0;
    QVector<int> members; // the readouts' places in the list given
    QVector<int> offsets; // each member's first register, from address
};

// The requests that read the readouts: those of one unit and function
// whose registers lie within kMostRegistersPerRequest of each other, with
// at most `gap` registers between, share one; without grouping, one each.
// In the order of each request's first readout, so a line is read in the
// order the file gives where it can be.
QVector<RegisterBlock> registerBlocks(const QVector<ReadoutConfig>& readouts, bool group, int gap);

// The requests one block takes when it is read readout by readout.
QVector<RegisterBlock> splitRegisterBlock(const RegisterBlock& block,
                                          const QVector<ReadoutConfig>& readouts);

} // namespace zel
