/*
 * Keeps a running byte count and checks it before each ordinary line; WriteLast skips that check
 * but still counts, and remembers a failed write.
 */
#include "core_host/capped_log.h"

#include <algorithm>

namespace vx::host {

std::error_code CappedLog::Write(std::string_view line, std::string_view cutLine) {
  if (!file_ || cut()) return {};
  const std::size_t size = DiskSize(line);
  // A line that ends exactly at the limit still goes in.
  if (written_ + size > limit_) {
    cut_ = true;
    return WriteLast(cutLine);
  }
  return WriteLast(line);
}

std::error_code CappedLog::WriteLast(std::string_view line) {
  if (!file_ || failed_) return {};
  written_ += DiskSize(line);
  const std::error_code failure = file_->Write(line);
  if (failure) failed_ = true;
  return failure;
}

void CappedLog::Stop(std::string_view line) {
  if (!file_ || !failed_) return;
  file_->Write(line);
  file_.reset();
}

std::size_t CappedLog::DiskSize(std::string_view text) {
  // "a\nb\n" has 4 characters and counts as 6 bytes.
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace vx::host
