#pragma once
// The record's tables by channel and by level, as the report and the plots read them.

#include "engine/base/range_array.h"

namespace vrn {

using ChannelValues = RangeArray<double, 1, 3>;      // index: channel 1 red, 2 green, 3 blue
using LevelCounts = RangeArray<double, 0, 255>;      // index: grey level
using ChannelHistogram = RangeArray<LevelCounts, 1, 3>;

}  // namespace vrn
