// "ДОБАВИТЬ ПРИЛОЖЕНИЕ" on the exceptions screen through the shell's file picker, down to the
// stored program list.
#include <gtest/gtest.h>

#include "app/exceptions_runtime/vpn_exceptions_controller.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/ui/shell/file_picker_program_dialog.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

class ScriptedPicker final : public ui::FilePicker {
public:
    std::optional<QString> chosen;
    QString askedFilter;
    int asked = 0;
    QCoro::Task<std::optional<QString>> pickFile(QString, QString nameFilter) override {
        ++asked;
        askedFilter = nameFilter;
        std::optional<QString> answer = chosen;  // a copy: the same file again on the next pick
        co_return answer;
    }
};

class SnackHost final : public ScreenHost {
public:
    std::vector<std::string> snacks;
    QCoro::Task<bool> confirm(ConfirmDialog) override { co_return false; }
    QCoro::Task<bool> showDisclosure(VpnDisclosureTexts) override { co_return false; }
    void snack(std::string text, std::chrono::milliseconds) override { snacks.push_back(std::move(text)); }
    QCoro::Task<bool> openLink(std::string) override { co_return false; }
    QCoro::Task<std::optional<std::string>> clipboardText() override { co_return std::nullopt; }
    bool canGoBack() const override { return true; }
    void closeSelf(std::optional<bool>) override {}
    void popToFirst() override {}
    QCoro::Task<std::optional<bool>> pushLogin(LoginRequest) override { co_return std::nullopt; }
    QCoro::Task<> pushCabinet() override { co_return; }
};

TEST(ProgramFromFilePicker, TheChosenExeIsAddedAndACancelChangesNothing) {
    ConnectionWorld world;
    const auto picker = std::make_shared<ScriptedPicker>();
    world.container->overrideWith(ui::filePickerProvider,
                                  [picker](const ProviderRef&) -> std::shared_ptr<ui::FilePicker> { return picker; });
    ui::installProgramFileDialog(*world.container);
    const auto host = std::make_shared<SnackHost>();
    ExceptionsScreenModel screen(ControllerExceptionsSource::from(*world.container), host);
    world.run(world.container->controller(vpnExceptionsControllerProvider).load());
    const auto programs = [&] { return world.container->read(vpnExceptionsRuntimeProvider)->settings().apps; };

    world.run(screen.runAddProgram());
    EXPECT_EQ(picker->asked, 1);
    EXPECT_EQ(picker->askedFilter, "Программа (*.exe)");
    EXPECT_TRUE(programs().empty()) << "cancelled";
    EXPECT_TRUE(host->snacks.empty()) << "a cancel ends silently";

    // The toolkit hands back a local path with forward slashes.
    picker->chosen = QStringLiteral("C:/Games/Korrand//Korrand.EXE");
    world.run(screen.runAddProgram());
    ASSERT_EQ(programs().size(), 1u) << (host->snacks.empty() ? "" : host->snacks.front());
    EXPECT_EQ(programs()[0].id, "C:\\Games\\Korrand\\Korrand.EXE");
    EXPECT_EQ(programs()[0].label, "Korrand");
    EXPECT_TRUE(programs()[0].on);

    picker->chosen = QStringLiteral("c:/games/korrand/korrand.exe");
    world.run(screen.runAddProgram());
    EXPECT_EQ(programs().size(), 1u);
    ASSERT_EQ(host->snacks.size(), 1u);
    EXPECT_EQ(host->snacks[0], "Это приложение уже в списке.");
}

}  // namespace
}  // namespace vx::test
