// The stand-in backend for the run command: the demo backend on the sandbox endpoint set's
// loopback addresses, with a fresh test CA written where the client can be told to trust it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "sandbox/demo_backend.h"
#include "sandbox/probe_world.h"
#include "sandbox/sandbox_server.h"
#include "sandbox/test_certificates.h"
#include "veltrix/endpoints.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int portOf(std::string_view origin) {
    const auto colon = origin.rfind(':');
    return colon == std::string_view::npos ? 443 : std::atoi(std::string(origin.substr(colon + 1)).c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path certDir = "sandbox-certs";
    // "--client-version optional|required" makes the version endpoint offer or require an update.
    std::string_view clientVersion = "current";
    // "--ephemeral": the API on one port of its own on 127.0.0.1 and the probe servers on theirs,
    // so a test's run never meets another's; the ready line names the API's address.
    bool ephemeral = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--ephemeral") ephemeral = true;
        if (i + 1 >= argc) continue;
        if (argument == "--certs") certDir = argv[++i];
        else if (argument == "--client-version") clientVersion = argv[++i];
    }
#if !VX_ENDPOINT_SET_IS_SANDBOX
    std::fprintf(stderr, "sandbox: this build uses the %s endpoint set\n", VX_ENDPOINT_SET);
    return 1;
#else
    try {
        const auto certificates = vx::sandbox::TestCertificates::generate();
        certificates.writeTo(certDir);

        vx::sandbox::DemoBackend backend;
        if (clientVersion == "optional") backend.setClientVersion(vx::sandbox::DemoClientVersion::optionalUpdate);
        if (clientVersion == "required") backend.setClientVersion(vx::sandbox::DemoClientVersion::requiredUpdate);
        std::vector<std::unique_ptr<vx::sandbox::SandboxServer>> servers;
        std::string mainAddress = VX_API_MAIN_ADDRESS;
        std::string directOrigin = VX_API_DIRECT_ORIGIN;
        if (ephemeral) {
            servers.push_back(std::make_unique<vx::sandbox::SandboxServer>(
                certificates, vx::sandbox::SandboxServer::Options{"127.0.0.1", 0}));
            mainAddress = directOrigin = servers.back()->origin();
        } else {
            const int mainPort = portOf(VX_API_MAIN_ADDRESS);
            for (const char* host : {"127.0.0.1", "::1"}) {
                servers.push_back(std::make_unique<vx::sandbox::SandboxServer>(
                    certificates, vx::sandbox::SandboxServer::Options{host, mainPort}));
            }
            servers.push_back(std::make_unique<vx::sandbox::SandboxServer>(
                certificates, vx::sandbox::SandboxServer::Options{"127.0.0.1", portOf(VX_API_DIRECT_ORIGIN)}));
        }
        for (auto& server : servers) backend.serve(*server);
        const vx::sandbox::ProbeWorld probes =
            ephemeral ? vx::sandbox::ProbeWorld::ephemeral() : vx::sandbox::ProbeWorld::onSandboxEndpoints();

        std::printf("sandbox: %s and %s, CA in %s\n", mainAddress.c_str(), directOrigin.c_str(),
                    (certDir / "ca.pem").c_str());
        std::fflush(stdout);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        while (!stopRequested) usleep(200 * 1000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sandbox: %s\n", e.what());
        return 1;
    }
    return 0;
#endif
}
