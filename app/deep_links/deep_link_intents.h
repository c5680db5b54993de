#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/deep_links/deep_link_hosts.h"
#include "app/providers/provider_container.h"

namespace vx {

// A login link's code, to prefill the login screen (never submitted by the link itself).
struct LoginLinkIntent {
    std::string code;  // 1 to 128 of A-Z a-z 0-9 _ -

    static std::optional<LoginLinkIntent> tryParse(std::string_view address, const DeepLinkHosts& hosts);
    // The code in pasted text: a login link's code, else the first "VX-..." word, else the trimmed text.
    static std::string extractCode(std::string_view text, const DeepLinkHosts& hosts);
    bool operator==(const LoginLinkIntent&) const = default;
};

struct GiftVpnIntent {
    std::string returnUrl;  // an official store address

    static std::optional<GiftVpnIntent> tryParse(std::string_view address, const DeepLinkHosts& hosts);
    bool operator==(const GiftVpnIntent&) const = default;
};

struct StorePassIntent {
    std::optional<std::string> storeUrl;  // an official store address, or none

    static std::optional<StorePassIntent> tryParse(std::string_view address, const DeepLinkHosts& hosts);
    bool operator==(const StorePassIntent&) const = default;
};

// An https address on the official store's host.
bool isOfficialStoreAddress(std::string_view address, const DeepLinkHosts& hosts);

// Set by a link, cleared by the screen that consumes it.
extern const StateProvider<std::optional<LoginLinkIntent>> loginLinkIntentProvider;
extern const StateProvider<std::optional<GiftVpnIntent>> giftVpnIntentProvider;
extern const StateProvider<std::optional<StorePassIntent>> storePassIntentProvider;

}  // namespace vx
