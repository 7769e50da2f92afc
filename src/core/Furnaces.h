#pragma once

namespace zel {

// The furnaces the console watches, numbered 1 to kFurnaceCount: one page,
// one data view, one journal stream and one export at a time each.
inline constexpr int kFurnaceCount = 4;

} // namespace zel
