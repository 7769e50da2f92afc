/*
 * Plans which register reads serve a list of readouts. Grouping sorts the readouts by place,
 * merges neighbours in one pass, then puts the requests back in list order; splitRegisterBlock
 * undoes a merge. A block's members and offsets run in parallel, and members are indices into the
 * list, so that list must stay unchanged while its blocks are in use.
 */
#include "RegisterBlocks.h"

#include "core/instruments/InstrumentValues.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace zel {

namespace {

RegisterBlock singleBlock(const QVector<ReadoutConfig>& readouts, int member)
{
    const ReadoutConfig& readout = readouts[member];
    return {readout.unit, readout.function, readout.address, registerCount(readout.type), {member},
            {0}};
}

} // namespace

QVector<RegisterBlock> registerBlocks(const QVector<ReadoutConfig>& readouts, bool group, int gap)
{
    QVector<int> order(readouts.size());
    std::iota(order.begin(), order.end(), 0);
    if (!group) {
        QVector<RegisterBlock> blocks;
        for (const int member : order)
            blocks.append(singleBlock(readouts, member));
        return blocks;
    }
    // Neighbours by unit, function and register, the file's order breaking ties.
    std::stable_sort(order.begin(), order.end(), [&readouts](int a, int b) {
        const ReadoutConfig& x = readouts[a];
        const ReadoutConfig& y = readouts[b];
        return std::tuple(x.unit, int(x.function), x.address) <
               std::tuple(y.unit, int(y.function), y.address);
    });
    QVector<RegisterBlock> blocks;
    for (const int member : order) {
        const ReadoutConfig& readout = readouts[member];
        // One past the readout's last register, as lastEnd is for the block.
        const int end = readout.address + registerCount(readout.type);
        if (!blocks.isEmpty()) {
            RegisterBlock& last = blocks.last();
            const int lastEnd = last.address + last.count;
            // With gap 2, a block of registers 10 and 11 has lastEnd 12 and takes a one-register
            // readout at 14: its offset is 4 and the count becomes 5, registers 12 and 13 being
            // read for nothing.
            const bool fits = last.unit == readout.unit && last.function == readout.function &&
                              readout.address <= lastEnd + gap &&
                              std::max(end, lastEnd) - last.address <= kMostRegistersPerRequest;
            if (fits) {
                last.members.append(member);
                last.offsets.append(readout.address - last.address);
                // The larger end counts because readouts may overlap: a one-register readout at 10
                // must not shrink a block that already reaches 12.
                last.count = std::max(end, lastEnd) - last.address;
                continue;
            }
        }
        blocks.append(singleBlock(readouts, member));
    }
    // Members stand in register order, so the first in the list has to be searched for. No block
    // is empty, which makes the dereference valid.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const RegisterBlock& a, const RegisterBlock& b) {
                         return *std::min_element(a.members.begin(), a.members.end()) <
                                *std::min_element(b.members.begin(), b.members.end());
                     });
    return blocks;
}

QVector<RegisterBlock> splitRegisterBlock(const RegisterBlock& block,
                                          const QVector<ReadoutConfig>& readouts)
{
    // Sorted in a copy, so that the single reads follow the list's order rather than the
    // registers'.
    QVector<int> members = block.members;
    std::sort(members.begin(), members.end());
    QVector<RegisterBlock> blocks;
    for (const int member : members)
        blocks.append(singleBlock(readouts, member));
    return blocks;
}

} // namespace zel
