#pragma once
// File names and reasons as they are written to a terminal: control bytes and
// bytes that are not UTF-8 escaped C-style, so a name can neither forge a line
// nor send escape sequences, and two different names never read the same.

#include <cstddef>
#include <string>

namespace vrn::cli {

// `text` with control bytes written as \n, \t, \r, \a, \b, \f, \v or \xHH,
// C1 control characters and bytes that are not UTF-8 as \xHH, and
// backslashes doubled.
std::string EscapedText(const std::string& text);

// A name as it is, when it holds only printable characters and no backslash;
// otherwise "the name" in double quotes, escaped as EscapedText does and its
// double quotes as \". A bare name never holds a backslash and a quoted one
// always does, so two names never read the same.
std::string QuotedName(const std::string& name);

}  // namespace vrn::cli
