#pragma once

namespace vx::engine { class BinaryMessenger; }

namespace vx::runner {

// Answers "prepare" on the core channel until the native core host takes the channel over.
void RegisterSkeletonCoreChannel(vx::engine::BinaryMessenger& messenger);

} // namespace vx::runner
