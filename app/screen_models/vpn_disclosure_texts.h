#pragma once

#include <string>

#include <QLocale>

namespace vx {

// The VPN disclosure dialog's texts, the only ones of the application that exist in English.
struct VpnDisclosureTexts {
    std::string title;
    std::string firstParagraph;
    std::string secondParagraph;
    std::string privacyLink;
    std::string decline;
    std::string accept;
    // The privacy page; opened with the system's handler, the dialog stays open.
    std::string privacyAddress;
    // Said when no browser takes the privacy page.
    std::string privacyRefused = "Не удалось открыть браузер для policy URL";

    bool operator==(const VpnDisclosureTexts&) const = default;
};

// Russian when the locale's language is Russian, English for every other language.
VpnDisclosureTexts vpnDisclosureTextsFor(const QLocale& locale);

// The product site's privacy page.
std::string privacyPageAddress();

}  // namespace vx
