/*
 * Pins the controller behind the exceptions screen, and the Windows device that supplies programs
 * to it. An edit is checked, written to storage and then shown in the view, so the tests compare
 * the view with the stored text. A refusal comes back as a message for the user, while a failed
 * write is thrown. The runtime shares the same storage and derives the rules a tunnel would start
 * with. A re-apply is passed in as a function that returns a task, and its outcome stays in the
 * view until the next edit.
 */
#include <gtest/gtest.h>

#include "app/core_client/vpn_core.h"
#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "tests/app/exceptions_runtime/exceptions_world.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

// Wraps a storage that is already open in the task the controller expects. The parameter is taken
// by value, so the coroutine keeps its own share.
QCoro::Task<std::shared_ptr<UserStorage>> opened(std::shared_ptr<UserStorage> storage) { co_return storage; }

class ExceptionsController : public ::testing::Test, protected ExceptionsWorld {
protected:
    ExceptionsController() {
        // Eligibility is stored before the controller is created and loaded, so the first load
        // already finds it.
        storeEligibility(true, true);
        controller = std::make_shared<VpnExceptionsController>(
            [this] { return opened(storage); }, runtime, device);
        run(controller->load());
    }
    ~ExceptionsController() override { controller->dispose(); }

    const VpnExceptionsView& view() const { return controller->state(); }
    // Decodes the stored text anew on each call, so a check on it proves that the edit was written
    // and not merely shown.
    VpnExceptionsSettings storedSettings() const { return VpnExceptionsSettings::decode(stored("vpn_exceptions_v1")); }

    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::shared_ptr<VpnExceptionsController> controller;
};

TEST_F(ExceptionsController, AddingPrograms) {
    EXPECT_EQ(run(controller->addApp({"C:\\Games\\App\\APP.EXE", "APP", false})), std::nullopt);
    ASSERT_EQ(view().settings.apps.size(), 1u);
    EXPECT_EQ(storedSettings().apps.size(), 1u);
    // The comparison ignores case and the kind of slash, so this is the program added above.
    EXPECT_EQ(run(controller->addApp({"c:/games/app/app.exe", "app", false})), "Это приложение уже в списке.");
    EXPECT_EQ(run(controller->addApp({"C:\\Tools\\chrome.exe", "chrome", true})), message(AppRejection::browser));
    // The one Windows folder of the world is D:\Win: its programs are system programs, and the
    // rules a tunnel starts with refuse exactly what the screen refuses.
    EXPECT_EQ(run(controller->addApp({"D:\\Win\\notepad.exe", "notepad", false})), message(AppRejection::system));
    // The system names D:\Win as its folder, so the default C:\Windows does not apply and this
    // path is an ordinary one.
    EXPECT_EQ(run(controller->addApp({"C:\\Windows\\notepad.exe", "notepad", false})), std::nullopt);
    ASSERT_TRUE(runtime->desiredRules());
    // The two are APP.EXE and the notepad from C:\Windows; the refused ones left no entry.
    EXPECT_EQ(runtime->desiredRules()->windowsExePaths().size(), 2u) << "what the screen accepted is in the rules";

    windowsFolder->folder.reset();  // no folder from the system: "c:\windows" still refused
    EXPECT_EQ(run(controller->addApp({"C:\\WINDOWS\\system32\\cmd.exe", "cmd", false})), message(AppRejection::system));
    EXPECT_EQ(storedSettings().apps.size(), 2u);
}

TEST_F(ExceptionsController, AddingSites) {
    EXPECT_EQ(run(controller->addSite("Example.COM")), std::nullopt);
    // The address is reduced to its host before it is compared, which makes it the entry stored
    // above.
    EXPECT_EQ(run(controller->addSite("https://example.com/path")), "Этот сайт уже в списке.");
    EXPECT_EQ(run(controller->addSite("")), std::string(message(DomainRejection::empty)));
    EXPECT_EQ(storedSettings().sites.size(), 1u);
    EXPECT_EQ(view().settings.sites.at(0).domain, "example.com");
}

TEST_F(ExceptionsController, TwoQuickEditsBothLand) {
    // The first edit is started without waiting for it. If the second began from settings read
    // before the first was saved, one of the sites would be lost.
    spawn(controller->addSite("first.ru"), "test");
    run(controller->addSite("second.ru"));
    run(controller->setMasterOn(false));
    ASSERT_EQ(storedSettings().sites.size(), 2u);
    EXPECT_EQ(view().settings.sites.size(), 2u);
    EXPECT_EQ(storedSettings().masterChoice, false);
}

TEST_F(ExceptionsController, AFailedWriteReachesTheScreenAndTheViewShowsWhatIsStored) {
    run(controller->addSite("kept.ru"));
    // Only one write fails, so the edit after it also shows that a failure does not block later
    // ones.
    backend->failingWrites = 1;
    EXPECT_THROW(run(controller->addSite("lost.ru")), std::exception);
    ASSERT_EQ(view().settings.sites.size(), 1u);
    EXPECT_EQ(view().settings.sites.at(0).domain, "kept.ru");
    EXPECT_EQ(run(controller->addSite("next.ru")), std::nullopt);
    EXPECT_EQ(storedSettings().sites.size(), 2u);
}

