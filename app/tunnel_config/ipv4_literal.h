#pragma once
#include <string_view>

namespace vx {

// A dotted IPv4 address: four parts of ASCII digits, each from 0 to 255 ("01" passes, "001",
// "+1" and "256" do not).
bool isDottedIpv4(std::string_view text);

}  // namespace vx
