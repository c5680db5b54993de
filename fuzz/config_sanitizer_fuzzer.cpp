// Any JSON tree through the sanitizer and the Windows conversion: each either succeeds or refuses
// with its own failure type, and neither changes its argument.
#include <cstdint>
#include <cstdlib>

#include "app/exceptions/vpn_exceptions_singbox.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "app/foundation/json/json_canonical.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vx::Json config = vx::Json::parse(data, data + size, nullptr, false);
    if (config.is_discarded()) return 0;
    const std::string before = vx::canonicalJson(config);

    try {
        vx::canonicalJson(vx::sanitizeVeltrixSingboxConfig(config).sanitizedConfig);
    } catch (const vx::SingboxSanitizerException&) {
    }
    try {
        vx::canonicalJson(vx::windowsSingboxConfig(config));
    } catch (const vx::SingboxFormatException&) {
    }
    vx::appliedExceptionsOf(config);

    if (vx::canonicalJson(config) != before) std::abort();
    return 0;
}
