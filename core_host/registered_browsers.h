#pragma once
// The programs the machine knows as web browsers: those registered for the Start menu (both
// registry views, machine then user) and the user's chosen handlers of "http" and "https". The
// application tells a browser from other programs by them.

#include <string>
#include <string_view>
#include <vector>

#include "core_host/host_platform.h"

namespace vx::host {

// Executable paths as the open commands name them, in the order read; not checked, not
// normalised, repeats kept. Never fails: an entry that cannot be read is skipped.
std::vector<std::string> RegisteredBrowsers(const HostPlatform& platform);
// The executable at the head of a shell open command: the text between a leading quote and the
// next one, or everything up to and including the first ".exe" (in any letter case). Empty when
// the command names none in either shape.
std::string ExtractExecutablePath(std::string_view command);

}  // namespace vx::host
