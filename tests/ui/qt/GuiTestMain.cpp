#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// The GUI tests run headless on Qt's offscreen platform, whoever starts
// them: ctest, test discovery, or a developer at a desktop.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
