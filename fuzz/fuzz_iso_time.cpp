// Any text: parsing never crashes, and whatever parses comes back unchanged through its own format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/foundation/time/iso_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = vx::parseIsoDateTime(text);
    if (!parsed) {
        return 0;
    }
    const auto again = vx::parseIsoDateTime(vx::formatIsoUtc(*parsed));
    if (!again || *again != *parsed) {
        std::abort();
    }
    return 0;
}
