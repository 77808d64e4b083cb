/*
 * Words a setting for messages through a single switch over its enumerators, and hands a value
 * that matches no case to run::SettingName.
 */
#include "gui/scans/setting_labels.h"

namespace vrn {

std::string SettingLabel(run::Setting setting, bool withValue) {
  using run::Setting;
  // There is no default branch, so a compiler that warns about unhandled enumerators can point to
  // a setting added without a label here.
  switch (setting) {
    case Setting::kChannel: return "Channel";
    case Setting::kMethod: return "Method";
    case Setting::kTotal: return "whole-region statistics";
    case Setting::kRegion: return "Region";
    // The one case that looks at withValue: a message asking for the number reads "the Resolution
    // box", one that just names the setting reads "Resolution".
    case Setting::kDpi: return withValue ? "the Resolution box" : "Resolution";
    case Setting::kReferenceAt: return "Reference point";
    case Setting::kReferenceArea: return "Reference area";
    case Setting::kLeaves: return "the leaves table";
    case Setting::kMinArea: return "Leaf area from";
    case Setting::kMaxArea: return "Leaf area to";
    case Setting::kExcludeEdge: return "Exclude edge leaves";
    case Setting::kLesions: return "Lesions";
    case Setting::kLesionBelow: return "Lesions below";
    case Setting::kSampleSeparators: return "Sample separator";
    case Setting::kMark: return "label pictures";
    case Setting::kMaxMemory: return "the memory budget";
    case Setting::kJobs: return "jobs";
    case Setting::kSplitTouching: return "Split touching leaves";
    case Setting::kSplitTolerance: return "Split tolerance";
    case Setting::kTrim: return "Trim";
    case Setting::kReferenceColor: return "a colour reference";
    case Setting::kReferenceMargin: return "the reference margin";
    case Setting::kReferenceLargest: return "the largest object";
  }
  // Reached when no case returned; it also gives the function a result on that path.
  return std::string(run::SettingName(setting));
}

}  // namespace vrn
