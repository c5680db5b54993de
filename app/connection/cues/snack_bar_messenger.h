#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/providers/provider_container.h"

namespace vx {

enum class NoticeIcon { lightningBolt, power, ringingBell };

// One floating notice at the bottom of the window, on a dark background: the icon and the bold
// text, both in the accent colour.
struct SnackBarNotice {
    std::string text;
    std::uint32_t accentRgb = 0xFFFFFF;  // opaque
    NoticeIcon icon = NoticeIcon::ringingBell;
    std::chrono::milliseconds duration{3000};

    friend bool operator==(const SnackBarNotice&, const SnackBarNotice&) = default;
};

// The window's notice area, which the application root attaches to the global key.
class SnackBarMessenger {
public:
    virtual ~SnackBarMessenger() = default;
    // Removes the notice showing and every one waiting.
    virtual void clearSnackBars() = 0;
    virtual void showSnackBar(const SnackBarNotice& notice) = 0;
};

// The one global key through which services reach the attached messenger, if any.
class ScaffoldMessengerKey {
public:
    void attach(std::weak_ptr<SnackBarMessenger> messenger) { _messenger = std::move(messenger); }
    std::shared_ptr<SnackBarMessenger> currentState() const { return _messenger.lock(); }

private:
    std::weak_ptr<SnackBarMessenger> _messenger;
};

extern const Provider<std::shared_ptr<ScaffoldMessengerKey>> scaffoldMessengerKeyProvider;

}  // namespace vx
