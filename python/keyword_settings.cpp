/*
 * Turns the keyword arguments of a Python call into run::Settings, and spells settings back as
 * keywords for error messages. SettingsOfKeywords finds the setting of each key, skips a None and
 * hands any other value to Read, whose switch converts it through the typed helpers and stores it.
 * The helpers refuse a value by throwing pybind11's type_error or value_error, so the half-filled
 * settings are dropped with the call. Settings::Check runs last, once every keyword is stored,
 * because it judges settings together. All of this handles Python objects, so the GIL must be held
 * throughout.
 */
#include "python/keyword_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/vocabulary.h"
#include "run/quantity_text.h"

namespace py = pybind11;

namespace vrn::python {

namespace {

using run::Setting;

// The settings a keyword gives; the marks and the memory budget are the
// command's alone.
constexpr Setting kKeywordSettings[] = {
    Setting::kChannel, Setting::kMethod, Setting::kTotal, Setting::kRegion, Setting::kDpi,
    Setting::kReferenceAt, Setting::kReferenceArea, Setting::kLeaves, Setting::kMinArea, Setting::kMaxArea,
    Setting::kExcludeEdge, Setting::kLesions, Setting::kLesionBelow, Setting::kSampleSeparators, Setting::kJobs,
    Setting::kTrim, Setting::kReferenceColor, Setting::kReferenceMargin, Setting::kReferenceLargest,
    Setting::kSplitTouching, Setting::kSplitTolerance,
};

// Compares with the setting's own name, so the match is exact. Settings left out of the table,
// kMark and kMaxMemory, give nullopt too, and the caller then refuses them like a misspelt
// keyword.
std::optional<Setting> KeywordSetting(std::string_view keyword) {
  for (const Setting setting : kKeywordSettings)
    if (run::SettingName(setting) == keyword) return setting;
  return std::nullopt;
}

// Runs the object's own __repr__, which may itself raise; that exception then replaces the message
// being built.
std::string Repr(const py::handle& value) { return py::repr(value); }

std::string TypeName(const py::handle& value) { return py::str(value.get_type().attr("__name__")); }

// Whether `value` is an instance of the abstract number `kind` of the module
// numbers ("Integral", "Real"), as NumPy's scalars are; a bool is none.
bool IsNumber(const py::handle& value, const char* kind) {
  // Python's bool is a subclass of int and would pass as Integral, so it is ruled out first;
  // otherwise True would be read as 1.
  return !PyBool_Check(value.ptr()) && py::isinstance(value, py::module_::import("numbers").attr(kind));
}

// Returns the exception for the caller to throw.
py::value_error Beyond32Bits(const std::string& keyword, const py::handle& value) {
  return py::value_error("bad " + keyword + " " + Repr(value) +
                         ": beyond the whole numbers from -2147483648 to 2147483647");
}

// A whole number (IsNumber "Integral") in the 32 bits the settings hold it in;
// `whole` is reported for one beyond them.
int32_t Int32Of(const std::string& keyword, const py::handle& number, const py::handle& whole) {
  int overflow = 0;
  // py::int_ turns a NumPy integer into a Python int first. A number too big for long long gives
  // -1 with `overflow` set and raises nothing: 2**70 comes back as -1, which lies within 32 bits,
  // so the flag has to be tested as well as the range. 3000000000 leaves the flag at 0 and is
  // caught by the comparison with INT32_MAX.
  const long long value = PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(number)).ptr(),
                                                       &overflow);
  if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) throw Beyond32Bits(keyword, whole);
  return static_cast<int32_t>(value);
}

int32_t WholeNumberOf(const std::string& keyword, const py::handle& value, const std::string& kind) {
  if (!IsNumber(value, "Integral")) throw py::type_error(keyword + " must be " + kind + ", not " + Repr(value));
  return Int32Of(keyword, value, value);
}

// A point or a region: whole numbers, as many as `parts` names.
template <std::size_t N>
std::array<int32_t, N> WholeNumbersOf(const std::string& keyword, const py::handle& value,
                                      const std::array<const char*, N>& parts) {
  std::string names;
  for (const char* part : parts) names += (names.empty() ? "" : ", ") + std::string(part);
  const auto refused = [&] {
    return py::type_error(keyword + " must be " + std::to_string(N) + " whole numbers (" + names + "), not " +
                          Repr(value));
  };
  // A str or bytes has a length and can be iterated, so b"ab" would otherwise pass as the point
  // (97, 98). An object without __len__, such as a generator, is refused before py::len could
  // raise an error of its own.
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || !py::hasattr(value, "__len__") ||
      py::len(value) != N)
    throw refused();
  // The items are collected and counted again because an object's iteration need not yield as many
  // as its __len__ states; the loop below indexes N of them. Each is held by an owned reference,
  // since the iterator may drop its own.
  std::vector<py::object> items;
  for (const py::handle item : py::iter(value)) items.push_back(py::reinterpret_borrow<py::object>(item));
  if (items.size() != N) throw refused();
  std::array<int32_t, N> numbers{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!IsNumber(items[i], "Integral")) throw refused();
    // Passes the whole value along, so that one coordinate out of range is reported with the full
    // point or region.
    numbers[i] = Int32Of(keyword, items[i], value);
  }
  return numbers;
}

