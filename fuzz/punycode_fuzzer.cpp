// The decoder must never produce invalid UTF-8, and every label the encoder accepts must decode
// back to itself. The domain check and display run on the same text, which must not crash them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/exceptions/punycode.h"
#include "app/exceptions/vpn_exception_domain.h"
#include "app/foundation/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto decoded = vx::punycodeDecodeLabel("xn--" + text)) {
        if (!vx::decodeUtf8(*decoded)) std::abort();
    }
    if (vx::decodeUtf8(text)) {
        if (const auto encoded = vx::punycodeEncode(text)) {
            const auto back = vx::punycodeDecodeLabel("xn--" + *encoded);
            if (!back || *back != text) std::abort();
        }
    }
    const vx::DomainCheck check = vx::checkExceptionDomain(text);
    if (check.accepted() == check.rejection.has_value()) std::abort();
    if (!vx::decodeUtf8(vx::displayDomain(text)) && vx::decodeUtf8(text)) std::abort();
    return 0;
}
