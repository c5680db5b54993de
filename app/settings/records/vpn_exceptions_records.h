#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/settings/settings_store.h"

namespace vx {

// The exceptions feature's records, kept as its own JSON texts: the list, the eligibility and
// what was started.
class VpnExceptionsRecords {
public:
    explicit VpnExceptionsRecords(std::shared_ptr<SettingsStore> store);

    std::optional<std::string> listJson() const;
    QCoro::Task<> setListJson(std::string text);
    std::optional<std::string> eligibilityJson() const;
    QCoro::Task<> setEligibilityJson(std::string text);
    std::optional<std::string> startedJson() const;
    QCoro::Task<> setStartedJson(std::string text);

private:
    std::shared_ptr<SettingsStore> _store;
};

}  // namespace vx
