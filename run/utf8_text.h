#pragma once
// UTF-8 in texts that may hold any bytes: file names, separators.

#include <cstddef>
#include <string>

namespace vrn::run {

// U+REPLACEMENT CHARACTER, which stands for a byte that is no part of a UTF-8 sequence.
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or 0
// when the bytes there are not one.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);

// Whether every byte of the text is part of a well-formed UTF-8 sequence.
bool IsUtf8(const std::string& text);

// The text as valid UTF-8: each byte that is no part of a UTF-8 sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& text);

// The bytes of `bytes` in base64 (RFC 4648, padded): how a record keeps a
// name that is not UTF-8.
std::string Base64(const std::string& bytes);

}  // namespace vrn::run
