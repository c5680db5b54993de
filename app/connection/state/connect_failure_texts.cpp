/*
 * Builds the text for a missing access code, putting the shared product domain into it at run
 * time.
 */
#include "app/connection/state/connect_failure_texts.h"

#include "app/exceptions/product_domain.h"

namespace vx {

std::string accessCodeMissingMessage() {
    return "Нужен код доступа. Возьмите его в личном кабинете на " + std::string(kProductDomain) +
           " или в боте, либо откройте Настройки → СМЕНИТЬ КОД ДОСТУПА.";
}

}  // namespace vx
