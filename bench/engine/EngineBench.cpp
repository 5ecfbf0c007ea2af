#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/engine/BenchSeriesFolder.h"
#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "engine/SeriesName.h"
#include "programstream/BlockFit.h"
#include "programstream/ProgramStream.h"
#include "tests/engine/RecordingDisplay.h"

// The engine alone, as the window's 200 ms timer drives it: the cost of
// one tick that finds its file still busy or missing (with the drain of the
// folder's watch, also while another program keeps the folder busy), one
// tick that repairs a file, and the naming of a follow-on file.

namespace {

using kestavo::bench::BenchSeriesFolder;

using kestavo::test::RecordingDisplay;

// What the engine showed: the tests' display keeps each hand-over, and
// this counts the status lines and messages among them.
struct Shown {
    std::int64_t lines = 0;
    std::int64_t messages = 0;

    // Counts what `display` recorded since the last call, and drops it.
    void TakeFrom(RecordingDisplay& display) {
        for (const std::string& event : display.Take()) {
            lines += event.starts_with("line: ") ? 1 : 0;
            messages += event.starts_with("message: ") ? 1 : 0;
        }
    }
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
    RecordingDisplay display;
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
    // A waiting tick shows nothing at all.
    if (cycle.Counter() != 1 || !display.events.empty()) {
        state.SkipWithError("a waiting tick moved on");
    }
    std::string label = waiting == Waiting::Missing    ? "file missing"
                        : waiting == Waiting::HeldOpen ? "file held open by another process"
                                                       : "held, another program busy in the folder";
    if (neighbour) {
        const std::int64_t opens = neighbour->Opens() - opensBefore;
        if (neighbour->Opens() <= 0) {
            state.SkipWithError("the busy neighbour opened nothing: no events were drained");
        }
        // Each open and its close: two events of the watch, per tick. In the
        // label, not a counter: the CSV report wants a counter in every run.
        label += " (" +
                 std::to_string(std::lround(static_cast<double>(2 * opens) /
                                            static_cast<double>(state.iterations()))) +
                 " events a tick)";
    }
    state.SetLabel(label);
    kestavo::ReleaseHeaderTemplate(header);
}
BENCHMARK(BM_TickWaits)
    ->Arg(static_cast<std::int64_t>(Waiting::Missing))
    ->Arg(static_cast<std::int64_t>(Waiting::HeldOpen))
    ->Arg(static_cast<std::int64_t>(Waiting::HeldInABusyFolder));

// Ticks a cycle over the series of `files` ready follow-on files, once per
// benchmark iteration, starting the series again after its last file:
// repairing the same files again costs the same as new ones. What was shown
// is counted outside the timing.
Shown TickThroughSeries(benchmark::State& state, kestavo::HeaderTemplate& header,
                        const std::string& basicFile, unsigned files) {
    RecordingDisplay display;
    Shown shown;
    kestavo::RepairCycle cycle(header, display);
    ChooseSeries(cycle, basicFile);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        cycle.Tick();
        if (cycle.Counter() > files) {
            state.PauseTiming();
            shown.TakeFrom(display);
            ChooseSeries(cycle, basicFile);
            state.ResumeTiming();
        }
    }
    shown.TakeFrom(display);
    return shown;
}

void BM_TickRepairs(benchmark::State& state) {
    constexpr unsigned kFiles = 1000;
    const auto headerSize = static_cast<std::size_t>(state.range(0));
    BenchSeriesFolder folder(headerSize, kFiles, std::size_t{64} * 1024);
    kestavo::HeaderTemplate header;
    if (!LoadTemplateFrom(folder.Path(), header)) {
        state.SkipWithError("header.mpeg did not load");
        return;
    }
    const Shown shown = TickThroughSeries(state, header, folder.BasicFile(), kFiles);
    if (shown.lines != static_cast<std::int64_t>(state.iterations()) || shown.messages != 0) {
        state.SkipWithError("a tick did not repair its file");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(headerSize));
    kestavo::ReleaseHeaderTemplate(header);
}
BENCHMARK(BM_TickRepairs)->Arg(64)->Arg(2048);

// Program-stream bytes for the fitting benchmark.
using Stream = std::vector<std::byte>;