// An area: a number of mm2, or a str with its unit (run/quantity_text.h),
// in pixels only where `pixelsAllowed`.
run::Area AreaOf(const std::string& keyword, const py::handle& value, bool pixelsAllowed = false) {
  if (py::isinstance<py::str>(value)) {
    const std::string text = value.cast<std::string>();
    std::string why;
    if (const std::optional<run::Area> area = run::ReadArea(text, pixelsAllowed, why)) return *area;
    throw py::value_error("bad " + keyword + " '" + text + "': " + why);
  }
  // Integers, NumPy scalars and fractions count as Real; decimal.Decimal does not and is refused.
  if (!IsNumber(value, "Real"))
    throw py::type_error(keyword + " must be a number of mm2 or a str such as '0.7cm2', not " + Repr(value));
  return {py::float_(py::reinterpret_borrow<py::object>(value)), false};
}


bool SwitchOf(const std::string& keyword, const py::handle& value) {
  // Only True and False themselves pass: 0, 1 and NumPy's own bool are refused. Both are single
  // objects, so comparing the pointer is enough to tell them apart.
  if (!PyBool_Check(value.ptr())) throw py::type_error(keyword + " must be True or False, not " + Repr(value));
  return value.ptr() == Py_True;
}

std::string TextOf(const std::string& keyword, const py::handle& value) {
  if (!py::isinstance<py::str>(value)) throw py::type_error(keyword + " must be a str, not " + TypeName(value));
  return value.cast<std::string>();
}

// A channel or a method by its name, numbers first..last.
uint8_t NamedOf(const std::string& keyword, const py::handle& value, std::optional<uint8_t> (*named)(std::string_view),
                std::string_view (*nameOf)(uint8_t), uint8_t first, uint8_t last) {
  const std::string name = TextOf(keyword, value);
  if (const std::optional<uint8_t> found = named(name)) return *found;
  std::string names;
  // Joins the accepted names for the message: three of them read 'a', 'b' or 'c'. The counter is
  // an int so that the loop would still end if `last` were 255.
  for (int number = first; number <= last; ++number)
    names += std::string(number == first ? "" : number == last ? " or " : ", ") + "'" +
             std::string(nameOf(static_cast<uint8_t>(number))) + "'";
  throw py::value_error("bad " + keyword + " '" + name + "': expected " + names);
}

