#include "platform/files/file_system.h"

namespace vx::platform {

ReplaceStatus ReplaceFileAtomically(FileSystem& files, const std::filesystem::path& target,
                                    const std::filesystem::path& temporary, std::string_view bytes,
                                    std::error_code* cause) {
  // Taken at once: the clean-up below would overwrite the system's reason.
  auto failed = [&] {
    if (cause) *cause = files.LastError();
    return false;
  };
  auto file = files.CreateNewFile(temporary);
  if (!file) {
    failed();
    return ReplaceStatus::CreateFailed;
  }
  bool ok = (file->Write(bytes) && file->Flush()) || failed();
  if (!file->Close() && ok) ok = failed();
  file.reset();
  if (ok && !files.MoveReplace(temporary, target)) ok = failed();
  if (!ok) {
    files.Remove(temporary);
    return ReplaceStatus::CommitFailed;
  }
  return ReplaceStatus::Replaced;
}

}  // namespace vx::platform
