// "ДОБАВИТЬ ПРИЛОЖЕНИЕ" on the exceptions screen through the shell's file picker, down to the
// stored program list.
#include <gtest/gtest.h>

#include "app/exceptions_runtime/vpn_exceptions_controller.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/ui/shell/file_picker_program_dialog.h"
#include "tests/support/connection_world.h"
#include "tests/support/screen_fakes.h"

namespace vx::test {
namespace {

// Checks that a file chosen in the picker ends up in the stored program list, with a scripted
// picker standing in for the shell's own. The picker counts its calls, keeps the filter it was
// given and answers with what `chosen` holds, where empty means a cancel. The test puts it into
// the container, loads the exceptions and runs the add action three times: cancelled, with a new
// program, and with the same program spelled differently. The results are read back from the
// runtime's settings and from the fake host's messages.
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

TEST(ProgramFromFilePicker, TheChosenExeIsAddedAndACancelChangesNothing) {
    ConnectionWorld world;
    const auto picker = std::make_shared<ScriptedPicker>();
    // The factory hands out this one picker, so the test can change its answer between runs.
    world.container->overrideWith(ui::filePickerProvider,
                                  [picker](const ProviderRef&) -> std::shared_ptr<ui::FilePicker> { return picker; });
    ui::installProgramFileDialog(*world.container);
    const auto host = std::make_shared<FakeHost>();
    ExceptionsScreenModel screen(ControllerExceptionsSource::from(*world.container), host);
    world.run(world.container->controller(vpnExceptionsControllerProvider).load());
    // Reads the settings anew on each call, so every check sees the list as it is then.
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
    // The forward slashes became backslashes and the doubled one became single, while the letter
    // case was kept. The label is the file name without its extension.
    EXPECT_EQ(programs()[0].id, "C:\\Games\\Korrand\\Korrand.EXE");
    EXPECT_EQ(programs()[0].label, "Korrand");
    EXPECT_TRUE(programs()[0].on);

    // This differs from the stored path only in letter case and the doubled slash, so it counts as
    // the same program: the list stays at one entry and the user is told.
    picker->chosen = QStringLiteral("c:/games/korrand/korrand.exe");
    world.run(screen.runAddProgram());
    EXPECT_EQ(programs().size(), 1u);
    ASSERT_EQ(host->snacks.size(), 1u);
    EXPECT_EQ(host->snacks[0], "Это приложение уже в списке.");
}

}  // namespace
}  // namespace vx::test
