#pragma once
// The stand-in checks its configuration as sing-box 1.13.2 checks one at start, as far as the
// configurations this program hands it reach: the keys each type takes, the tags referenced and
// given twice, the fields 1.13 removed or ends the core for, and names that can only be resolved
// through themselves. Where each rule comes from is written beside it in config_check.cpp.

#include <optional>
#include <string>

#include "scenario.h"

namespace fake_core {

// What the real core would print before it ends: a whole "FATAL[0000] ..." line, or for a
// deprecation that ends it, its "ERROR[0000] ..." line and then the FATAL one. Empty when the
// configuration would start. The private key "fake_core" (the scenario) is the stand-in's own.
std::optional<std::string> RefusalOf(const std::string& configuration);

}  // namespace fake_core
