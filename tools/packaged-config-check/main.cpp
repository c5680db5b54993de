// Refuses a packaged core configuration that carries a credential, and stages it when it is clean:
//   vx_packaged_config_check <asset> [<staged copy>]
// Exits 1 (printing each finding) when the asset holds what looks like a password, a UUID or a
// private key, 2 when it cannot be read or written.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/tunnel_config/subscription/fallback_config.h"
#include "app/tunnel_config/subscription/packaged_credentials.h"
#include "bounded_input/bounded_file.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: vx_packaged_config_check <asset> [<staged copy>]\n";
        return 2;
    }
    const std::filesystem::path asset = argv[1];
    const vx::BoundedFile read = vx::readBoundedFile(asset, vx::kMaxPackagedAssetBytes);
    if (read.status != vx::BoundedFile::Status::read) {
        std::cerr << asset.string()
                  << (read.status == vx::BoundedFile::Status::tooLarge ? ": is too large\n" : ": cannot be read\n");
        return 2;
    }
    const std::string& content = read.bytes;

    const auto findings = vx::packagedCredentialFindings(content);
    if (!findings.empty()) {
        for (const std::string& finding : findings) {
            std::cerr << asset.string() << ": " << finding << " - a packaged file carries no credential\n";
        }
        return 1;
    }
    if (argc == 3) {
        const std::filesystem::path staged = argv[2];
        std::error_code error;
        std::filesystem::create_directories(staged.parent_path(), error);
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            std::cerr << staged.string() << ": cannot be written\n";
            return 2;
        }
    }
    return 0;
}
