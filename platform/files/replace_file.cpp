#include "platform/files/file_system.h"

namespace vx::platform {
namespace {

// A file system by paths, or a held folder by names.
template <typename Place, typename Name>
ReplaceStatus Replace(Place& place, const Name& target, const Name& temporary,
                      std::string_view bytes) {
  auto file = place.CreateNewFile(temporary);
  if (!file) return ReplaceStatus::CreateFailed;
  bool ok = file->Write(bytes) && file->Flush();
  ok = file->Close() && ok;
  file.reset();
  if (ok) ok = place.MoveReplace(temporary, target);
  if (!ok) {
    place.Remove(temporary);
    return ReplaceStatus::CommitFailed;
  }
  return ReplaceStatus::Replaced;
}

}  // namespace

ReplaceStatus ReplaceFileAtomically(FileSystem& files, const std::filesystem::path& target,
                                    const std::filesystem::path& temporary,
                                    std::string_view bytes) {
  return Replace(files, target, temporary, bytes);
}

ReplaceStatus ReplaceFileAtomically(HeldFolder& folder, std::string_view target,
                                    std::string_view temporary, std::string_view bytes) {
  return Replace(folder, target, temporary, bytes);
}

}  // namespace vx::platform
