#pragma once
// What a job needs to reach every process its core started, also one that left the core's
// process group and session: the host is a child subreaper, so a process orphaned below the core
// becomes the host's child instead of init's. The host's children that the launcher forked itself
// are registered here; another child of the host outside the host's own process group was
// adopted that way (a helper that one of the host's libraries forks stays in the host's group).
//
// The host runs one core at a time: an adopted process belongs to the job of that core (with
// several jobs open, the first that is closed ends it).

#include <sys/types.h>

#include <chrono>
#include <mutex>

namespace vx::platform {

// Held while a child is forked and registered, and while a job sweeps, so that a sweep never
// takes a child that is being forked for an adopted one.
std::unique_lock<std::mutex> LockForkedChildren();
// Under the lock.
void RegisterForkedChild(pid_t pid);
// Once the child is reaped; takes the lock itself.
void UnregisterForkedChild(pid_t pid);

// Makes the host a child subreaper; once per process. False when the system refuses.
bool BecomeChildSubreaper();

// Kills `leader`, every live descendant of it and every process the host adopted (and theirs),
// until none is left; waits up to `limit` for them to end and reaps the adopted ones. The leader
// itself is left for its own record to reap.
void EndProcessTree(pid_t leader, std::chrono::milliseconds limit);

}  // namespace vx::platform
