#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "tests/engine/RecordingDisplay.h"
#include "tests/support/TempFolder.h"

namespace kestavo::test {

// As the window does after a confirmed choice of `name` in `folder`: the
// chooser's full path and its offsets.
inline ChoiceStatus ChooseIn(RepairCycle& cycle, const std::string& folder, const std::string& name,
                             std::string_view postfix = "#") {
    const std::string path = folder + kPathSeparator + name;
    const std::optional<ChooserOffsets> offsets = ChooserOffsetsOf(path, kPathSeparators);
    return cycle.ChooseBasicFile(path, offsets->name, offsets->extension, postfix);
}

// A loaded template of `headerSize` pattern bytes, a recording folder with
// a basic file Film.mpg, and a cycle over them.
class CycleFixture : public ::testing::Test {
  protected:
    static constexpr std::size_t headerSize = 200;

    TempFolder work;
    TempFolder rec;
    HeaderTemplate header;
    RecordingDisplay display;
    RepairCycle cycle{header, display};
    const std::string headerBytes = PatternBytes(headerSize, 99);

    void SetUp() override {
        work.Write(kHeaderFileName, headerBytes);
        const ScopedWorkingDirectory inWork(work.Path());
        ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
        rec.Write("Film.mpg", PatternBytes(5000, 1));
    }

    void TearDown() override { ReleaseHeaderTemplate(header); }

    ChoiceStatus Choose(const std::string& folder, const std::string& name,
                        std::string_view postfix = "#") {
        return ChooseIn(cycle, folder, name, postfix);
    }

    void ChooseAndStart(std::string_view postfix = "#") {
        ASSERT_EQ(Choose(rec.Path(), "Film.mpg", postfix), ChoiceStatus::Accepted);
        ASSERT_EQ(cycle.ToggleRunning(), RunningState::Running);
        display.Take();
    }

    // A child process hands its events to the test through a file.
    static std::vector<std::string> LoadEvents(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> events;
        for (std::string line; std::getline(in, line);) {
            events.push_back(line);
        }
        return events;
    }

    static std::string Restored(const std::string& name) {
        return "line: Header \"" + name + "\" restored!";
    }
    static std::string NotRestored(const std::string& name) {
        return "line: Header \"" + name + "\" not restored!";
    }
    static std::string Shows(const std::string& name) { return "file: " + name; }
};

}  // namespace kestavo::test
