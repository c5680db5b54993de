#include "platform/files/file_system.h"

namespace vx::platform {

ReplaceStatus ReplaceFileAtomically(FileSystem& files, const std::filesystem::path& target,
                                    const std::filesystem::path& temporary,
                                    std::string_view bytes) {
  auto file = files.CreateNewFile(temporary);
  if (!file) return ReplaceStatus::CreateFailed;
  bool ok = file->Write(bytes) && file->Flush();
  ok = file->Close() && ok;
  file.reset();
  if (ok) ok = files.MoveReplace(temporary, target);
  if (!ok) {
    files.Remove(temporary);
    return ReplaceStatus::CommitFailed;
  }
  return ReplaceStatus::Replaced;
}

}  // namespace vx::platform
