#pragma once

#include <chrono>
#include <limits>

namespace vx {

// Time arithmetic that clamps instead of overflowing: dates from the backend or a stored file can
// lie centuries from now ("1700-01-01T00:00:00Z"), further apart than a nanosecond count holds.

template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> saturatingSum(std::chrono::duration<Rep, Period> a,
                                                 std::chrono::duration<Rep, Period> b) {
    Rep sum{};
    if (!__builtin_add_overflow(a.count(), b.count(), &sum)) return std::chrono::duration<Rep, Period>(sum);
    return b.count() > 0 ? std::chrono::duration<Rep, Period>::max() : std::chrono::duration<Rep, Period>::min();
}

// later - earlier.
template <typename Clock, typename Duration>
Duration saturatingSpan(std::chrono::time_point<Clock, Duration> later,
                        std::chrono::time_point<Clock, Duration> earlier) {
    typename Duration::rep span{};
    if (!__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(), &span)) {
        return Duration(span);
    }
    return later > earlier ? Duration::max() : Duration::min();
}

template <typename Clock, typename Duration>
std::chrono::time_point<Clock, Duration> saturatingLater(std::chrono::time_point<Clock, Duration> at, Duration by) {
    return std::chrono::time_point<Clock, Duration>(saturatingSum(at.time_since_epoch(), by));
}

// `span` in another unit, clamped to what that unit holds.
template <typename To, typename Rep, typename Period>
To saturatingCast(std::chrono::duration<Rep, Period> span) {
    using Wide = std::chrono::duration<long double, typename To::period>;
    const Wide wide = std::chrono::duration_cast<Wide>(span);
    if (wide >= std::chrono::duration_cast<Wide>(To::max())) return To::max();
    if (wide <= std::chrono::duration_cast<Wide>(To::min())) return To::min();
    return std::chrono::duration_cast<To>(span);
}

}  // namespace vx
