#pragma once
// GetCurrentProcessId.

#include <cstdint>

namespace vx::platform {

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual std::uint32_t CurrentProcessId() = 0;
};

class LinuxProcessInfo final : public ProcessInfo {
 public:
  std::uint32_t CurrentProcessId() override;
};

class FakeProcessInfo final : public ProcessInfo {
 public:
  explicit FakeProcessInfo(std::uint32_t id) : id_(id) {}
  std::uint32_t CurrentProcessId() override { return id_; }

 private:
  std::uint32_t id_;
};

}  // namespace vx::platform
