// The stand-in backend for the run command: the demo backend on the sandbox endpoint set's
// loopback addresses, with a test CA written where the client can be told to trust it.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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

// A signal handler may do very little; setting a flag of this type is allowed, and the loop at the
// end of main polls it.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int portOf(std::string_view origin) {
    const auto colon = origin.rfind(':');
    return colon == std::string_view::npos ? 443 : std::atoi(std::string(origin.substr(colon + 1)).c_str());
}

// Where the demo backend keeps its sessions between runs: beside the user's application data.
std::filesystem::path defaultDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute path is taken, as the XDG rules ask; an empty or relative value falls
    // through to HOME.
    if (dataHome && *dataHome == '/') return std::filesystem::path(dataHome) / "veltrix-sandbox";
    const char* home = std::getenv("HOME");
    // Without a HOME the folder ends up under the current directory.
    return std::filesystem::path(home && *home ? home : ".") / ".local/share/veltrix-sandbox";
}

// Plain text that nothing checks against the code: a change to the codes, accounts, defaults or
// limits elsewhere has to be repeated here by hand.
constexpr const char* kUsage =
    "usage: sandbox [option...]\n"
    "Serves the demo backend and the probe servers on loopback, with a test CA made at run time.\n"
    "  --certs <folder>       where the CA and the server certificate are kept (sandbox-certs); a\n"
    "                         set an earlier run left there is used again, so a client that trusts\n"
    "                         that CA keeps trusting a restarted backend\n"
    "  --data <folder>        where the sessions and the accounts' settings are kept\n"
    "                         ($XDG_DATA_HOME/veltrix-sandbox, else ~/.local/share/veltrix-sandbox)\n"
    "  --fresh                starts without the kept sessions (VX_SANDBOX_FRESH=1 does too)\n"
    "  --ephemeral            the API on a port of its own on 127.0.0.1, and the probe servers on\n"
    "                         theirs, instead of the endpoint set's fixed ports\n"
    "  --client-version <current|optional|required>\n"
    "                         whether the version endpoint offers or requires an update (current;\n"
    "                         VX_SANDBOX_CLIENT_VERSION names it too). VXVPN's own version carries a\n"
    "                         suffix, so it is never offered one: VX_SANDBOX_APP_VERSION=0.4.14 gives\n"
    "                         a VXVPN of the sandbox build a plain version for its update check, e.g.\n"
    "                         VX_SANDBOX_CLIENT_VERSION=required VX_SANDBOX_APP_VERSION=0.4.14 scripts/run\n"
    "  --lists-times <n>      serves every demo list n times over (1 to 1000): the locations, the\n"
    "                         devices, the subscription and referral histories, to try long lists\n"
    "                         (VX_SANDBOX_LISTS_TIMES names it too, e.g.\n"
    "                         VX_SANDBOX_LISTS_TIMES=100 scripts/run)\n"
    "  --help                 prints this and exits\n"
    "\n"
    "One-time codes and the demo accounts they sign in:\n"
    "  111111  700100200  Full VPN subscription to 30 days from today, partner programme\n"
    "  222222  700100201  no subscription\n"
    "  555555  700100202  subscription expired\n"
    "  666666  700100203  access revoked (refund)\n"
    "  121212  700100206  trial (Smart Routing) to 5 days from today\n"
    "  333333 is an expired code, 444444 a used one, 888888 is rate limited.\n"
    "A code of an account's digits links that account by id: 700100204 needs a fresh code,\n"
    "700100205 is blocked. Promo codes: PROMO-GIFT, PROMO-AGAIN, PROMO-NOSESSION, PROMO-BAD.\n";

// Accepts a whole number from 1 to 1000 and nothing else. from_chars skips no spaces and takes no
// plus sign, and a number too large for int comes back as an error.
std::optional<int> listTimesFrom(std::string_view text) {
    int times = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), times);
    // The end must be the end of the text, or "5x" would pass as 5.
    if (error != std::errc() || end != text.data() + text.size() || times < 1 || times > 1000) return std::nullopt;
    return times;
}

// Nothing is started on a command line that is not understood: exit 2 and say why.
int refuse(const std::string& why) {
    std::fprintf(stderr, "sandbox: %s (--help lists the options)\n", why.c_str());
    return 2;
}

} // namespace

