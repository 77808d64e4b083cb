// Threshold selection from the region's histogram of one channel. Within a
// formula intermediate results are long double; every named value is rounded
// to double when it is stored, as the statements below do.

#include <cstdint>
#include <optional>

#include "engine/base/errors.h"
#include "engine/passes/leaf_analysis.h"
#include "engine/passes/pass_support.h"

namespace vrn {

namespace {

// Count, sum of v and sum of v*v over levels first..last of a histogram; a
// level above 255 is a range error, levels below 0 hold nothing.
struct ClassSums {
  double n = 0, s = 0, q = 0;
};

ClassSums SumLevels(const LevelCounts& h, int first, int last) {
  if (last > 255) throw RangeError();
  ClassSums sums;
  for (int v = first < 0 ? 0 : first; v <= last; ++v) {
    const double count = h[v];
    sums.n += count;
    sums.s += v * count;
    sums.q += static_cast<double>(v) * v * count;
  }
  return sums;
}

// The shared scheme of the iterative methods: start at the median level, make
// passes until the threshold repeats or 201 passes are done, store the
// threshold that the last pass evaluated.
template <typename Pass>
uint8_t Iterate(const LevelCounts& h, Pass pass) {
  double total = 0;
  for (int v = 0; v <= 255; ++v) total += h[v];
  double running = 0;
  int start = 0;
  for (;; ++start) {
    running += h[start];  // past 255 the index is out of range
    if (running > total / 2.0L) break;
  }
  int16_t next = static_cast<int16_t>(start == 0 ? 1 : start);
  int16_t threshold;
  int passes = 0;
  do {
    threshold = next;
    ++passes;
    next = pass(threshold, total);
    if (next == 0) next = 1;
  } while (!(passes > 200 || next == threshold));
  return static_cast<uint8_t>(threshold);
}

int16_t IntermeanPass(const LevelCounts& h, int16_t t) {
  const ClassSums lower = SumLevels(h, 0, t);
  const double m1 = static_cast<double>(Divide(lower.s, lower.n));
  const ClassSums upper = SumLevels(h, t + 1, 255);
  const double m2 = static_cast<double>(Divide(upper.s, upper.n));
  return TruncToInt16((static_cast<long double>(m1) + m2) / 2.0L);
}

int16_t MinimumErrPass(const LevelCounts& h, int16_t t, double total) {
  const ClassSums lower = SumLevels(h, 0, t);
  const double m1 = static_cast<double>(Divide(lower.s, lower.n));
  const double v1 = static_cast<double>(Divide(lower.q, lower.n) - static_cast<long double>(m1) * m1);
  const double p1 = static_cast<double>(Divide(lower.n, total));
  const ClassSums upper = SumLevels(h, t + 1, 255);
  const double m2 = static_cast<double>(Divide(upper.s, upper.n));
  const double v2 = static_cast<double>(Divide(upper.q, upper.n) - static_cast<long double>(m2) * m2);
  const double p2 = static_cast<double>(Divide(upper.n, total));

  using L = long double;
  const double a = static_cast<double>(Divide(1, v1) - Divide(1, v2));
  const double b = static_cast<double>(Divide(m1, v1) - Divide(m2, v2));
  const double c = static_cast<double>(Log10(Divide(L{v1} * p2 * p2, L{v2} * p1 * p1)) +
                                       (Divide(L{m1} * m1, v1) - Divide(L{m2} * m2, v2)));
  double d = static_cast<double>(L{b} * b - L{a} * c);
  if (d < 0) d = 0;
  const double x = static_cast<double>(Divide(SquareRoot(d) + b, a));
  return TruncToInt16(x);
}

}  // namespace

void LeafAnalysis::SelectThreshold(uint8_t ch) {
  std::optional<LevelCounts> whole;
  if (LeftOutLevels != nullptr && ch >= kChannelRed && ch <= kChannelBlue) {
    whole = RegionHist[ch];
    for (int v = 0; v <= 255; ++v) RegionHist[ch][v] -= (*LeftOutLevels)[v];
  }
  AtScopeEnd restore([&] {
    if (whole) RegionHist[ch] = *whole;
  });
  switch (Method) {
    case kMethodDiscriminant: DiscriminantThreshold(ch); break;
    case kMethodIntermean: IntermeanThreshold(ch); break;
    case kMethodMinimumErr: MinimumErrThreshold(ch); break;
    default: break;  // no other method exists
  }
}

void LeafAnalysis::DiscriminantThreshold(uint8_t ch) {
  const LevelCounts& h = RegionHist[ch];
  int lmax = 0;
  for (int v = 255; v >= 0; --v)
    if (h[v] > 0) { lmax = v; break; }
  int lmin = 0;
  for (int v = 0; v <= 255; ++v)
    if (h[v] > 0) { lmin = v; break; }

  const ClassSums all = SumLevels(h, 0, lmax);
  const double n = all.n;
  const double mean = static_cast<double>(Divide(all.s, n));  // an empty table: 0/0

  using L = long double;
  auto score = [&](int t) {
    const ClassSums lower = SumLevels(h, lmin, t);
    const ClassSums upper = SumLevels(h, t + 1, lmax);
    const double w1 = static_cast<double>(Divide(lower.n, n));
    const double mu1 = static_cast<double>(Divide(lower.s, L{n} * w1));
    const double w2 = static_cast<double>(Divide(upper.n, n));
    const double mu2 = static_cast<double>(Divide(upper.s, L{n} * w2));
    return static_cast<double>((L{mu1} - mean) * w1 * (L{mu1} - mean) + (L{mu2} - mean) * w2 * (L{mu2} - mean));
  };

  double best = score(lmin);
  int threshold = lmin;
  for (int t = lmin + 1; t <= lmax - 1; ++t) {
    const double candidate = score(t);
    if (candidate > best) {
      best = candidate;
      threshold = t;
    }
  }
  Threshold = static_cast<uint8_t>(threshold);
}

void LeafAnalysis::IntermeanThreshold(uint8_t ch) {
  const LevelCounts& h = RegionHist[ch];
  Threshold = Iterate(h, [&](int16_t t, double) { return IntermeanPass(h, t); });
}

void LeafAnalysis::MinimumErrThreshold(uint8_t ch) {
  const LevelCounts& h = RegionHist[ch];
  Threshold = Iterate(h, [&](int16_t t, double total) { return MinimumErrPass(h, t, total); });
}

}  // namespace vrn
