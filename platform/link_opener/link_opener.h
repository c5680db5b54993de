#pragma once
// Opening a web link with the system's default handler (the toolkit's link plug-in). The program
// runs elevated on Windows, and whatever it starts directly inherits that token: a browser opened
// from it would run with administrator rights. Links are therefore opened by the user's shell.

#include <string>
#include <string_view>

namespace vx::platform {

enum class LinkOpenResult {
  Opened,
  Refused,      // not a link this opener takes (see IsOpenableLink); nothing was started
  Unavailable,  // no way to open it without administrator rights; nothing was started
  Failed,       // the handler could not be started
};

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual LinkOpenResult OpenLink(const std::string& link) = 0;
};

// Only absolute http, https and mailto links, without spaces or control characters: anything
// else (a path, "file:", a script scheme) would make the shell start a program or open a file.
bool IsOpenableLink(std::string_view link);

}  // namespace vx::platform
