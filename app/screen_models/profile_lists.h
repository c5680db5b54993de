#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/time/clock.h"
#include "app/screen_models/device_description.h"
#include "app/screen_models/profile_source.h"

namespace vx {

struct DeviceCard {
    std::string title;
    std::string subtitle;  // may be empty: no line
    std::string activity;  // may be empty: no line
    bool current = false;
};

struct HistoryCard {
    std::string emoji;
    std::string date;  // may be empty
    std::string label;
    std::optional<std::string> until;  // "до " and the date
};

namespace profile_lists {

inline constexpr const char* kDevicesUnavailable = "Информация об устройствах пока недоступна.";
inline constexpr const char* kOthersFailed = "Не удалось загрузить другие устройства аккаунта.";
inline constexpr const char* kNoOthers = "Других устройств нет.";
inline constexpr const char* kHistoryFailed = "Не удалось обновить историю.";
inline constexpr const char* kHistoryEmpty = "Данных об истории пока нет.";

// "07.03.2026 09:05" in local time; empty for a missing or unreadable time.
std::string lastSeen(const std::optional<std::string>& text, const Clock& clock);
// "07.03.2026" in local time; empty for an unreadable text.
std::string localDate(const std::string& text, const Clock& clock);

// This computer first, then every other device the backend knows, in the order received.
std::vector<DeviceCard> deviceCards(const DeviceDescription& self, const ProfileSource::Devices& devices,
                                    const Clock& clock);

struct EventLabel {
    std::string emoji;
    std::string label;
};
EventLabel historyEventLabel(const std::string& code);

// Latest first by the instant each date names (offsets and fractions read); unreadable dates last,
// in the order received.
std::vector<HistoryCard> historyCards(const std::vector<ProfileSource::HistoryItem>& items,
                                      const Clock& clock);

}  // namespace profile_lists
}  // namespace vx
