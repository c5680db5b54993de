#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app/settings/user_storage.h"

namespace vx {

// Sign-in by code, account switch, logout and session revalidation. The connection code only
// needs revalidateStored; the sign-in service that implements it is provided on its own.
class AccountAuth {
public:
    virtual ~AccountAuth() = default;

    // False when the stored account cannot be used (no usable id, or no session and the backend
    // says the account's code is invalid); otherwise hands the stored session to the backend
    // client and answers true. A failure of the backend probe passes on.
    virtual QCoro::Task<bool> revalidateStored(std::shared_ptr<UserStorage> storage) = 0;
};

}  // namespace vx
