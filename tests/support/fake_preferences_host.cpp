/*
 * Answers reads and writes on the preferences channel from one document in memory and fails as
 * many of them as a test asks. The channel handler and the test's methods share a single State,
 * and each takes its mutex, so a test can look or change things while the platform side is
 * answering.
 */
#include "tests/support/fake_preferences_host.h"

#include "contract/channel_errors.h"
#include "contract/preferences_channel.h"
#include "engine/method_channel.h"

namespace vx::test {
namespace {

namespace preferences = contract::preferences;

void storageUnavailable(engine::MethodResult& result) {
    result.error(std::string(preferences::kSecureStorage), std::string(preferences::kStorageUnavailableMessage));
}

}  // namespace

FakePreferencesHost::FakePreferencesHost(engine::BinaryMessenger& platformSide) {
    engine::MethodChannel channel(platformSide, std::string(preferences::kChannel));
    // The handler holds the state itself, not this, so it stays valid if the channel calls it
    // after this object is gone.
    channel.setMethodCallHandler([state = _state](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        std::lock_guard lock(state->mutex);
        if (call.method == preferences::kRead) {
            // Counted before the failure check, so failed reads are included.
            ++state->reads;
            if (state->failingReads > 0) {
                --state->failingReads;
                storageUnavailable(*result);
            } else if (state->document) {
                result->success(engine::Value(*state->document));
            } else {
                result->success();
            }
        } else if (call.method == preferences::kWrite) {
            const std::string* text = call.arguments.getIf<std::string>();
            // Checked before the failure counter: a refused payload does not use up a scheduled
            // failure.
            if (!text) {
                result->error(std::string(contract::kBadPayload), std::string(preferences::kDocumentExpectedMessage));
            } else if (state->failingWrites > 0) {
                --state->failingWrites;
                storageUnavailable(*result);
            } else {
                state->document = *text;
                // Holds successful writes only; neither failed ones nor setStoredDocument() add to
                // it.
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

// Sets the counter instead of adding to it: 2 and then 1 leaves one failure, and 0 cancels those
// outstanding.
void FakePreferencesHost::failWrites(int count) {
    std::lock_guard lock(_state->mutex);
    _state->failingWrites = count;
}

void FakePreferencesHost::failReads(int count) {
    std::lock_guard lock(_state->mutex);
    _state->failingReads = count;
}

}  // namespace vx::test
