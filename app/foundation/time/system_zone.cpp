/*
 * Converts the instant to whole milliseconds and lets Qt's local time rules give the offset in
 * seconds.
 */
#include "app/foundation/time/system_zone.h"

#include <QDateTime>

namespace vx {

std::chrono::seconds systemLocalOffset(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return std::chrono::seconds(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc());
}

}  // namespace vx
