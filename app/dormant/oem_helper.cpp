/*
 * Shares one helper, created on first use, whose answers are fixed: a default-constructed summary,
 * and true for notifications.
 */
#include "app/dormant/oem_helper.h"

namespace vx {

const std::shared_ptr<OemHelper>& OemHelper::instance() {
    static const std::shared_ptr<OemHelper> kHelper = std::make_shared<OemHelper>();
    return kHelper;
}

QCoro::Task<OemSummary> OemHelper::summary() const { co_return OemSummary{}; }

QCoro::Task<bool> OemHelper::notificationsGranted() const { co_return true; }

const Provider<std::shared_ptr<OemHelper>> oemHelperProvider{
    [](const ProviderRef&) { return OemHelper::instance(); }};

}  // namespace vx
