/*
 * Keeps a log folder bounded by deleting the oldest files of one name prefix.
 */
#include "core_host/log_retention.h"

#include <algorithm>

namespace vx::host {

std::vector<std::string> PruneLogFiles(platform::HeldFolder& folder, std::size_t keep,
                                       std::string_view prefix) {
  std::vector<std::string> kept;
  auto entries = folder.List();
  if (!entries) return kept;
  std::vector<platform::DirectoryEntry> logs;
  for (auto& entry : *entries) {
    // The sort below dereferences the write time, so an entry without one is neither counted nor
    // deleted.
    if (entry.isRegularFile && entry.lastWriteTime && entry.name.starts_with(prefix)) {
      logs.push_back(std::move(entry));
    }
  }
  if (logs.size() <= keep) return kept;
  std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
    return *a.lastWriteTime > *b.lastWriteTime;
  });
  // Newest first, so with keep 3 and 5 logs, indexes 3 and 4, the two oldest, go.
  for (std::size_t i = keep; i < logs.size(); ++i) {
    // One that went meanwhile is no failure.
    if (!folder.RemoveFile(logs[i].name) &&
        folder.Query(logs[i].name) != platform::PathKind::Missing) {
      kept.push_back(logs[i].name);
    }
  }
  return kept;
}

}  // namespace vx::host
