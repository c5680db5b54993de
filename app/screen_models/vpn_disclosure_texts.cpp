/*
 * Holds the disclosure dialog's wording in two languages and builds the privacy link that both
 * share.
 */
#include "app/screen_models/vpn_disclosure_texts.h"

#include "app/deep_links/deep_link_hosts.h"

namespace vx {

// The scheme and path are fixed here, so `site` has to be a bare host name.
std::string privacyPageAddress() { return "https://" + DeepLinkHosts::defaults().site + "/privacy/"; }

VpnDisclosureTexts vpnDisclosureTextsFor(const QLocale& locale) {
    // QLocale already maps deprecated language codes to their current ones.
    if (locale.language() == QLocale::Russian) {
        // The strings fill the struct by position, and since all fields are strings, a swapped
        // pair would still compile. Keep the order of the declaration in both lists;
        // `privacyRefused`, the last field, is left out and keeps its default.
        return {"VXVPN использует VPN-подключение",
                "VXVPN создаёт зашифрованный VPN-туннель от этого ПК до VPN-сервера. Весь интернет-трафик проходит "
                "через Full VPN.",
                "Приложение может видеть трафик, проходящий через VPN, но использует его только для маршрутизации и "
                "стабильности соединения. VXVPN не хранит историю посещений, не анализирует содержимое трафика и не "
                "использует его для рекламы.",
                "Политика конфиденциальности",
                "Отмена",
                "Продолжить",
                privacyPageAddress()};
    }
    // Only the language counts, not the country: Russian set for Ukraine gets the text above,
    // Ukrainian gets this one.
    return {"VXVPN uses a VPN connection",
            "VXVPN creates an encrypted VPN tunnel from this PC to a VPN server. All internet traffic passes through "
            "Full VPN.",
            "The app can see traffic passing through the VPN but uses it only for routing and connection stability. "
            "VXVPN does not store your browsing history, does not inspect traffic contents, and never uses it for "
            "advertising.",
            "Privacy Policy",
            "Cancel",
            "Continue",
            privacyPageAddress()};
}

}  // namespace vx
