#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// What in a packaged core configuration looks like a credential, one line per finding naming where
// ("outbounds/1/password: a password"). A packaged file must have none: a secret in the package
// is a secret given to everyone. Placeholders ("<PANEL_USER_UUID>") are no credential. A text that
// is no JSON object is a finding of its own, since it cannot be checked.
std::vector<std::string> packagedCredentialFindings(std::string_view text);

}  // namespace vx
