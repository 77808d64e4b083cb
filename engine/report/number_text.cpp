#include "engine/report/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vrn {

namespace {

// printf's "%.*f" gives the correctly rounded text but resolves exact ties to
// even; a value exactly halfway at `decimals` is moved one unit outwards so
// that the tie goes away from zero (87.125 gives 87.13).
bool IsExactTie(double value, int decimals) {
  char exact[512];
  // A double that is an exact tie has exactly decimals + 1 decimals, so 40
  // more digits show it whole; any other double differs within them.
  const int n = std::snprintf(exact, sizeof exact, "%.*f", decimals + 40, value);
  if (n <= 0 || n >= static_cast<int>(sizeof exact)) return false;
  const char* point = std::strchr(exact, '.');
  if (point == nullptr) return false;
  const char* tail = point + 1 + decimals;
  if (*tail != '5') return false;
  for (const char* p = tail + 1; *p != '\0'; ++p)
    if (*p != '0') return false;
  return true;
}

}  // namespace

std::string FormatFixed(double value, int width, int decimals) {
  if (std::isfinite(value) && IsExactTie(value, decimals))
    value = std::nextafter(value, value > 0 ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity());
  char text[512];
  const int n = std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  if (n < 0) return std::string();
  if (n < static_cast<int>(sizeof text)) return std::string(text, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%*.*f", width, decimals, value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string WholeNumber(double value) {
  if (!std::isfinite(value)) return FormatFixed(value, 0, 0);
  return FormatFixed(std::trunc(value), 0, 0);
}

std::string LeafAreaText(double areaMm2) { return FormatFixed(areaMm2, 0, 2); }

}  // namespace vrn
