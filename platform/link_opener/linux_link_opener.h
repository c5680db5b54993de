#pragma once
// xdg-open, started directly (no shell) and not waited for; the program runs as the user here,
// so there is no elevation to shed.

#include <functional>
#include <vector>

#include "platform/link_opener/link_opener.h"

namespace vx::platform {

class LinuxLinkOpener final : public LinkOpener {
 public:
  // Starts the argument vector; false when it could not be started.
  using Spawn = std::function<bool(const std::vector<std::string>& argv)>;
  explicit LinuxLinkOpener(Spawn spawn = SpawnDetached);
  LinkOpenResult OpenLink(const std::string& link) override;

  static bool SpawnDetached(const std::vector<std::string>& argv);

 private:
  Spawn spawn_;
};

}  // namespace vx::platform
