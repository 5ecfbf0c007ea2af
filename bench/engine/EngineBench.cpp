#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bench/engine/BenchSeriesFolder.h"
#include "engine/Display.h"
#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "engine/SeriesName.h"

// The engine alone, as the window's 200 ms timer drives it: the cost of
// one tick that finds its file still busy or missing (with the drain of the
// folder's watch, also while another program keeps the folder busy), one
// tick that repairs a file, and the naming of a follow-on file.

namespace {

using kestavo::bench::BenchSeriesFolder;

class CountingDisplay final : public kestavo::Display {
  public:
    void ShowCurrentFile(std::string_view /*name*/) override {}
    void ShowRunningState(kestavo::RunningState /*state*/) override {}
    void ShowMessage(std::string_view /*text*/) override { ++messages; }
    void AddStatusLine(std::string_view /*line*/) override { ++lines; }
    void ShowWaitReason(std::string_view /*name*/, std::string_view /*reason*/) override {}

    std::int64_t lines = 0;
    std::int64_t messages = 0;
};

// The template is read from the working directory, as the program does.
bool LoadTemplateFrom(const std::string& folder, kestavo::HeaderTemplate& header) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const bool loaded = kestavo::LoadHeaderTemplate(header) == kestavo::LoadStatus::Loaded;
    std::filesystem::current_path(before);
    return loaded;
}

void ChooseSeries(kestavo::RepairCycle& cycle, const std::string& basicFile) {
    const std::optional<kestavo::ChooserOffsets> offsets =
        kestavo::ChooserOffsetsOf(basicFile, kestavo::kLinuxSeparators);
    if (offsets) {
        cycle.ChooseBasicFile(basicFile, offsets->name, offsets->extension, "#");
    }
    cycle.ToggleRunning();
}

enum class Waiting : std::int64_t { Missing = 0, HeldOpen = 1, HeldInABusyFolder = 2 };

// Another program busy in the series folder meanwhile, opening and closing
// a file of its own as fast as it can: every tick first drains the
// folder's watch of all that it did since the last one. Counts its opens in
// memory shared with the benchmark.
class BusyNeighbour {
  public:
    explicit BusyNeighbour(const std::string& folder)
        : opens_(
              static_cast<std::int64_t*>(mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE,
                                              MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
        if (opens_ == MAP_FAILED) {
            opens_ = nullptr;
            return;
        }
        *opens_ = 0;
        pid_ = fork();
        if (pid_ == 0) {
            const std::string own = folder + "/neighbour.dat";
            close(open(own.c_str(), O_WRONLY | O_CREAT, 0644));
            for (;;) {
                const int fd = open(own.c_str(), O_RDONLY);
                if (fd >= 0) {
                    close(fd);
                    __atomic_add_fetch(opens_, 1, __ATOMIC_RELAXED);
                }
            }
        }
        // Busy before the first tick is timed.
        for (int i = 0; i < 1000 && pid_ > 0 && Opens() == 0; ++i) {
            usleep(1000);
        }
    }
    ~BusyNeighbour() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (opens_ != nullptr) {
            munmap(opens_, sizeof(std::int64_t));
        }
    }
    BusyNeighbour(const BusyNeighbour&) = delete;
    BusyNeighbour& operator=(const BusyNeighbour&) = delete;

    [[nodiscard]] std::int64_t Opens() const {
        return opens_ != nullptr ? __atomic_load_n(opens_, __ATOMIC_RELAXED) : 0;
    }

  private:
    std::int64_t* opens_;
    pid_t pid_ = -1;
};

void BM_TickWaits(benchmark::State& state) {
    const auto waiting = static_cast<Waiting>(state.range(0));
    const bool held = waiting != Waiting::Missing;
    BenchSeriesFolder folder(2048, held ? 1 : 0, std::size_t{64} * 1024);
    if (held) {
        folder.HoldOpenElsewhere("Film#1.mpg");
    }
    kestavo::HeaderTemplate header;
    if (!LoadTemplateFrom(folder.Path(), header)) {
        state.SkipWithError("header.mpeg did not load");
        return;
    }
    CountingDisplay display;
    kestavo::RepairCycle cycle(header, display);
    ChooseSeries(cycle, folder.BasicFile());
    // Started once the folder is watched (the choice of the basic file).
    std::optional<BusyNeighbour> neighbour;
    if (waiting == Waiting::HeldInABusyFolder) {
        neighbour.emplace(folder.Path());
    }
    const std::int64_t opensBefore = neighbour ? neighbour->Opens() : 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        cycle.Tick();
    }
    if (cycle.Counter() != 1 || display.lines != 0) {
        state.SkipWithError("a waiting tick moved on");
    }
    if (neighbour) {
        const std::int64_t opens = neighbour->Opens() - opensBefore;
        if (neighbour->Opens() <= 0) {
            state.SkipWithError("the busy neighbour opened nothing: no events were drained");
        }
        // Each open and its close: two events of the watch, per tick.
        state.counters["events_per_tick"] = benchmark::Counter(
            static_cast<double>(2 * opens) / static_cast<double>(state.iterations()));
    }
    state.SetLabel(waiting == Waiting::Missing    ? "file missing"
                   : waiting == Waiting::HeldOpen ? "file held open by another process"
                                                  : "held, another program busy in the folder");
    kestavo::ReleaseHeaderTemplate(header);
}
BENCHMARK(BM_TickWaits)
    ->Arg(static_cast<std::int64_t>(Waiting::Missing))
    ->Arg(static_cast<std::int64_t>(Waiting::HeldOpen))
    ->Arg(static_cast<std::int64_t>(Waiting::HeldInABusyFolder));

void BM_TickRepairs(benchmark::State& state) {
    constexpr unsigned kFiles = 1000;
    const auto headerSize = static_cast<std::size_t>(state.range(0));
    BenchSeriesFolder folder(headerSize, kFiles, std::size_t{64} * 1024);
    kestavo::HeaderTemplate header;
    if (!LoadTemplateFrom(folder.Path(), header)) {
        state.SkipWithError("header.mpeg did not load");
        return;
    }
    CountingDisplay display;
    kestavo::RepairCycle cycle(header, display);
    ChooseSeries(cycle, folder.BasicFile());
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        cycle.Tick();
        if (cycle.Counter() > kFiles) {
            // Repairing the same files again costs the same as new ones.
            state.PauseTiming();
            ChooseSeries(cycle, folder.BasicFile());
            state.ResumeTiming();
        }
    }
    if (display.lines != static_cast<std::int64_t>(state.iterations()) || display.messages != 0) {
        state.SkipWithError("a tick did not repair its file");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(headerSize));
    kestavo::ReleaseHeaderTemplate(header);
}
BENCHMARK(BM_TickRepairs)->Arg(64)->Arg(2048);

// cppcheck-suppress constParameterCallback ; Google Benchmark passes a mutable state
void BM_SeriesName(benchmark::State& state) {
    const kestavo::SeriesPattern pattern = kestavo::MakeSeriesPattern("Film.mpg", 0, 5, "#");
    std::uint16_t counter = 1;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        kestavo::FileNameText name = kestavo::SeriesName(pattern, counter++);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_SeriesName);

}  // namespace

BENCHMARK_MAIN();
