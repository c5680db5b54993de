/*
 * Picks a fixed notice for the user by exact, case-sensitive comparison of the state word.
 */
#include "app/connection/probes/dns_policy_notice.h"

namespace vx {

std::optional<std::string> dnsPolicyNotice(const std::string& ruleState) {
    if (ruleState == "policy_managed") {
        return "Подключено. DNS этого ПК задаёт групповая политика Windows, поэтому повторное открытие сайтов может "
               "задерживаться до 11 секунд.";
    }
    if (ruleState == "foreign_dot_rule") {
        return "Подключено. DNS этого ПК перехватила другая программа, поэтому повторное открытие сайтов может "
               "задерживаться до 11 секунд.";
    }
    if (ruleState == "failed" || ruleState == "no_tunnel_dns") {
        return "Подключено, но настроить DNS Windows для туннеля не удалось: повторное открытие сайтов может "
               "задерживаться до 11 секунд. Переподключитесь.";
    }
    // An empty or unknown word ends here too, so a new state from the host stays silent until it
    // gets a branch above.
    return std::nullopt;
}

}  // namespace vx
