#pragma once

#include <stdexcept>

namespace vx {

// An operation found the program in a state it cannot go on from (a setup step that did not
// finish, a bundled file that is not what it must be).
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vx
