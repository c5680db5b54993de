#pragma once

#include <string_view>

namespace vx {

enum class DatapathVerdict {
    proven,      // a probe round passed
    dead,        // at least three rounds ran, none passed and none said verification was unavailable
    unverified,  // anything else: no budget, too few rounds, verification unavailable
};

// "DatapathVerdict.proven"
std::string_view verdictText(DatapathVerdict verdict);

}  // namespace vx
