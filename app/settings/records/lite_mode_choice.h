#pragma once

namespace vx {

// The stored lite-mode choice: 1 is on, 2 is off, anything else lets the application decide.
enum class LiteModeChoice { automatic, on, off };

}  // namespace vx
