#include "tests/support/fake_preferences_host.h"

#include "engine/method_channel.h"

namespace vx::test {

FakePreferencesHost::FakePreferencesHost(engine::BinaryMessenger& platformSide) {
    engine::MethodChannel channel(platformSide, "veltrix.secure/preferences");
    channel.setMethodCallHandler([state = _state](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        std::lock_guard lock(state->mutex);
        if (call.method == "read") {
            ++state->reads;
            if (state->failingReads > 0) {
                --state->failingReads;
                result->error("secure_storage", "Windows protected settings unavailable");
            } else if (state->document) {
                result->success(engine::Value(*state->document));
            } else {
                result->success();
            }
        } else if (call.method == "write") {
            const std::string* text = call.arguments.getIf<std::string>();
            if (!text) {
                result->error("bad_payload", "Expected settings document");
            } else if (state->failingWrites > 0) {
                --state->failingWrites;
                result->error("secure_storage", "Windows protected settings unavailable");
            } else {
                state->document = *text;
                state->writes.push_back(*text);
                result->success();
            }
        } else {
            result->notImplemented();
        }
    });
}

void FakePreferencesHost::setStoredDocument(std::optional<std::string> text) {
    std::lock_guard lock(_state->mutex);
    _state->document = std::move(text);
}

std::optional<std::string> FakePreferencesHost::storedDocument() const {
    std::lock_guard lock(_state->mutex);
    return _state->document;
}

std::vector<std::string> FakePreferencesHost::writes() const {
    std::lock_guard lock(_state->mutex);
    return _state->writes;
}

int FakePreferencesHost::reads() const {
    std::lock_guard lock(_state->mutex);
    return _state->reads;
}

void FakePreferencesHost::failWrites(int count) {
    std::lock_guard lock(_state->mutex);
    _state->failingWrites = count;
}

void FakePreferencesHost::failReads(int count) {
    std::lock_guard lock(_state->mutex);
    _state->failingReads = count;
}

}  // namespace vx::test
