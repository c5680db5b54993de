#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// Why a sign-in code could not be redeemed: "invalid", "expired", "used", "rate_limited" or "network".
class RedeemException : public std::runtime_error {
public:
    explicit RedeemException(std::string code) : std::runtime_error("RedeemException(" + code + ")"), _code(std::move(code)) {}
    const std::string& code() const { return _code; }

private:
    std::string _code;
};

struct RedeemedSession {
    std::string session;
    std::string account;
};

}  // namespace vx
