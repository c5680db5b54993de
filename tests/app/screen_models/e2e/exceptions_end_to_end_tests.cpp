// A site and a program added on the exceptions screen, then a connect in the sandbox: the tunnel
// starts with both.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/exceptions_runtime/vpn_exceptions_device.h"
#include "app/foundation/async/sync_wait.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "tests/support/sandbox_connect_world.h"
#include "tests/support/screen_fakes.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// Answers the file picker at once with one fixed path, so adding a program needs no window and no
// user.
class ChosenProgram final : public ProgramFileDialog {
public:
    QCoro::Task<std::optional<std::string>> pickOne(std::string, std::string) override {
        co_return std::string("C:\\Games\\Korrand\\korrand.exe");
    }
};

bool has(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

TEST(ExceptionsEndToEnd, WhatTheScreenAddsTheConnectCarries) {
    SandboxConnectWorld world;
    // Replaced before the screen's source is made from the same container, so that runAddProgram
    // is answered by the fixed path and does not wait for a real dialog.
    world.container->overrideWith(programFileDialogProvider, [](const ProviderRef&) -> std::shared_ptr<ProgramFileDialog> {
        return std::make_shared<ChosenProgram>();
    });
    world.signIn();

    const auto host = std::make_shared<FakeHost>();
    ExceptionsScreenModel screen(ControllerExceptionsSource::from(*world.container), host);
    // The load has to finish before eligible() is asked; the 20 s only bounds the wait.
    syncWait(world.container->controller(vpnExceptionsControllerProvider).load(), 20s);
    ASSERT_TRUE(screen.eligible()) << "the sandbox opens exceptions to the demo account";
    syncWait(world.container->controller(vpnExceptionsControllerProvider).setMasterOn(true), 20s);
    ASSERT_TRUE(syncWait(screen.runSubmitSite("example.org"), 20s)) << screen.siteRefusal().toStdString();
    syncWait(screen.runAddProgram(), 20s);
    // The text after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(host->snacks.empty()) << host->snacks.front();

    syncWait(world.controller().setMode(VpnMode::gamingFirst), 40s);
    ASSERT_EQ(world.state().connection, ConnectionStatus::connected) << world.state().errorMessage.value_or("");
    // Read while the tunnel is up, since the last step turns it off. The ASSERT below guards the
    // dereferences that follow.
    const std::optional<VpnExceptionRules> carried = world.controller().appliedVpnExceptions();
    ASSERT_TRUE(carried);
    EXPECT_TRUE(has(carried->domains(), "example.org"));
    ASSERT_FALSE(carried->windowsExePaths().empty());
    // Only the file name is looked for, so the test does not fix how the folder part is spelled.
    EXPECT_NE(carried->windowsExePaths().front().find("korrand.exe"), std::string::npos);
    // Green is the panel's colour for desired rules that match the applied ones.
    EXPECT_EQ(screen.panelValue().colour, PanelColour::green) << screen.panelValue().title;

    syncWait(world.controller().setMode(VpnMode::off), 40s);
}

}  // namespace
}  // namespace vx::test
