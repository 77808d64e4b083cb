#include "engine/formats/sample_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vrn {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Five pixels (15 bytes) a step with one byte shuffle; each 16-byte store's
// last byte is written again by the next step or the plain loop after it.
__attribute__((target("ssse3"))) std::size_t SwapRedAndBlueSsse3(const uint8_t* in, std::size_t pixels,
                                                                  uint8_t* out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t x = 0;
  for (; x + 6 <= pixels; x += 5, in += 15, out += 15)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
  return x;
}

// Four pixels (16 bytes in, 12 out) a step; each store's last four bytes are
// written again by the next step or the plain loop after it.
__attribute__((target("ssse3"))) std::size_t RgbaToBgrSsse3(const uint8_t* in, std::size_t pixels, uint8_t* out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t x = 0;
  for (; x + 6 <= pixels; x += 4, in += 16, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
  return x;
}
#endif

}  // namespace

void RgbaToBgr(const uint8_t* in, std::size_t pixels, uint8_t* out) {
  std::size_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) x = RgbaToBgrSsse3(in, pixels, out);
#endif
  for (in += 4 * x, out += 3 * x; x < pixels; ++x, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

void SwapRedAndBlue(const uint8_t* in, std::size_t pixels, uint8_t* out) {
  std::size_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) x = SwapRedAndBlueSsse3(in, pixels, out);
#endif
  for (in += 3 * x, out += 3 * x; x < pixels; ++x, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

}  // namespace vrn
