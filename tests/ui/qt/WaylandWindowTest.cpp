// The real dialog on a real Wayland compositor (a headless weston that
// wayland_session.sh starts), where a client may neither place its window
// nor learn where it stands: the window opens and repairs as anywhere else,
// and the corner stored by a session that places windows stays as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/ui/qt/DialogControls.h"
#include "tests/ui/qt/DialogFixture.h"
#include "tests/ui/qt/GuiDriver.h"

namespace kestavo::test {
namespace {

class WaylandWindowTest : public DialogFixture {
  protected:
    // Opens the dialog, repairs Film#1.mpg and closes it as a user does.
    void RepairOneFileAndClose() {
        recordings_.Write("Film#1.mpg", "one");
        const auto dialog = StartDialog();
        ASSERT_TRUE(dialog->isVisible());
        ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
        Click(StartStop(*dialog));
        ASSERT_TRUE(WaitUntil([&] { return Status(*dialog)->LineCount() == 1; }));
        EXPECT_EQ(Lines(*dialog), QStringList({"Header \"Film#1.mpg\" restored!"}));
        EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->close();
        EXPECT_EQ(finished.count(), 1);
    }
};

TEST_F(WaylandWindowTest, RunsOnWayland) {
    EXPECT_EQ(QGuiApplication::platformName(), "wayland");
}

TEST_F(WaylandWindowTest, OpensRepairsAndLeavesTheStoredCornerAsItWas) {
    std::filesystem::create_directories(config_.PathOf("Kestavo"));
    const std::string stored = "xpos=dword:231\nypos=dword:147\n";
    config_.Write("Kestavo/Settings.conf", stored);
    RepairOneFileAndClose();
    EXPECT_EQ(config_.Read("Kestavo/Settings.conf"), stored);
}

TEST_F(WaylandWindowTest, AFirstRunStoresNoCorner) {
    RepairOneFileAndClose();
    EXPECT_TRUE(std::filesystem::is_empty(config_.Path()));
}

}  // namespace
}  // namespace kestavo::test

// The platform is the session script's (QT_QPA_PLATFORM=wayland), never
// offscreen as in the other GUI tests.
int main(int argc, char** argv) {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        (void)std::fputs("needs a Wayland compositor: run it through wayland_session.sh\n", stderr);
        return 1;
    }
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
