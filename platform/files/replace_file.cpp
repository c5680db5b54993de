/*
 * Writes the bytes to a temporary entry, flushes and closes it, then moves it over the target, so
 * a failure before the move leaves the old target untouched.
 */
#include "platform/files/file_system.h"

namespace vx::platform {
namespace {

// A file system by paths, or a held folder by names.
template <typename Place, typename Name>
ReplaceStatus Replace(Place& place, const Name& target, const Name& temporary,
                      std::string_view bytes, std::error_code* cause) {
  // Taken at once: the clean-up below would overwrite the system's reason.
  auto failed = [&] {
    if (cause) *cause = place.LastError();
    return false;
  };
  auto file = place.CreateNewFile(temporary);
  if (!file) {
    failed();
    return ReplaceStatus::CreateFailed;
  }
  bool ok = (file->Write(bytes) && file->Flush()) || failed();
  // Closed even after a failed write, but its error counts only when nothing failed before, so
  // cause keeps the first reason.
  if (!file->Close() && ok) ok = failed();
  file.reset();
  if (ok && !place.MoveReplace(temporary, target)) ok = failed();
  if (!ok) {
    place.Remove(temporary);
    // The target may already be new here: a held Windows folder's MoveReplace also returns false
    // when the flush after its rename fails.
    return ReplaceStatus::CommitFailed;
  }
  return ReplaceStatus::Replaced;
}

}  // namespace

ReplaceStatus ReplaceFileAtomically(FileSystem& files, const std::filesystem::path& target,
                                    const std::filesystem::path& temporary, std::string_view bytes,
                                    std::error_code* cause) {
  return Replace(files, target, temporary, bytes, cause);
}

ReplaceStatus ReplaceFileAtomically(HeldFolder& folder, std::string_view target,
                                    std::string_view temporary, std::string_view bytes,
                                    std::error_code* cause) {
  return Replace(folder, target, temporary, bytes, cause);
}

}  // namespace vx::platform