// Settings start from the environment, options override them, and the result is checked before
// anything is created. Then come the certificates, the backend with its stored state, the servers
// and their routes, and a wait for a signal. It returns 2 for a bad command line, 1 when the start
// fails and 0 after --help or a signal.
int main(int argc, char** argv) {
    std::filesystem::path certDir = "sandbox-certs";
    const char* versionSwitch = std::getenv("VX_SANDBOX_CLIENT_VERSION");
    // A variable that is set but empty counts as unset.
    std::string_view clientVersion = versionSwitch && *versionSwitch ? versionSwitch : "current";
    // Remembers where the value came from, so that a refusal names the variable or the option the
    // user really set.
    std::string_view versionSource = "VX_SANDBOX_CLIENT_VERSION";
    bool ephemeral = false;
    int listTimes = 1;
    const char* timesSwitch = std::getenv("VX_SANDBOX_LISTS_TIMES");
    std::string_view timesSource = "VX_SANDBOX_LISTS_TIMES";
    std::string_view timesText = timesSwitch && *timesSwitch ? timesSwitch : "1";
    std::filesystem::path dataFolder = defaultDataFolder();
    const char* freshSwitch = std::getenv("VX_SANDBOX_FRESH");
    // Only the exact value "1" counts; "true" or "yes" leaves the kept sessions alone.
    bool fresh = freshSwitch && std::string_view(freshSwitch) == "1";
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Takes effect when the loop reaches it, so an unknown option standing before it is still
        // refused.
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--fresh") {
            fresh = true;
            continue;
        }
        if (option == "--ephemeral") {
            ephemeral = true;
            continue;
        }
        // The options without a value have been dealt with above, so whatever passes this test
        // takes the next argument as its value.
        if (option != "--certs" && option != "--client-version" && option != "--data" && option != "--lists-times") {
            return refuse("unknown option " + std::string(option));
        }
        if (i + 1 >= argc) return refuse(std::string(option) + " needs a value");
        // Steps past the value so the loop does not read it as an option. It is taken as it
        // stands: "--certs --fresh" names a folder called "--fresh".
        const std::string_view value = argv[++i];
        if (option == "--certs") certDir = value;
        if (option == "--data") dataFolder = value;
        if (option == "--lists-times") {
            timesText = value;
            timesSource = "--lists-times";
        }
        if (option == "--client-version") {
            clientVersion = value;
            versionSource = "--client-version";
        }
    }
    // Checked after the loop, so one test covers both sources and a valid option overrides a bad
    // variable.
    if (clientVersion != "current" && clientVersion != "optional" && clientVersion != "required") {
        return refuse(std::string(versionSource) + " takes current, optional or required, not " +
                      std::string(clientVersion));
    }
    if (const std::optional<int> times = listTimesFrom(timesText)) {
        listTimes = *times;
    } else {
        return refuse(std::string(timesSource) + " takes a whole number from 1 to 1000, not " + std::string(timesText));
    }
#if !VX_ENDPOINT_SET_IS_SANDBOX
    // Only a build with the sandbox endpoint set goes further, but --help and the checks above
    // work in every build.
    std::fprintf(stderr, "sandbox: this build uses the %s endpoint set\n", VX_ENDPOINT_SET);
    return 1;
#else
    try {
        std::string unusable;
        std::optional<vx::sandbox::TestCertificates> kept = vx::sandbox::TestCertificates::readFrom(certDir, unusable);
        // With nothing usable kept, a new set is made and written for the next run. The warning
        // appears only when readFrom gave a reason, since replacing the CA breaks the trust of
        // clients already running.
        if (!kept) {
            if (!unusable.empty()) {
                std::fprintf(stderr,
                             "sandbox: %s, so a new CA is made: a client that trusted the old one must be "
                             "started again\n",
                             unusable.c_str());
            }
            kept = vx::sandbox::TestCertificates::generate();
            kept->writeTo(certDir);
        }
        const vx::sandbox::TestCertificates& certificates = *kept;

        vx::sandbox::DemoBackend backend;
        // Done before any server exists, so the kept sessions are loaded when the first request
        // arrives. A store that cannot be used throws and ends the start.
        backend.keepStateIn(dataFolder, fresh);
        backend.setListTimes(listTimes);
        if (clientVersion == "optional") backend.setClientVersion(vx::sandbox::DemoClientVersion::optionalUpdate);
        if (clientVersion == "required") backend.setClientVersion(vx::sandbox::DemoClientVersion::requiredUpdate);
        // Declared after the backend and the certificates, so the servers are destroyed before
        // either of them.
        std::vector<std::unique_ptr<vx::sandbox::SandboxServer>> servers;
        std::string mainAddress = VX_API_MAIN_ADDRESS;
        std::string directOrigin = VX_API_DIRECT_ORIGIN;
        if (ephemeral) {
            servers.push_back(std::make_unique<vx::sandbox::SandboxServer>(
                certificates, vx::sandbox::SandboxServer::Options{"127.0.0.1", 0}));
            // Port 0 gives a port known only once the server is made, so its origin is read back
            // and printed for both addresses.
            mainAddress = directOrigin = servers.back()->origin();
        } else {
            const int mainPort = portOf(VX_API_MAIN_ADDRESS);
            // The main port is served on IPv4 and IPv6 loopback and the direct origin on IPv4
            // only, which makes three servers.
            for (const char* host : {"127.0.0.1", "::1"}) {
                servers.push_back(std::make_unique<vx::sandbox::SandboxServer>(
                    certificates, vx::sandbox::SandboxServer::Options{host, mainPort}));
            }
            servers.push_back(std::make_unique<vx::sandbox::SandboxServer>(
                certificates, vx::sandbox::SandboxServer::Options{"127.0.0.1", portOf(VX_API_DIRECT_ORIGIN)}));
        }
        // All servers get the same backend, so a session opened at one address is valid at the
        // others.
        for (auto& server : servers) backend.serve(*server);
        const vx::sandbox::ProbeWorld probes =
            ephemeral ? vx::sandbox::ProbeWorld::ephemeral() : vx::sandbox::ProbeWorld::onSandboxEndpoints();

        std::printf("sandbox: %s and %s, CA in %s\n", mainAddress.c_str(), directOrigin.c_str(),
                    (certDir / "ca.pem").c_str());
        // Output to a pipe is held back in a buffer; without the flush a script waiting for this
        // line would not see it while the process runs.
        std::fflush(stdout);
        // From here a signal ends the wait below instead of the process, so the servers and probes
        // are destroyed in order. The flag is looked at every 200 ms or sooner.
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
