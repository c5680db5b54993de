#pragma once
// The services a user can keep outside the tunnel with one switch. The built-in catalog's
// content belongs to the exceptions runtime; the settings model only reads it.
#include <string>
#include <vector>

namespace vx {

struct CatalogAndroidApp {
    std::string package;
    std::string label;
};

struct CatalogService {
    std::string id;
    std::string title;
    std::vector<std::string> searchWords;
    std::vector<std::string> domains;
    std::vector<CatalogAndroidApp> androidApps;
    std::string unverifiedNote;
    std::string windowsUnverifiedNote;
    std::string extraNote;

    bool usable() const { return !domains.empty() || !androidApps.empty(); }
};

struct VpnExceptionsCatalog {
    int version = 1;
    std::vector<CatalogService> services;
};

}  // namespace vx
