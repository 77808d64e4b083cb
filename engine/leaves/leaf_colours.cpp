#include "engine/leaves/leaf_colours.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "engine/base/avx2_pixels.h"

namespace vrn {

namespace {

double Quotient(int green, int red) { return static_cast<double>(green - red) / static_cast<double>(green + red); }

}  // namespace

LesionTest::LesionTest(double below) {
  if (!(below >= -1 && below <= 1)) throw std::invalid_argument("lesion threshold outside -1 to 1");
  none_ = below == -1;
  black_ = below > 0;
  // For each green level the largest red level that is no lesion (red 0
  // gives 1, never below), found by halving since the quotient falls as
  // red rises; p / q the largest of their ratios.
  for (int green = 1; green <= 255; ++green) {
    int low = 0, high = 255;
    while (low < high) {
      const int middle = (low + high + 1) / 2;
      if (Quotient(green, middle) < below)
        high = middle - 1;
      else
        low = middle;
    }
    if (low * q_ > p_ * green) {
      p_ = static_cast<uint16_t>(low);
      q_ = static_cast<uint16_t>(green);
    }
  }
}

void SumRunColoursPortable(LeafRowPixels row, int from, int to, const LesionTest* lesions, RunColours& colours,
                           uint64_t* lesionBits) {
  int64_t sums[3] = {}, squares[3] = {};
  const uint8_t* pixel = row.first + static_cast<std::ptrdiff_t>(from) * row.bytes;
  for (int x = from; x <= to; ++x, pixel += row.bytes) {
    for (int c = 0; c < 3; ++c) {
      const int level = pixel[2 - c];  // stored blue, green, red
      sums[c] += level;
      squares[c] += level * level;
    }
    if (lesions != nullptr && lesions->IsLesion(pixel[2], pixel[1])) {
      ++colours.lesionPx;
      lesionBits[x / 64] |= uint64_t{1} << (x % 64);
    }
  }
  for (int c = 0; c < 3; ++c) {
    colours.sums[c] += sums[c];
    colours.squares[c] += squares[c];
  }
}

#ifdef VRN_X86

namespace {

// Loaded at 32 - count: count bytes of 0xFF, then zeros.
constexpr std::array<uint8_t, 64> RunMaskBytes() {
  std::array<uint8_t, 64> bytes{};
  for (int i = 0; i < 32; ++i) bytes[i] = 0xFF;
  return bytes;
}
constexpr std::array<uint8_t, 64> kRunMask = RunMaskBytes();

}  // namespace

// 32 pixels at a time, the bytes past the run masked to 0 so that they add
// nothing; the last block of the row is copied into zeros first. Sums come
// from sums of absolute differences with 0, squares from multiply-adds of
// the bytes widened to 16 bits: a 32-bit lane gains at most 4 x 255^2 a
// block, and a run of kMaxRowPixels has 2048 blocks. The lesion test
// multiplies the widened red and green levels by q and p; R q - G p,
// saturated at 0, is nonzero for a lesion pixel.
__attribute__((target("avx2"))) void SumRunColoursAvx2(const uint8_t* row, int rowPixels, int from, int to,
                                                       const LesionTest* lesions, RunColours& colours,
                                                       uint64_t* lesionBits) {
  const avx2::PixelSplitter split;
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums[3] = {zero, zero, zero}, squares[3] = {zero, zero, zero};
  const bool findLesions = lesions != nullptr && !lesions->None();
  const bool blackLesions = findLesions && lesions->Black();
  const __m256i p = _mm256_set1_epi16(static_cast<short>(findLesions ? lesions->P() : 0));
  const __m256i q = _mm256_set1_epi16(static_cast<short>(findLesions ? lesions->Q() : 0));
  alignas(32) uint8_t rest[96];
  for (int x = from; x <= to; x += 32) {
    const int count = std::min(32, to + 1 - x);
    const uint8_t* block = row + 3 * static_cast<std::ptrdiff_t>(x);
    if (x + 32 > rowPixels) {
      std::memset(rest, 0, sizeof rest);
      std::memcpy(rest, block, 3 * static_cast<std::size_t>(rowPixels - x));
      block = rest;
    }
    __m256i channel[3];
    split.Split(block, channel);
    const __m256i inRun = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRunMask.data() + 32 - count));
    __m256i low[3], high[3];
    for (int b = 0; b < 3; ++b) {
      const __m256i bytes = _mm256_and_si256(channel[b], inRun);
      sums[b] = _mm256_add_epi64(sums[b], _mm256_sad_epu8(bytes, zero));
      low[b] = _mm256_unpacklo_epi8(bytes, zero);
      high[b] = _mm256_unpackhi_epi8(bytes, zero);
      squares[b] =
          _mm256_add_epi32(squares[b], _mm256_add_epi32(_mm256_madd_epi16(low[b], low[b]), _mm256_madd_epi16(high[b], high[b])));
    }
    if (!findLesions) continue;
    // Stored byte 2 is red, 1 green.
    const __m256i noLow = _mm256_cmpeq_epi16(
        _mm256_subs_epu16(_mm256_mullo_epi16(low[2], q), _mm256_mullo_epi16(low[1], p)), zero);
    const __m256i noHigh = _mm256_cmpeq_epi16(
        _mm256_subs_epu16(_mm256_mullo_epi16(high[2], q), _mm256_mullo_epi16(high[1], p)), zero);
    // Packing the halves back restores the pixels' order within each 128-bit lane.
    uint32_t lesion = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(noLow, noHigh)));
    if (blackLesions)
      lesion |= static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(channel[2], channel[1]), zero)));
    if (count < 32) lesion &= (uint32_t{1} << count) - 1;
    colours.lesionPx += std::popcount(lesion);
    const int shift = x % 64;
    lesionBits[x / 64] |= uint64_t{lesion} << shift;
    if (shift > 32 && (lesion >> (64 - shift)) != 0) lesionBits[x / 64 + 1] |= uint64_t{lesion} >> (64 - shift);
  }
  for (int b = 0; b < 3; ++b) {
    colours.sums[2 - b] += static_cast<int64_t>(avx2::AddLanes64(sums[b]));
    colours.squares[2 - b] += static_cast<int64_t>(avx2::AddLanes32(squares[b]));
  }
}

#else

void SumRunColoursAvx2(const uint8_t* row, int, int from, int to, const LesionTest* lesions, RunColours& colours,
                       uint64_t* lesionBits) {
  SumRunColoursPortable({row, 3}, from, to, lesions, colours, lesionBits);
}

#endif

void SumRunColours(LeafRowPixels row, int rowPixels, int from, int to, const LesionTest* lesions,
                   RunColours& colours, uint64_t* lesionBits) {
  if (row.bytes == 3 && HasAvx2())
    SumRunColoursAvx2(row.first, rowPixels, from, to, lesions, colours, lesionBits);
  else
    SumRunColoursPortable(row, from, to, lesions, colours, lesionBits);
}

}  // namespace vrn
