#include "core_host/capped_log.h"

#include <algorithm>

namespace vx::host {

void CappedLog::Write(std::string_view line, std::string_view cutLine) {
  if (!file_ || cut_) return;
  const std::size_t size = DiskSize(line);
  if (written_ + size > limit_) {
    cut_ = true;
    WriteLast(cutLine);
    return;
  }
  written_ += size;
  file_->Write(line);
}

void CappedLog::WriteLast(std::string_view line) {
  if (!file_) return;
  written_ += DiskSize(line);
  file_->Write(line);
}

std::size_t CappedLog::DiskSize(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace vx::host
