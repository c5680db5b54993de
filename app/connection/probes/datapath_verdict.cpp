/*
 * Gives each verdict its fixed dotted text; a value outside the enum falls past the switch and
 * reads as unverified.
 */
#include "app/connection/probes/datapath_verdict.h"

namespace vx {

std::string_view verdictText(DatapathVerdict verdict) {
    switch (verdict) {
        case DatapathVerdict::proven: return "DatapathVerdict.proven";
        case DatapathVerdict::dead: return "DatapathVerdict.dead";
        case DatapathVerdict::unverified: return "DatapathVerdict.unverified";
    }
    return "DatapathVerdict.unverified";
}

}  // namespace vx
