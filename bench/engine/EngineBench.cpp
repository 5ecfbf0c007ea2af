#include <benchmark/benchmark.h>
#include <unistd.h>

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
// one tick that finds its file still busy or missing, one tick that repairs
// a file, and the naming of a follow-on file.

namespace {

using kestavo::bench::BenchSeriesFolder;

class CountingDisplay final : public kestavo::Display {
  public:
    void ShowCurrentFile(std::string_view /*name*/) override {}
    void ShowRunningState(kestavo::RunningState /*state*/) override {}
    void ShowMessage(std::string_view /*text*/) override { ++messages; }
    void AddStatusLine(std::string_view /*line*/) override { ++lines; }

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

enum class Waiting : std::int64_t { Missing = 0, HeldOpen = 1 };

void BM_TickWaits(benchmark::State& state) {
    const auto waiting = static_cast<Waiting>(state.range(0));
    BenchSeriesFolder folder(2048, waiting == Waiting::HeldOpen ? 1 : 0, std::size_t{64} * 1024);
    if (waiting == Waiting::HeldOpen) {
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
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        cycle.Tick();
    }
    if (cycle.Counter() != 1 || display.lines != 0) {
        state.SkipWithError("a waiting tick moved on");
    }
    state.SetLabel(waiting == Waiting::HeldOpen ? "file held open by another process"
                                                : "file missing");
    kestavo::ReleaseHeaderTemplate(header);
}
BENCHMARK(BM_TickWaits)
    ->Arg(static_cast<std::int64_t>(Waiting::Missing))
    ->Arg(static_cast<std::int64_t>(Waiting::HeldOpen));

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
