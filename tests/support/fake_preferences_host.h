#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"

namespace vx::test {

// The native host's side of the preferences channel (contract/preferences_channel.h) as the
// application relies on it: "read" answers the stored text or null, "write" stores a text and
// answers null, a non-text write is refused with "bad_payload", every storage failure answers
// "secure_storage". Runs on the platform runner.
class FakePreferencesHost {
public:
    explicit FakePreferencesHost(engine::BinaryMessenger& platformSide);

    void setStoredDocument(std::optional<std::string> text);
    std::optional<std::string> storedDocument() const;
    std::vector<std::string> writes() const;
    int reads() const;
    // The next `count` writes (or reads) fail as the protected file would.
    void failWrites(int count);
    void failReads(int count);

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<std::string> document;
        std::vector<std::string> writes;
        int reads = 0;
        int failingWrites = 0;
        int failingReads = 0;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace vx::test
