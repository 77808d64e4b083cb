#pragma once
// The measurement's settings of the package's keywords, checked as Python
// checks arguments: a value of the wrong type raises TypeError naming its
// keyword, a value out of range or settings that cannot go together raise
// ValueError in the keywords' words.

#include <pybind11/pybind11.h>

#include <string>

#include "run/settings.h"

namespace vrn::python {

// The settings of `keywords`, each keyword the name of its setting
// (run::SettingName); None leaves a setting at its default.
run::Settings SettingsOfKeywords(const pybind11::kwargs& keywords);

// The settings as Python names them: the keyword, with a value "dpi=N".
std::string KeywordSpelling(run::Setting setting, bool withValue);

}  // namespace vrn::python
