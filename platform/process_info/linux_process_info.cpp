#include <unistd.h>

#include "platform/process_info/process_info.h"

namespace vx::platform {

std::uint32_t LinuxProcessInfo::CurrentProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace vx::platform
