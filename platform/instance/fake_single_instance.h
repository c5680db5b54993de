#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/instance/single_instance.h"

namespace vx::platform {

// One logon session shared by the fake instances of a test: who holds the lock, whether the ready
// mark is set and what reached the running instance.
struct FakeInstanceSession {
  std::mutex mutex;
  bool locked = false;
  bool ready = false;
  bool lockUnavailable = false;
  bool refusesLinks = false;  // the running instance takes no hand-over
  // How a wait ends while no instance is ready and no stop is asked for.
  ReadyWait unready = ReadyWait::kTimedOut;
  InstanceReceiver* receiver = nullptr;
  std::vector<std::string> handedOver;
  int raised = 0;
};

class FakeSingleInstance final : public SingleInstance {
 public:
  explicit FakeSingleInstance(std::shared_ptr<FakeInstanceSession> session) : session_(std::move(session)) {}
  ~FakeSingleInstance() override;

  InstanceRole Acquire() override;
  bool MarkReady(std::uintptr_t window, InstanceReceiver* receiver) override;
  void ClearReady() override;
  ReadyWait WaitForReady(std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                         const std::function<bool()>& stopRequested) override;
  bool HandOver(const std::string& link) override;
  bool BringToFront() override;

 private:
  std::shared_ptr<FakeInstanceSession> session_;
  bool primary_ = false;
};

}  // namespace vx::platform