void Append(Stream& stream, std::initializer_list<unsigned> bytes) {
    for (const unsigned b : bytes) {
        stream.push_back(static_cast<std::byte>(b));
    }
}

// An MPEG-2 pack header with `clock` (27 MHz) at 10.08 Mbit/s.
void AppendPackHeader(Stream& stream, std::uint64_t clock) {
    const std::size_t at = stream.size();
    Append(stream, {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 0x04, 0, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8});
    kestavo::WriteClock(std::span(stream).subspan(at), kestavo::PackForm::Mpeg2, clock);
}

// A video packet of `length` bytes after its length field, with a PTS of
// about 10.2 s.
void AppendVideoPacket(Stream& stream, unsigned length) {
    Append(stream, {0x00, 0x00, 0x01, 0xE0, length >> 8, length & 0xFF, 0x81, 0x80, 0x05, 0x21,
                    0x00, 0x39, 0x12, 0x11});
    stream.resize(stream.size() + length - 8, std::byte{0x11});
}

// The template: a pack header with a clock of 0, a system header, padding
// up to 64 bytes.
Stream CleanPackTemplate() {
    Stream block;
    AppendPackHeader(block, 0);
    Append(block, {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x6E, 0xD5, 0x04, 0xE1, 0xFF, 0xE0,
                   0xE0, 0xE6, 0xC0, 0xC0, 0x20});
    Append(block, {0x00, 0x00, 0x01, 0xBE, 0x00, 26});
    block.resize(64, std::byte{0xFF});
    return block;
}

// A follow-on file: the block's place, the tail of a cut packet, packets
// of 60,000 bytes up to the next pack `distance` bytes past the block (none
// for 0), and 1.2 MB in all.
Stream FollowOnFile(std::size_t distance) {
    constexpr std::size_t kFileSize = 1'200'000;
    Stream file(64 + 500, std::byte{0x11});
    while (file.size() < kFileSize) {
        const std::size_t toPack = 64 + distance - file.size();
        if (distance != 0 && toPack < 60'006) {
            AppendVideoPacket(file, static_cast<unsigned>(toPack - 6));
            AppendPackHeader(file, 270'000'000);
            distance = 0;
        }
        AppendVideoPacket(file, 60'000);
    }
    return file;
}

void WriteBytes(const std::string& path, const Stream& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One repair with a clean-pack template: the read past the block (up to
// 1 MiB and the window when no pack is near) and the search are its added
// cost over BM_TickRepairs.
void BM_TickFitsRepairs(benchmark::State& state) {
    constexpr unsigned kFiles = 50;
    const auto distance = static_cast<std::size_t>(state.range(0));
    BenchSeriesFolder folder(64, kFiles, 0);
    WriteBytes(folder.Path() + "/header.mpeg", CleanPackTemplate());
    const Stream file = FollowOnFile(distance);
    for (unsigned n = 1; n <= kFiles; ++n) {
        WriteBytes(folder.Path() + "/Film#" + std::to_string(n) + ".mpg", file);
    }
    kestavo::HeaderTemplate header;
    if (!LoadTemplateFrom(folder.Path(), header)) {
        state.SkipWithError("header.mpeg did not load");
        return;
    }
    const Shown shown = TickThroughSeries(state, header, folder.BasicFile(), kFiles);
    // Fitted: the block's clock is no longer the template's 0.
    std::ifstream written(folder.Path() + "/Film#1.mpg", std::ios::binary);
    Stream first(64);
    written.read(reinterpret_cast<char*>(first.data()), 64);
    kestavo::PackHeader pack;
    if (shown.lines != static_cast<std::int64_t>(state.iterations()) || shown.messages != 0 ||
        !kestavo::ReadPackHeader(first, pack) || pack.clock == 0) {
        state.SkipWithError("a tick did not repair its file, or did not fit the block");
    }
    state.SetLabel(distance == 0 ? "no pack within 1 MiB"
                                 : "next pack " + std::to_string(distance) + " bytes on");
    kestavo::ReleaseHeaderTemplate(header);
}
BENCHMARK(BM_TickFitsRepairs)->Arg(2048)->Arg(700'000)->Arg(0);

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
