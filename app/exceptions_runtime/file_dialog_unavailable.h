#pragma once

#include <stdexcept>

namespace vx {

// No file dialog can be shown here: the toolkit's dialog or its implementation cannot be made,
// or there is no window to show it over. Not a cancel: the user never saw a dialog.
class FileDialogUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vx
