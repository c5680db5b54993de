// Whatever a link holds, parsing never crashes, and what comes out keeps the limits the screens and
// the store rely on: codes of the code alphabet, ids sign-in accepts, bounded tokens, valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/account/account_id.h"
#include "app/deep_links/deep_link.h"
#include "app/deep_links/link_address.h"
#include "app/foundation/text/utf8.h"

namespace {

const vx::DeepLinkHosts kHosts{"veltrix.test", "pay.veltrix.test", "store.game.test"};

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG and the fuzzer
// records the input as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

bool isUtf8(const std::string& text) { return vx::decodeUtf8(text).has_value(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The action is a variant. Each branch below checks the fields of one alternative, and an
    // alternative without a branch passes here unchecked.
    const vx::DeepLinkAction action = vx::parseDeepLink(text, kHosts);
    if (const auto* login = std::get_if<vx::LoginLinkIntent>(&action)) {
        require(!login->code.empty() && login->code.size() <= 128);
        for (char c : login->code) {
            require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
        }
    } else if (const auto* account = std::get_if<vx::AccountLink>(&action)) {
        // A fixed-point check: putting the id through the acceptance again must give the same id,
        // so one that would still be refused or rewritten aborts. The player tag below is held to
        // the same rule.
        if (account->chatId) require(vx::acceptedAccountId(*account->chatId) == account->chatId);
        if (account->handoffToken) require(account->handoffToken->size() <= vx::kMaxHandoffTokenLength);
        if (account->playerTag) require(vx::normalizedPlayerTag(*account->playerTag) == account->playerTag);
        if (account->unknownModeWord) require(isUtf8(vx::sanitizedLogWord(*account->unknownModeWord)));
    } else if (const auto* handoff = std::get_if<vx::HandoffLink>(&action)) {
        require(!handoff->token.empty() && handoff->token.size() <= vx::kMaxHandoffTokenLength &&
                isUtf8(handoff->token));
    } else if (const auto* gift = std::get_if<vx::GiftVpnIntent>(&action)) {
        require(vx::isOfficialStoreAddress(gift->returnUrl, kHosts));
    } else if (const auto* pass = std::get_if<vx::StorePassIntent>(&action)) {
        if (pass->storeUrl) require(vx::isOfficialStoreAddress(*pass->storeUrl, kHosts));
    } else if (const auto* unknown = std::get_if<vx::UnknownModeLink>(&action)) {
        const std::string logged = vx::sanitizedLogWord(unknown->word);
        require(isUtf8(logged));
        // Without the cast, bytes of multi-byte UTF-8 characters would fail where char is signed:
        // 0xC3 would compare as -61, below 0x20.
        for (char c : logged) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
    // Holds whichever branch ran above: text over the limit must give no action, while text of
    // exactly kMaxLinkLength bytes may still give one.
    if (text.size() > vx::kMaxLinkLength) require(std::holds_alternative<std::monostate>(action));
    // The result is ignored; the call only has to survive the text, including text that
    // parseDeepLink gave no action for.
    vx::LoginLinkIntent::extractCode(text, kHosts);
    // Works from the raw text, so the host and the query value are checked even when no action
    // came out.
    if (const auto address = vx::LinkAddress::parse(text)) {
        require(isUtf8(address->host));
        if (const auto value = address->queryParameter("t")) require(isUtf8(*value));
    }
    return 0;
}
