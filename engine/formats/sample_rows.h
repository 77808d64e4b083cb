#pragma once
// Sample conversions shared by the picture decoders and the measurement
// (internal to the engine).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vrn {

// Three-byte pixels with their first and third bytes swapped: red, green,
// blue as blue, green, red, and back. `in` and `out` do not overlap.
void SwapRedAndBlue(const uint8_t* in, std::size_t pixels, uint8_t* out);

// Four-byte red, green, blue, alpha pixels as blue, green, red; the alpha is dropped.
void RgbaToBgr(const uint8_t* in, std::size_t pixels, uint8_t* out);

// A 16-bit sample as 8 bits: round(v / 257), exact in integers (v / 257 is
// never halfway between two whole numbers).
inline uint8_t EightBits(uint16_t v) { return static_cast<uint8_t>((2u * v + 257u) / 514u); }

// 8-bit grey values as blue, green, red pixels.
inline void GreyToBgr(const uint8_t* grey, int pixels, uint8_t* bgr) {
  for (int x = 0; x < pixels; ++x, bgr += 3) bgr[0] = bgr[1] = bgr[2] = grey[x];
}

// `count` native-order 16-bit samples as 8-bit ones.
inline void SixteenToEight(const uint8_t* samples, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, samples + 2 * i, 2);
    out[i] = EightBits(v);
  }
}

}  // namespace vrn
