#pragma once
// Rows of 3-byte pixels 32 at a time with AVX2 instructions, for the passes
// and the leaves: each 128-bit half of a register holds one block of 16
// pixels, split into one register per stored byte. Call the AVX2 forms only
// where HasAvx2() is true.

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VRN_X86 1
#endif

namespace vrn {

#ifdef VRN_X86

inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

namespace avx2 {

// Shuffle control that moves byte 3j + channel of a 48-byte block of 16
// pixels to byte j, taking it from the block's 16-byte part `part`; the
// other bytes become 0.
constexpr std::array<uint8_t, 16> GatherControl(int channel, int part) {
  std::array<uint8_t, 16> control{};
  for (int j = 0; j < 16; ++j) {
    const int at = 3 * j + channel;
    control[j] = at / 16 == part ? static_cast<uint8_t>(at % 16) : uint8_t{0x80};
  }
  return control;
}

template <int Channel, int Part>
inline constexpr std::array<uint8_t, 16> kGather = GatherControl(Channel, Part);

__attribute__((target("avx2"))) inline __m256i LoadControl(const std::array<uint8_t, 16>& control) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(control.data())));
}

__attribute__((target("avx2"))) inline __m256i LoadTwo(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline uint64_t AddLanes64(__m256i v) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((target("avx2"))) inline uint64_t AddLanes32(__m256i v) {
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  uint64_t total = 0;
  for (uint32_t lane : lanes) total += lane;
  return total;
}

// Splits 32 pixels (96 bytes) into one register per stored byte, byte j of
// each the byte of pixel j.
class PixelSplitter {
 public:
  __attribute__((target("avx2"))) PixelSplitter()
      : gather_{{LoadControl(kGather<0, 0>), LoadControl(kGather<0, 1>), LoadControl(kGather<0, 2>)},
                {LoadControl(kGather<1, 0>), LoadControl(kGather<1, 1>), LoadControl(kGather<1, 2>)},
                {LoadControl(kGather<2, 0>), LoadControl(kGather<2, 1>), LoadControl(kGather<2, 2>)}} {}

  __attribute__((target("avx2"))) void Split(const uint8_t* p, __m256i (&channel)[3]) const {
    const __m256i part[3] = {LoadTwo(p, p + 48), LoadTwo(p + 16, p + 64), LoadTwo(p + 32, p + 80)};
    for (int b = 0; b < 3; ++b) channel[b] = Gather(part, b);
  }

  // Byte b of each of the 32 pixels alone.
  __attribute__((target("avx2"))) __m256i Channel(const uint8_t* p, int b) const {
    const __m256i part[3] = {LoadTwo(p, p + 48), LoadTwo(p + 16, p + 64), LoadTwo(p + 32, p + 80)};
    return Gather(part, b);
  }

 private:
  __attribute__((target("avx2"))) __m256i Gather(const __m256i (&part)[3], int b) const {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(part[0], gather_[b][0]), _mm256_shuffle_epi8(part[1], gather_[b][1])),
        _mm256_shuffle_epi8(part[2], gather_[b][2]));
  }

  const __m256i gather_[3][3];
};

}  // namespace avx2

#else

inline bool HasAvx2() { return false; }

#endif

}  // namespace vrn
