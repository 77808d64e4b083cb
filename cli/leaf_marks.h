#pragma once
// The marked picture of --mark label: every kept leaf in a colour of its own,
// every dropped leaf grey, every other pixel as the scan has it.

#include <cstdint>
#include <vector>

#include "engine/canvas.h"
#include "engine/leaf_analysis.h"
#include "engine/leaf_labelling.h"

namespace vrn::cli {

inline constexpr Color kDroppedLeafColour = 0x808080;

// The colour of kept leaf `number` (from 1): hues spread by the golden angle,
// so that leaves numbered close together differ clearly.
Color KeptLeafColour(int number);

// Paints the leaves of `region` on `picture`, which holds the scan they were
// measured from: a pixel is leaf when its value in `channel` is at most
// `threshold`, and each leaf is found from its first pixel. `leaves` in
// numbering order, `kept` for each of them.
void PaintLeaves(MemoryCanvas& picture, const PassRegion& region, uint8_t channel, uint8_t threshold,
                 const std::vector<LeafShape>& leaves, const std::vector<bool>& kept);

}  // namespace vrn::cli
