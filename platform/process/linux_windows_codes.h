#pragma once
// What a Linux failure or death looks like to a host written against Windows: the system error
// code CreateProcessW would have set, and the exit code GetExitCodeProcess reports for a process
// that died of an exception.

#include <cstdint>

namespace vx::platform {

inline constexpr std::uint32_t kErrorDirectory = 267;  // ERROR_DIRECTORY: bad current directory

std::uint32_t WindowsErrorFromErrno(int error);

// The exception status of a fatal signal (a segmentation fault is STATUS_ACCESS_VIOLATION,
// 0xC0000005); 1 for a signal that stands for being killed from outside.
std::uint32_t WindowsExitCodeFromSignal(int signal);

}  // namespace vx::platform
