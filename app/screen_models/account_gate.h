#pragma once

#include <functional>

#include <QCoro/QCoroTask>

namespace vx {

// Makes sure the device is linked to an account before an action that needs one: true lets the
// caller go on now. `resumeWhile` is asked, when the user comes back from signing in, whether the
// caller still wants its action.
class AccountGate {
public:
    virtual ~AccountGate() = default;
    virtual QCoro::Task<bool> ensureLinked(std::function<bool()> resumeWhile) = 0;
};

}  // namespace vx
