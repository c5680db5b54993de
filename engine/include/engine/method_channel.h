#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/method_codec.h"
#include "engine/method_result.h"

namespace vx::engine {

// Named method calls over one end of the messenger. The registration lives with the messenger,
// so this object need not outlive setMethodCallHandler.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);

    using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

    // An empty handler removes it. A call that cannot be decoded is answered with the error
    // "decode_error" without reaching the handler.
    void setMethodCallHandler(Handler handler);

    // onOutcome runs on this end's runner.
    void invokeMethod(const std::string& method, const Value& arguments,
                      std::function<void(MethodOutcome)> onOutcome = {});

    const std::string& name() const { return name_; }

private:
    BinaryMessenger& messenger_;
    std::string name_;
};

} // namespace vx::engine
