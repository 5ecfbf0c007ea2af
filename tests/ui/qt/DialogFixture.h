#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"
#include "ui/qt/MainDialog.h"

namespace kestavo::test {

// Sets XDG_CONFIG_HOME for its lifetime.
class ScopedConfigHome {
  public:
    explicit ScopedConfigHome(const std::string& path);
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

  private:
    std::optional<std::string> previous_;
};

// A run of Kestavo as a user starts it: a working directory holding
// header.mpeg, a config home of its own, and a folder of recordings
// elsewhere with the basic file Film.mpg in it.
class DialogFixture : public testing::Test {
  protected:
    DialogFixture();

    // A started dialog, shown.
    std::unique_ptr<ui::MainDialog> StartDialog();

    [[nodiscard]] std::string SettingsPath() const;
    [[nodiscard]] std::string BasicFilePath() const { return recordings_.PathOf("Film.mpg"); }

    const std::string header_ = PatternBytes(1024, 3);
    TempFolder work_;
    TempFolder config_;
    TempFolder recordings_;

  private:
    ScopedWorkingDirectory workingDirectory_{work_.Path()};
    ScopedConfigHome configHome_{config_.Path()};
};

}  // namespace kestavo::test
