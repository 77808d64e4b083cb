/*
 * Raises the engine's run-time errors in place of returning a NaN, an infinity from a zero divisor
 * or a wrapped integer. Each check comes before the operation or narrowing it guards, so a caller
 * gets either a usable value or an exception.
 */
#include "engine/base/errors.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vrn {

namespace {
std::string InOutMessage(int errorNumber) {
  std::string message = "I/O error";
  if (errorNumber != 0) {
    message += ": ";
    message += std::strerror(errorNumber);
  }
  return message;
}
}  // namespace

InOutError::InOutError(int errorNumber)
    : RunTimeError(InOutMessage(errorNumber)), errorNumber_(errorNumber) {}

long double Divide(long double numerator, long double denominator) {
  // NaN needs its own test, because it compares unequal to zero and would pass the checks below.
  if (std::isnan(numerator) || std::isnan(denominator)) throw InvalidOperation();
  if (denominator == 0.0L) {
    if (numerator == 0.0L) throw InvalidOperation();
    throw DivisionByZero();
  }
  return numerator / denominator;
}

long double SquareRoot(long double value) {
  if (std::isnan(value) || value < 0.0L) throw InvalidOperation();
  return std::sqrt(value);
}

long double Log10(long double value) {
  if (std::isnan(value) || value <= 0.0L) throw InvalidOperation();
  static const long double kLn10 = std::log(10.0L);
  return std::log(value) / kLn10;
}

int16_t TruncToInt16(long double value) {
  if (std::isnan(value)) throw InvalidOperation();
  // Truncating before the range test admits fractions just past the limits: 32767.9 becomes 32767
  // and passes, while 32768.0 is refused.
  const long double truncated = std::trunc(value);
  if (truncated < -32768.0L || truncated > 32767.0L) throw RangeError();
  return static_cast<int16_t>(truncated);
}

int16_t AddInt16(int16_t a, int16_t b) {
  // The sum is formed in int, where it cannot overflow: 30000 + 10000 gives 40000, which is then
  // refused.
  const int sum = int{a} + int{b};
  if (sum < std::numeric_limits<int16_t>::min() || sum > std::numeric_limits<int16_t>::max())
    throw IntegerOverflow();
  return static_cast<int16_t>(sum);
}

int16_t ToInt16(int64_t value) {
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    throw RangeError();
  return static_cast<int16_t>(value);
}

}  // namespace vrn