// Expects a value other than None. Trim, the reference margin, the lesion threshold and the split
// tolerance are checked here for their type alone, not for a range.
void Read(Setting setting, const py::handle& value, run::Settings& settings) {
  const std::string keyword(run::SettingName(setting));
  switch (setting) {
    case Setting::kChannel:
      settings.channel = NamedOf(keyword, value, ChannelNamed, ChannelName, kChannelRed, kChannelBlue);
      break;
    case Setting::kMethod:
      settings.method = NamedOf(keyword, value, MethodNamed, MethodName, kMethodDiscriminant, kMethodMinimumErr);
      break;
    case Setting::kTotal: settings.total = SwitchOf(keyword, value); break;
    case Setting::kRegion: {
      const auto corners = WholeNumbersOf<4>(keyword, value, {"left", "top", "right", "bottom"});
      settings.region = PassRegion{corners[0], corners[1], corners[2], corners[3]};
      break;
    }
    case Setting::kDpi:
      // Just the text 'file' is accepted as a str; '300' falls through to the number test and
      // raises TypeError.
      if (py::isinstance<py::str>(value) && value.cast<std::string>() == "file") {
        settings.dpiSource = run::DpiSource::kFile;
      } else {
        settings.dpiSource = run::DpiSource::kNumber;
        if (!IsNumber(value, "Real"))
          throw py::type_error(keyword + " must be a number or 'file', not " + Repr(value));
        settings.dpi = py::float_(py::reinterpret_borrow<py::object>(value));
      }
      break;
    case Setting::kReferenceAt: settings.referenceAt = WholeNumbersOf<2>(keyword, value, {"x", "y"}); break;
    // Pixels are not allowed here, so the value is in mm2 and can be stored without looking at its
    // unit.
    case Setting::kReferenceArea: settings.referenceAreaMm2 = AreaOf(keyword, value).value; break;
    case Setting::kLeaves: settings.leaves = SwitchOf(keyword, value); break;
    // A limit may be given in pixels as well, so both fields are handed over along with the area.
    case Setting::kMinArea: run::SetAreaLimit(AreaOf(keyword, value, true), settings.minAreaMm2, settings.minAreaPx); break;
    case Setting::kMaxArea: run::SetAreaLimit(AreaOf(keyword, value, true), settings.maxAreaMm2, settings.maxAreaPx); break;
    case Setting::kExcludeEdge: settings.excludeEdge = SwitchOf(keyword, value); break;
    case Setting::kLesions: settings.lesions = SwitchOf(keyword, value); break;
    case Setting::kLesionBelow:
      if (!IsNumber(value, "Real")) throw py::type_error(keyword + " must be a number, not " + Repr(value));
      settings.lesionBelow = py::float_(py::reinterpret_borrow<py::object>(value));
      break;
    case Setting::kSplitTouching: settings.splitTouching = SwitchOf(keyword, value); break;
    case Setting::kSplitTolerance:
      if (!IsNumber(value, "Real")) throw py::type_error(keyword + " must be a number, not " + Repr(value));
      settings.splitTolerancePx = py::float_(py::reinterpret_borrow<py::object>(value));
      break;
    case Setting::kSampleSeparators:
      settings.sampleSeparators = TextOf(keyword, value);
      if (settings.sampleSeparators.empty())
        throw py::value_error(keyword + " needs the characters that end a sample's name");
      break;
    case Setting::kJobs:
      // The settings' 0 is the default, which Python gives as None.
      settings.jobs = WholeNumberOf(keyword, value, "a whole number");
      // A 0 must be stopped before it is taken for the default, as if the keyword had not been
      // given.
      if (settings.jobs < 1)
        throw py::value_error("bad " + keyword + " '" + std::to_string(settings.jobs) +
                              "': expected a whole number from 1 to " + std::to_string(run::kMostJobs));
      break;
    case Setting::kReferenceColor: {
      const std::string colour = TextOf(keyword, value);
      if (colour != "red" && colour != "blue")
        throw py::value_error("bad " + keyword + " '" + colour + "': expected 'red' or 'blue'");
      // The test above leaves two texts, so whatever is not 'red' is 'blue'.
      settings.referenceColour = colour == "red" ? kChannelRed : kChannelBlue;
      break;
    }
    case Setting::kReferenceMargin: settings.referenceMargin = WholeNumberOf(keyword, value, "a whole number"); break;
    case Setting::kReferenceLargest: settings.referenceLargest = SwitchOf(keyword, value); break;
    case Setting::kTrim:
      settings.trim = WholeNumberOf(keyword, value, "a whole number of pixels");
      break;
    // KeywordSetting does not return these two. They are listed in place of a default label, so a
    // compiler can warn about a setting added without a case.
    case Setting::kMark:
    case Setting::kMaxMemory: break;  // no keyword
  }
}

}  // namespace

run::Settings SettingsOfKeywords(const py::kwargs& keywords) {
  run::Settings settings;
  for (const auto& [key, value] : keywords) {
    const std::string keyword = py::str(key);
    const std::optional<Setting> setting = KeywordSetting(keyword);
    if (!setting) throw py::type_error("unexpected keyword argument '" + keyword + "'");
    // None is skipped after the name is looked up, so a misspelt keyword raises even when its
    // value is None.
    if (!value.is_none()) Read(*setting, value, settings);
  }
  // Check receives KeywordSpelling so that its message names settings as the Python caller wrote
  // them.
  if (const Problem problem = settings.Check(KeywordSpelling)) throw py::value_error(problem.detail);
  return settings;
}

// Without a value this gives the bare keyword; with one it adds a pattern of what to write, such
// as "dpi=N". Settings with no pattern of their own get "=...".
std::string KeywordSpelling(Setting setting, bool withValue) {
  const std::string keyword(run::SettingName(setting));
  if (!withValue) return keyword;
  switch (setting) {
    case Setting::kDpi:
    case Setting::kJobs: return keyword + "=N";
    case Setting::kReferenceAt: return keyword + "=(X, Y)";
    case Setting::kReferenceColor: return keyword + "='red'|'blue'";
    case Setting::kReferenceLargest: return keyword + "=True";
    case Setting::kReferenceArea:
    case Setting::kMinArea:
    case Setting::kMaxArea: return keyword + "=MM2";
    case Setting::kSampleSeparators: return keyword + "=CHARS";
    default: return keyword + "=...";
  }
}

}  // namespace vrn::python
