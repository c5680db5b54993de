/*
 * Hands work to the window thread as tasks and returns without waiting for them.
 */
#include "core_host/channels/runner_window.h"

#include "core_host/event_delivery.h"
#include "core_host/network_monitor.h"

namespace vx::host {

bool RunnerWindow::PostDeliverEvents() {
  windowThread_->post([&host = host_] { DeliverPendingEvents(host); });
  // True says only that the task was handed over.
  return true;
}

void RunnerWindow::PostSystemResume() {
  windowThread_->post([&host = host_] { OnSystemResume(host); });
}

}  // namespace vx::host
