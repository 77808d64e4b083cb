/*
 * Intersects an inclusive rectangle with a picture; a selection wholly outside comes back with
 * crossed edges, hence empty.
 */
#include "engine/base/region.h"

#include <algorithm>

namespace vrn {

PassRegion ClipToPicture(const PassRegion& s, int width, int height) {
  return PassRegion{std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, width - 1),
                    std::min(s.bottom, height - 1)};
}

}  // namespace vrn
