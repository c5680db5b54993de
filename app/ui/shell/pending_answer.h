#pragma once

#include <coroutine>
#include <memory>
#include <optional>

#include <QVariant>

#include <QCoro/QCoroTask>

namespace vx::ui {

// One answer that one coroutine awaits: a popped screen's value, a dialog's choice. The first
// settle wins; a waiter resumes inside it. UI thread only.
class PendingAnswer {
public:
    PendingAnswer();

    bool settled() const;
    void settle(QVariant value);
    QCoro::Task<QVariant> wait() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace vx::ui