TEST_F(ExceptionsController, AnyEditEndsAHoldAndClearsTheLastOutcome) {
    VpnExceptionsSettings held = runtime->settings();
    held.held = HeldBack{"abcdef0123456789", VpnExceptionRules()};
    // The hold is saved through the runtime, past the controller, so the view learns of it only
    // when the re-apply ends.
    run(runtime->save(storage, held));
    EXPECT_EQ(run(controller->applyWith([]() -> QCoro::Task<VpnExceptionsApplyOutcome> {
                  co_return VpnExceptionsApplyOutcome::rolledBack;
              })),
              VpnExceptionsApplyOutcome::rolledBack);
    EXPECT_EQ(view().lastOutcome, VpnExceptionsApplyOutcome::rolledBack);
    EXPECT_TRUE(view().settings.held) << "the view shows the stored hold after the re-apply";
    // The edit has nothing to do with the held rules, yet it removes the hold, because the
    // settings are no longer those that failed.
    run(controller->setServiceOn("vk", false));
    EXPECT_FALSE(storedSettings().held);
    EXPECT_EQ(view().lastOutcome, std::nullopt);
}

TEST_F(ExceptionsController, AReapplyThatThrowsIsFailedAndNoLongerApplying) {
    // There is no co_return in this body, so it is an ordinary function and throws during the
    // call, before any task exists.
    const auto throwsAtOnce = []() -> QCoro::Task<VpnExceptionsApplyOutcome> {
        throw std::runtime_error("not even started");
    };
    EXPECT_EQ(run(controller->applyWith(throwsAtOnce)), VpnExceptionsApplyOutcome::failed);
    EXPECT_FALSE(view().applying);
    EXPECT_EQ(view().lastOutcome, VpnExceptionsApplyOutcome::failed);
    // The co_return makes this one a coroutine: its exception is kept in the task and surfaces
    // only when the task is awaited. The controller has to handle both ways.
    const auto failsLater = []() -> QCoro::Task<VpnExceptionsApplyOutcome> {
        if (const auto e = std::make_exception_ptr(std::runtime_error("later"))) std::rethrow_exception(e);
        co_return VpnExceptionsApplyOutcome::applied;
    };
    EXPECT_EQ(run(controller->applyWith(failsLater)), VpnExceptionsApplyOutcome::failed);
    EXPECT_FALSE(view().applying);
}

TEST_F(ExceptionsController, ServicesAreNewOnlyOnTheFirstVisit) {
    EXPECT_EQ(view().newIds.size(), 0u) << "all of version 1 are known right after initialisation";
    VpnExceptionsSettings older = runtime->settings();
    // Forgetting one id makes its service look as if the catalog had gained it since the last
    // visit.
    older.knownIds.erase("rzd");
    run(runtime->save(storage, older));
    run(controller->load());
    EXPECT_EQ(view().newIds, (std::vector<std::string>{"rzd"}));
    // The load before this one stored the catalog as seen, so the mark is gone on the second
    // visit.
    run(controller->load());
    EXPECT_TRUE(view().newIds.empty());
}

TEST_F(ExceptionsController, ADeletedProgramIsNoLongerInstalled) {
    device->existing = {"C:\\Games\\a.exe"};
    run(controller->addApp({"C:\\Games\\a.exe", "a", false}));
    EXPECT_EQ(view().installed, (std::set<std::string>{"C:\\Games\\a.exe"}));
    // The file disappears, but the entry stays in the settings; only the installed set changes
    // after a refresh.
    device->existing.clear();
    run(controller->refreshDevice());
    EXPECT_TRUE(view().installed.empty());
}

TEST(WindowsProgramSource, PickingAProgram) {
    // Stands in for the system's file dialog: it records what it was asked for and returns the
    // prepared choice, where none means cancelled.
    struct Dialog final : ProgramFileDialog {
        std::optional<std::string> chosen;
        std::string asked;
        QCoro::Task<std::optional<std::string>> pickOne(std::string group, std::string extension) override {
            asked = group + "/" + extension;
            co_return chosen;
        }
    };
    ConnectionWorld w;
    auto dialog = std::make_shared<Dialog>();
    WindowsVpnExceptionsDevice device(dialog, w.container->read(vpnCoreProvider), std::make_shared<LocalFileExistence>());
    EXPECT_EQ(w.run(device.pickProgram()), std::nullopt) << "cancelled";
    EXPECT_EQ(dialog->asked, "Программа/exe");

    // The registered path has mixed slashes and a capitalised file name, so a match needs the bare
    // name compared without regard to case.
    w.host.valueReplies["registeredBrowsers"] =
        engine::Value(engine::ValueList{engine::Value(std::string("C:/Program Files/Browser//BROWSE.exe"))});
    dialog->chosen = "D:/Apps//Tool/TOOL.EXE";
    // The path is normalised but keeps its capitals, and the label is the file name without its
    // extension.
    EXPECT_EQ(w.run(device.pickProgram()), (InstalledApp{"D:\\Apps\\Tool\\TOOL.EXE", "TOOL", false}));
    dialog->chosen = "E:\\Elsewhere\\browse.exe";
    EXPECT_EQ(w.run(device.pickProgram()), (InstalledApp{"E:\\Elsewhere\\browse.exe", "browse", true}))
        << "the file name of a registered browser, wherever it lies";

    // The value reply from above is still set, so the empty set comes from the error: a failed
    // lookup means no known browsers, not an exception.
    w.host.errorReplies["registeredBrowsers"] = engine::MethodError{"failed", "no registry", engine::Value()};
    EXPECT_EQ(w.run(device.registeredBrowsers()), std::set<std::string>{});
}

}  // namespace
}  // namespace vx::test
