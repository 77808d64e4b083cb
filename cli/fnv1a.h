#pragma once
// The 64-bit FNV-1a hash: the checksum of a shard's bytes and the digest of
// the input list it was made from, in its companion file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vrn::cli {

class Fnv1a {
 public:
  void Add(std::string_view bytes) {
    for (const char c : bytes) value_ = (value_ ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  // Sixteen lower-case hexadecimal digits.
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  uint64_t value_ = 14695981039346656037u;
};

}  // namespace vrn::cli
