#pragma once
// The scans window's names of the settings in its messages: the labels of
// the fields that set them.

#include <string>

#include "run/settings.h"

namespace vrn {

// `setting` as the window names it; `withValue` asks for the field to give
// it in ("give the scan's resolution with the Resolution box").
std::string SettingLabel(run::Setting setting, bool withValue);

}  // namespace vrn
