/*
 * Gives each GUI test its own folders and config home, and puts the caller's XDG_CONFIG_HOME back
 * afterwards.
 */
#include "tests/ui/qt/DialogFixture.h"

#include <QTest>
#include <cstdlib>

namespace kestavo::test {

ScopedConfigHome::ScopedConfigHome(const std::string& path) {
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        previous_ = previous;
    }
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    if (previous_) {
        setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
        // Unset before is not the same as set but empty.
        unsetenv("XDG_CONFIG_HOME");
    }
}

DialogFixture::DialogFixture() {
    work_.Write("header.mpeg", header_);
    recordings_.Write("Film.mpg", "the basic file");
}

std::unique_ptr<ui::MainDialog> DialogFixture::StartDialog() {
    auto dialog = std::make_unique<ui::MainDialog>();
    if (!dialog->StartUp()) {
        // A function that returns a value cannot use ASSERT_, so the failure is only recorded and
        // the caller still gets a dialog, never null.
        ADD_FAILURE() << "start-up failed";
        return dialog;
    }
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
}

std::string DialogFixture::SettingsPath() const {
    return config_.PathOf("Kestavo/Settings.conf");
}

}  // namespace kestavo::test
