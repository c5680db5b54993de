#pragma once
// Repairs the outbound graph of a core configuration before the core sees it.
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/foundation/json/json.h"

namespace vx {

struct SingboxSanitizerStats {
    int outboundsBefore = 0;
    int outboundsAfter = 0;
    int dnsttDropped = 0;
    int missingDepsDropped = 0;
    int prunedRefs = 0;
    int emptyGroups = 0;
    int routeRulesDropped = 0;
    int hysteria2Left = 0;
    std::vector<std::string> notes;

    bool changed() const;
    std::string summary() const;
};

struct SingboxSanitizerResult {
    Json sanitizedConfig;
    SingboxSanitizerStats stats;
};

class SingboxSanitizerException : public std::runtime_error {
public:
    explicit SingboxSanitizerException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
    std::string toString() const { return "SingboxSanitizerException: " + message(); }
};

using SingboxSanitizer = std::function<SingboxSanitizerResult(const Json&)>;

// Never changes `config`; throws SingboxSanitizerException and nothing else.
SingboxSanitizerResult sanitizeVeltrixSingboxConfig(const Json& config);

std::set<std::string> collectOutboundTags(const Json& outbounds);
bool _isDnsttOutbound(const Json& outbound);
// The tag a dangling route "final" falls back to, or none when no candidate survives.
std::optional<std::string> _pickFinalFallback(const Json& outbounds);

}  // namespace vx
