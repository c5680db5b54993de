/*
 * Trims an account id before checking its form and length, so that surrounding blanks do not count
 * towards the limit.
 */
#include "app/account/account_id.h"

#include "app/foundation/text/text_trim.h"
#include "app/settings/user_storage.h"

namespace vx {

std::optional<std::string> acceptedAccountId(std::string_view id) {
    std::string trimmed = trimmedText(id);
    if (!isValidChatId(trimmed) || trimmed.size() > kMaxAccountIdDigits) return std::nullopt;
    return trimmed;
}

}  // namespace vx
