#pragma once
// Run-time errors of the engine. Each kind is raised at the point where the
// arithmetic or the file operation fails. The analysis record's passes let
// them reach the picture window, whose error box shows them; a measurement
// (engine/measure) catches them at its edge and returns them as a Problem.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vrn {

class RunTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index or a value outside its declared range.
class RangeError : public RunTimeError {
 public:
  RangeError() : RunTimeError("Range check error") {}
};

// A whole-number result that does not fit its type.
class IntegerOverflow : public RunTimeError {
 public:
  IntegerOverflow() : RunTimeError("Integer overflow") {}
};

// 0/0, the square root or logarithm of a value outside its domain, NaN.
class InvalidOperation : public RunTimeError {
 public:
  InvalidOperation() : RunTimeError("Invalid floating point operation") {}
};

// A non-zero value divided by zero.
class DivisionByZero : public RunTimeError {
 public:
  DivisionByZero() : RunTimeError("Floating point division by zero") {}
};

// A file operation that the system reported as failed.
class InOutError : public RunTimeError {
 public:
  // errorNumber 0 gives the plain message.
  explicit InOutError(int errorNumber = 0);
  int ErrorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// Checked arithmetic. Intermediate results are long double (x87 extended
// precision on x86-64); callers round a named value to double when storing it.

// numerator / denominator; 0/0 is an invalid operation, x/0 a division by zero.
long double Divide(long double numerator, long double denominator);

long double SquareRoot(long double value);  // negative or NaN: invalid operation

// Common logarithm as ln(value) / ln(10); value <= 0 or NaN: invalid operation.
long double Log10(long double value);

// Truncation toward zero into a signed 16-bit integer: NaN is an invalid
// operation, anything outside -32768..32767 (infinities too) a range error.
int16_t TruncToInt16(long double value);

// a + b in 16-bit signed arithmetic; overflow raises IntegerOverflow.
int16_t AddInt16(int16_t a, int16_t b);

// A 16-bit signed value from a wider one; outside the range a RangeError.
int16_t ToInt16(int64_t value);

}  // namespace vrn
