#pragma once

#include <string>

namespace vx::host {

struct CoreEvent {
  std::string state;
  std::string message;
};

}  // namespace vx::host
