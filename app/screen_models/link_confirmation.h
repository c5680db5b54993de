#pragma once

#include "app/deep_links/deep_link_service.h"
#include "app/screen_models/screen_host.h"

namespace vx {

// The dialog that asks before a link changes the account or the mode: which account it links and
// which mode it asks for, "ОТМЕНА" and the confirming button. `accountStored`: this device holds an
// account now, which the link would replace.
ConfirmDialog linkConfirmationDialog(const PendingLinkAction& pending, bool accountStored);

}  // namespace vx
