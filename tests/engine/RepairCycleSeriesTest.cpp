#include <cstdio>
#include <string>

#include "engine/RepairCycle.h"
#include "tests/engine/CycleFixture.h"

namespace kestavo {
namespace {

using ::testing::ElementsAre;

using RepairCycleSeriesTest = test::CycleFixture;

TEST_F(RepairCycleSeriesTest, FinishedFilesAreRepairedOnePerTickInOrder) {
    for (const char* name : {"Film#1.mpg", "Film#2.mpg", "Film#3.mpg"}) {
        rec.Write(name, "");
    }
    ChooseAndStart();
    for (int i = 0; i < 6; ++i) {
        cycle.Tick();
    }
    EXPECT_THAT(display.events,
                ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg"), Restored("Film#2.mpg"),
                            Shows("Film#3.mpg"), Restored("Film#3.mpg"), Shows("Film#4.mpg")));
    EXPECT_EQ(cycle.CurrentName(), "Film#4.mpg");
}

// The counter is 16 bits: after 65535 comes 0, then 1 again. Every number
// is walked through for real, each file removed once repaired to keep the
// folder small.
TEST_F(RepairCycleSeriesTest, TheCounterWrapsFrom65535ToZero) {
#ifdef _WIN32
    // Each number costs several calls through the Wine server: the walk
    // would take minutes. The counter is the engine's, the same as on Linux.
    GTEST_SKIP() << "65,536 files through Wine take too long";
#endif
    for (unsigned n = 0; n <= 65535; ++n) {
        rec.Write("Film#" + std::to_string(n) + ".mpg", "");
    }
    ChooseAndStart();
    for (unsigned n = 1; n <= 65535; ++n) {
        // A lease is refused while anything else holds the file's inode even
        // for a moment (the kernel's writeback does, under load); the cycle
        // then tries again on the next tick, as it does for a held file.
        const std::string next = "Film#" + std::to_string((n + 1) % 65536) + ".mpg";
        for (int attempt = 0; attempt < 50 && cycle.CurrentName() != next; ++attempt) {
            cycle.Tick();
        }
        ASSERT_EQ(cycle.CurrentName(), next);
        ASSERT_EQ(std::remove(rec.PathOf("Film#" + std::to_string(n) + ".mpg").c_str()), 0);
    }
    EXPECT_EQ(cycle.CurrentName(), "Film#0.mpg");
    EXPECT_EQ(display.events.size(), 2U * 65535U);
    rec.Write("Film#1.mpg", "");
    display.Take();
    cycle.Tick();
    cycle.Tick();
    EXPECT_THAT(display.events, ElementsAre(Restored("Film#0.mpg"), Shows("Film#1.mpg"),
                                            Restored("Film#1.mpg"), Shows("Film#2.mpg")));
}

}  // namespace
}  // namespace kestavo
