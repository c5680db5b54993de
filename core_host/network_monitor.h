#pragma once
// Tells the application when the machine's physical network changes or the machine wakes from
// sleep, so that it can check a running tunnel. The state of the physical network is condensed
// into one text, the fingerprint of the active hardware adapter: its identity, MTU and
// addresses.

#include <functional>
#include <string>

#include "core_host/core_host.h"

namespace vx::host {

// "" when the adapter list cannot be read, "none" when no adapter qualifies (a hardware
// interface that is up and has a gateway), else "physical|" + LUID + ":" + status + ":" + MTU and
// ":" + the hex bytes of each unicast, gateway and DNS server address, sorted.
std::string PhysicalNetworkFingerprint(const HostPlatform& platform);
// Stores a non-empty fingerprint; a change (not the first one) raises one event.
void UpdateNetworkFingerprint(CoreHost& host, const std::string& fingerprint);
// The interface change callback, on the notifier's thread; nothing escapes it.
void OnIpInterfaceChange(CoreHost& host);
// Window thread.
void OnSystemResume(CoreHost& host);

// Window thread, at channel registration: stores the first fingerprint (which raises nothing)
// and follows interface changes and resumes. `postResume` hands the resume to the window thread,
// where it must call OnSystemResume. A failed interface registration is ignored: resumes are
// still told.
void StartNetworkMonitor(CoreHost& host, std::function<void()> postResume);
// Window thread: no network event is raised by the monitor afterwards.
void StopNetworkMonitor(CoreHost& host);

}  // namespace vx::host
