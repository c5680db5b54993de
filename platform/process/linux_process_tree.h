#pragma once
// What a job needs to reach every process its core started, also one that left the core's
// process group and session: the core's reaper (see linux_suspended_child.h) is the only child
// subreaper above the core, so a process orphaned below the core becomes the reaper's child
// instead of init's, and what is below the reaper came from the core and from nothing else.

#include <sys/types.h>

#include <chrono>

namespace vx::platform {

// Kills every live descendant of `reaper` (the program and what descends from it), until none is
// left; waits up to `limit` for them to end. The reaper reaps them, all but the program, which is
// left for its own record.
void EndProcessTree(pid_t reaper, std::chrono::milliseconds limit);

}  // namespace vx::platform
