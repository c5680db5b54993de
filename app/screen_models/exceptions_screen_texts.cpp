/*
 * Turns the exceptions settings, the catalog and the tunnel's state into the texts, colours and
 * switches of the exceptions screen. The functions keep no state: each result comes from the
 * arguments alone. The panel compares the wanted rules with the applied ones by fingerprint and
 * picks one state from that. Tiles keep the raw id beside a title meant for reading, and their
 * switches are locked while the master switch is off. Search lowers both the query and the texts
 * it is matched against with the same helper.
 */
#include "app/screen_models/exceptions_screen_texts.h"

#include <algorithm>

#include "app/exceptions/vpn_exception_domain.h"
#include "app/foundation/text/bounded_text.h"
#include "app/foundation/text/text_trim.h"

namespace vx::exceptions_texts {

namespace {

// Lower case for ASCII and Cyrillic, the letters the catalog's titles and words are written in.
std::string lowered(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Works on UTF-8 bytes, not on characters. Each capital changed here has a small letter of the
    // same byte length, so the text keeps its size; all other bytes are copied as they are.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        // The last byte has no partner to look at, so a text cut off after D0 keeps that byte and
        // nothing is read past the end.
        if (i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            // А-П (D0 90..9F) -> а-п (D0 B0..BF); Р-Я (D0 A0..AF) -> р-я (D1 80..8F); Ё (D0 81) -> ё (D1 91)
            if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d + 0x20);
                // Steps over the second byte, which is already written; without this the loop
                // would copy it again as a stray byte.
                ++i;
                continue;
            }
            // From Р on the small letters sit under the lead byte D1, so the second byte goes down
            // instead of up: Р (D0 A0) becomes D1 80 and Я (D0 AF) becomes D1 8F.
            if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {
                out += static_cast<char>(0xD1);
                out += static_cast<char>(d - 0x20);
                ++i;
                continue;
            }
            if (c == 0xD0 && d == 0x81) {
                out += static_cast<char>(0xD1);
                out += static_cast<char>(0x91);
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

// Lowers only the haystack. The needle must come already lowered, or a capital left in it would
// match nothing.
bool contains(const std::string& haystack, const std::string& needle) {
    return lowered(haystack).find(needle) != std::string::npos;
}

// The separator is written only once there is text before it, so a single part gets none and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace

// Absent and empty rules share one value, so wanting no exceptions equals a tunnel that carries
// none, and the panel does not ask for a reconnect.
std::string fingerprintOf(const std::optional<VpnExceptionRules>& rules) {
    return rules && !rules->empty() ? rules->fingerprint() : "none";
}

std::string countOf(const VpnExceptionRules& rules) {
    std::vector<std::string> parts;
    if (!rules.domains().empty()) parts.push_back("сайтов — " + std::to_string(rules.domains().size()));
    // Programs of both platforms make one number: 1 Android package and 2 Windows paths give
    // "приложений — 3".
    const std::size_t apps = rules.androidPackages().size() + rules.windowsExePaths().size();
    if (apps > 0) parts.push_back("приложений — " + std::to_string(apps));
    return joined(parts, ", ");
}

// The first branch that fits wins. A re-apply under way comes before all else, then a missing
// connection, then a mode without exceptions; only after these do the fingerprints decide. Moving
// the comparison up would offer a button where there is no tunnel to re-apply to.
ExceptionsPanel panel(const ExceptionsPanelInput& in) {
    ExceptionsPanel p;
    const std::string desired = fingerprintOf(in.desired);
    const std::string applied = fingerprintOf(in.applied);
    // An applied set that is present but empty is no exceptions at all.
    const bool noneApplied = !in.applied || in.applied->empty();
    // A failure counts only for the very rules that failed. If set A was held back, the panel
    // offers a retry while A is wanted; once the user changes the set to B, the fingerprints
    // differ and it offers to apply instead.
    const bool held = in.held && in.held->failed == desired;
    const bool connected = in.connection == ConnectionStatus::connected;
    if (in.applying) {
        p = {"Переподключаем Full VPN…", PanelColour::cyan, {}, {}, {}};
    } else if (in.mode == VpnMode::off || in.connection == ConnectionStatus::disconnected ||
               in.connection == ConnectionStatus::error) {
        p = {"Full VPN не подключён — исключения применятся при подключении.", PanelColour::grey, {}, {}, {}};
    } else if (in.mode != VpnMode::gamingFirst) {
        p = {"Исключения работают в Full VPN. В Smart Routing весь трафик, кроме игр, и так идёт напрямую.",
             PanelColour::grey, {}, {}, {}};
    } else if (connected && applied == desired) {
        p.colour = PanelColour::green;
        // The applied rules are read only when noneApplied is false, which means that they are
        // present.
        p.title = noneApplied ? "Применено: исключений нет, весь трафик через VPN."
                              : "Применено: " + countOf(*in.applied) + ".";
    } else if (connected && !held) {
        p = {"Изменения ещё не применены.", PanelColour::amber, "VPN переподключится на несколько секунд.", {},
             "ПРИМЕНИТЬ"};
    } else if (connected) {
        p.colour = PanelColour::amber;
        p.title = std::string("Новые настройки не подключились — работают прежние") +
                  (noneApplied ? " (без исключений)" : ": " + countOf(*in.applied)) + ".";
        p.button = "ПОВТОРИТЬ";
    } else {
        // What is left is a Full VPN neither connected, stopped nor in error, so there is no
        // settled tunnel to compare with yet.
        p = {"Full VPN подключается…", PanelColour::cyan, {}, {}, {}};
    }
    // Filled in last, because most branches above assign the whole panel and would wipe it. While
    // a new re-apply runs, the outcome of the previous one is left out.
    if (in.lastOutcome && !in.applying) {
        switch (*in.lastOutcome) {
            case ExceptionsApplyResult::notConnected:
                p.outcomeLine = "Full VPN не подключён — исключения применятся при подключении.";
                break;
            case ExceptionsApplyResult::alreadyApplied: p.outcomeLine = "Эти исключения уже работают."; break;
            case ExceptionsApplyResult::applied:
                p.outcomeLine = "Готово: VPN переподключён с новыми исключениями.";
                break;
            case ExceptionsApplyResult::rolledBack:
                p.outcomeLine = "Не удалось подключиться с новыми исключениями — вернули прежние.";
                break;
            case ExceptionsApplyResult::failed:
                p.outcomeLine =
                    "Full VPN не подключился. Исключения тут ни при чём: прежние настройки тоже не подключились.";
                break;
            case ExceptionsApplyResult::busy:
                p.outcomeLine = "Идёт подключение — попробуйте через несколько секунд.";
                break;
        }
    }
    return p;
}

std::vector<const CatalogService*> visibleServices(const VpnExceptionsCatalog& catalog,
                                                   const VpnExceptionsSettings& settings, const std::string& query) {
    // Lowered once here, as contains() expects. A query of spaces alone becomes empty and lets
    // through each service that is not hidden.
    const std::string q = lowered(trimmedText(query));
    std::vector<const CatalogService*> out;
    for (const CatalogService& service : catalog.services) {
        if (settings.hidden.count(service.id) != 0) continue;
        const bool match = q.empty() || contains(service.title, q) ||
                           std::any_of(service.searchWords.begin(), service.searchWords.end(),
                                       [&](const std::string& word) { return contains(word, q); }) ||
                           std::any_of(service.domains.begin(), service.domains.end(),
                                       [&](const std::string& domain) { return contains(displayDomain(domain), q); });
        // The result points into the catalog and owns nothing, so it must not outlive the catalog
        // or a change of its services list.
        if (match) out.push_back(&service);
    }
    return out;
}

ServiceTile serviceTile(const CatalogService& service, const VpnExceptionsSettings& settings,
                        const std::vector<std::string>& newIds) {
    ServiceTile tile{.id = service.id, .title = service.title};
    tile.isNew = std::find(newIds.begin(), newIds.end(), service.id) != newIds.end();
    if (!service.domains.empty()) {
        std::vector<std::string> shown;
        for (const std::string& domain : service.domains) shown.push_back(displayDomain(domain));
        tile.lines.push_back("Сайты: " + joined(shown, ", "));
    }
    tile.lines.push_back("Программа для Windows: нет");
    std::vector<std::string> notes;
    // Empty notes are dropped first, so "; " stands only between two real notes and the line is
    // left out when there are none.
    for (const std::string& note : {service.unverifiedNote, service.windowsUnverifiedNote}) {
        if (!note.empty()) notes.push_back(note);
    }
    if (!notes.empty()) tile.lines.push_back("Не проверено, идёт через VPN: " + joined(notes, "; "));
    if (!service.extraNote.empty()) tile.lines.push_back(service.extraNote);
    if (!service.usable()) tile.lines.push_back("Пока нечего включить: ничего не проверено.");
    tile.on = settings.serviceEnabled(service);
    // A service with nothing usable stays locked even with the master switch on; the line added
    // above tells the user why.
    tile.switchEnabled = settings.masterOn() && service.usable();
    return tile;
}

OwnTile siteTile(const CustomSite& site, const VpnExceptionsSettings& settings) {
    return siteTile(site, settings.masterOn());
}

OwnTile siteTile(const CustomSite& site, bool masterOn) {
    // The id keeps the stored domain unchanged, while the title passes through displayDomain and
    // boundedText. Do not use the title to find the site again.
    return {.id = site.domain,
            .title = boundedText(displayDomain(site.domain), text_bounds::kName),
            .subtitle = "Сайт и его поддомены",
            .on = site.on,
            .switchEnabled = masterOn};
}

OwnTile programTile(const CustomApp& app, const VpnExceptionsSettings& settings, const std::set<std::string>& installed,
                    bool installedChecked) {
    // An id absent from the set means a missing file only once the check has ended; before that
    // the set may simply not be filled.
    return programTile(app, settings.masterOn(), installedChecked && installed.count(app.id) == 0);
}

OwnTile programTile(const CustomApp& app, bool masterOn, bool missing) {
    const std::string path = boundedText(app.id, text_bounds::kLine);
    return {.id = app.id,
            .title = boundedText(app.label, text_bounds::kName),
            .subtitle = missing ? "Файл не найден: " + path : path,
            .on = app.on,
            .switchEnabled = masterOn};
}

std::string siteNotAdded(const std::string& typed) {
    // Trimmed before it is bounded, so that spaces around the address do not use up the quoted
    // length.
    return "Сайт «" + boundedText(trimmedText(typed), text_bounds::kQuoted) + "» не добавлен.";
}

}  // namespace vx::exceptions_texts
