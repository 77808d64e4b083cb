/*
 * Rewrites text so that control bytes and malformed UTF-8 become visible escapes. EscapedText and
 * QuotedName share one loop, Escape, which at each position tries the short escapes, then the
 * other control bytes, then asks Utf8SequenceLength for a whole character, and copies only what
 * passes.
 */
#include "cli/terminal_text.h"

#include <cstdint>

namespace vrn::cli {

std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // `at` must lie inside the text; only the bytes after the lead are checked against its end.
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  uint32_t code;
  // The leads 0xC0 and 0xC1 could only begin overlong forms, so they end in the 0 below, as stray
  // continuation bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  // A value too small for its length is overlong: E0 80 AF would spell 0x2F in three bytes.
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

namespace {

void AppendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The escape of a single byte, or nothing when the byte needs a \x form or
// stands for itself.
const char* ShortEscape(unsigned char c, bool inQuotes) {
  switch (c) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    case '\\': return "\\\\";
    case '"': return inQuotes ? "\\\"" : nullptr;
    default: return nullptr;
  }
}

bool IsC1Control(const std::string& text, std::size_t at, std::size_t length) {
  // U+0080 to U+009F are encoded as C2 80 to C2 9F.
  return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

std::string Escape(const std::string& text, bool inQuotes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (const char* escape = ShortEscape(c, inQuotes)) {
      out += escape;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, c);
      ++i;
    } else if (const std::size_t length = Utf8SequenceLength(text, i); length == 0) {
      // Only one byte is consumed, so a valid character right after a bad byte is still
      // recognised.
      AppendHex(out, c);
      ++i;
    } else if (IsC1Control(text, i, length)) {
      AppendHex(out, c);
      AppendHex(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string EscapedText(const std::string& text) { return Escape(text, false); }

std::string QuotedName(const std::string& name) {
  // A double quote alone does not force quoting: a"b stays bare.
  if (Escape(name, false) == name) return name;
  return "\"" + Escape(name, true) + "\"";
}

}  // namespace vrn::cli
