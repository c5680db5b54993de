#include "core_host/log_retention.h"

#include <algorithm>

namespace vx::host {

void PruneLogFiles(platform::FileSystem& files, const std::filesystem::path& folder,
                   std::size_t keep, std::string_view prefix) {
  // A linked folder is refused here; one linked in after this check is refused by RemoveFileIn.
  if (files.Query(folder) != platform::PathKind::Directory) return;
  auto entries = files.ListDirectory(folder);
  if (!entries) return;
  std::vector<platform::DirectoryEntry> logs;
  for (auto& entry : *entries) {
    if (entry.isRegularFile && entry.lastWriteTime && entry.name.starts_with(prefix)) {
      logs.push_back(std::move(entry));
    }
  }
  if (logs.size() <= keep) return;
  std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
    return *a.lastWriteTime > *b.lastWriteTime;
  });
  for (std::size_t i = keep; i < logs.size(); ++i) files.RemoveFileIn(folder, logs[i].name);
}

}  // namespace vx::host
