// Any text as a server's answer: decoding never crashes, agrees with the library's own parser on
// everything within the depth bound, and refuses only what is no JSON or nests deeper.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = vx::decodeUntrustedJson(text);
    const auto withTexts = vx::decodeUntrustedJson(text, {.numbersOutsideIntegerAsText = true});
    if (decoded.has_value() != withTexts.has_value()) std::abort();

    int deepest = -1;
    const auto depthOf = [&deepest](int depth, vx::Json::parse_event_t event, vx::Json&) {
        if (event == vx::Json::parse_event_t::object_start || event == vx::Json::parse_event_t::array_start)
            deepest = std::max(deepest, depth);
        return true;
    };
    const vx::Json parsed = vx::Json::parse(text.begin(), text.end(), depthOf, false);
    if (!decoded) {
        if (!parsed.is_discarded() && deepest < vx::kMaxUntrustedJsonDepth) std::abort();
        return 0;
    }
    if (parsed.is_discarded() || *decoded != parsed) std::abort();
    return 0;
}
