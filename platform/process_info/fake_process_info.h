/*
 * Answers process queries with values a test writes straight into the public fields; only the
 * process id is fixed at construction.
 */
#pragma once

#include "platform/process_info/process_info.h"

namespace vx::platform {

class FakeProcessInfo final : public ProcessInfo {
 public:
  explicit FakeProcessInfo(std::uint32_t id) : id_(id) {}
  std::uint32_t CurrentProcessId() override { return id_; }
  std::uint32_t ParentProcessId() override { return parent; }
  std::optional<bool> IsInJob() override { return inJob; }
  std::optional<bool> JobKillsOnClose() override { return killOnClose; }
  std::uint32_t ConsoleProcessCount() override { return consoleProcesses; }

  std::uint32_t parent = 0;
  std::optional<bool> inJob = false;
  // Starts empty, so JobKillsOnClose reports the limit as unreadable until a test sets it.
  std::optional<bool> killOnClose;
  std::uint32_t consoleProcesses = 0;

 private:
  std::uint32_t id_;
};

}  // namespace vx::platform
