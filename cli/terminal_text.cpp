/*
 * Rewrites text byte by byte so that control bytes and invalid UTF-8 come out as visible escapes,
 * while valid multi-byte characters are copied whole. Both public functions share Escape and
 * differ in whether double quotes are escaped too.
 */
#include "cli/terminal_text.h"

#include <cstdint>

#include "run/utf8_text.h"

namespace vrn::cli {

namespace {

void AppendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  // High digit first: byte 0x1B gives index 1, then 11, hence \x1b.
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

// U+0080 to U+009F are encoded as C2 80 to C2 9F; C2 A0 is the first character past them.
bool IsC1Control(const std::string& text, std::size_t at, std::size_t length) {
  return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

std::string Escape(const std::string& text, bool inQuotes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Comes before the range test below, which would otherwise write a tab as \x09 instead of \t.
    if (const char* escape = ShortEscape(c, inQuotes)) {
      out += escape;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, c);
      ++i;
    } else if (const std::size_t length = run::Utf8SequenceLength(text, i); length == 0) {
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
  // A double quote alone does not force quoting: a"b stays bare, but with a tab after it becomes
  // "a\"b\t".
  if (Escape(name, false) == name) return name;
  return "\"" + Escape(name, true) + "\"";
}

}  // namespace vrn::cli
