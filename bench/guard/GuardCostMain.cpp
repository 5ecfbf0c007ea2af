// What Kestavo's looks at a follow-on file cost, side by side in one run
// with kestavo-guardloop, the fewest calls that do the same repair: both
// repair a series of their own in one folder, each file a stretch of a real
// MPEG program stream, then wait on a file this process holds open, first
// alone and then while churners open and close other files of the folder
// as fast as they can. CPU is each process's schedstat time between two
// moments between ticks. With --strace both run under strace, stopped at
// their sleeping calls only, and the figures are the ticks' lengths.
// Prints key=value lines; fails, printing no figure, when a program did not
// repair its files, left a phase unmeasured or stopped.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/guard/ProcessCost.h"
#include "bench/guard/TickTrace.h"
#include "bench/support/Arguments.h"
#include "bench/support/MonotonicClock.h"
#include "bench/support/RecordingStream.h"
#include "bench/support/Spread.h"
#include "programstream/BlockFit.h"

namespace {

using kestavo::bench::CostOf;
using kestavo::bench::kNsPerMs;
using kestavo::bench::kNsPerSecond;
using kestavo::bench::NowNs;
using kestavo::bench::ProcessCost;

// The follow-on files' modification time before they are repaired: a later
// one is the repairer's write, seen without opening the file (an open would
// break the repairer's lease).
constexpr time_t kUntouched = 1'000'000'000;
constexpr std::int64_t kTickNs = 200 * kNsPerMs;
// A repair is sampled this long after its write was seen: well inside the
// sleep before the next tick.
constexpr std::int64_t kSettleNs = 50 * kNsPerMs;
constexpr int kFirstCounted = 2;  // the first repairs warm the caches
constexpr int kFilesPerChurner = 16;

[[noreturn]] void Fail(const std::string& why) {
    throw std::runtime_error(why);
}

std::int64_t WallNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

void SleepNs(std::int64_t ns) {
    kestavo::bench::SleepUntilNs(NowNs() + ns);
}

std::string FollowOn(const std::string& series, int number) {
    return series + "#" + std::to_string(number) + ".mpg";
}

void WriteFile(const std::string& path, const std::vector<std::byte>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        Fail("cannot write " + path);
    }
    close(fd);
}

// A basic file and `count` follow-on files, each a stretch from the middle
// of the stream, with the untouched modification time.
void MakeSeries(const std::string& folder, const std::string& series,
                const kestavo::bench::RecordingStream& stream, int count, std::size_t size) {
    std::vector<std::byte> bytes(size);
    stream.CopyOut(0, bytes);
    WriteFile(folder + "/" + series + ".mpg", bytes);
    for (int number = 1; number <= count; ++number) {
        // An odd step, so that no two files start at the same place.
        stream.CopyOut(stream.HeaderSize() + static_cast<std::uint64_t>(number) * 70'001, bytes);
        const std::string path = folder + "/" + FollowOn(series, number);
        WriteFile(path, bytes);
        const timespec times[2] = {{kUntouched, 0}, {kUntouched, 0}};
        if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
            Fail("cannot set the time of " + path);
        }
    }
}

bool Written(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && status.st_mtim.tv_sec != kUntouched;
}

// A program started in a process group of its own, its output in a log.
struct Program {
    std::string name;
    std::string series;
    pid_t pid = -1;
    std::optional<ProcessCost> first;
    std::optional<ProcessCost> last;
};

// Every program started and not yet stopped: a run that fails stops them
// on its way out.
std::vector<pid_t> launched;

// The measured programs share one CPU and the churners get the others, so
// that every program's tick wakes the same core in the same state: spread
// over cores, a bare loop's figure changed by half from run to run.
struct Cpus {
    cpu_set_t measured;
    cpu_set_t others;
};

Cpus SplitCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
        Fail("needs two CPUs at least");
    }
    Cpus cpus{};
    CPU_ZERO(&cpus.measured);
    cpus.others = allowed;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &cpus.measured);
            CPU_CLR(cpu, &cpus.others);
            break;
        }
    }
    return cpus;
}

pid_t Launch(const std::vector<std::string>& command, const std::string& workingDirectory,
             const std::string& log, const cpu_set_t& cpu) {
    std::vector<char*> argv(command.size() + 1, nullptr);
    std::transform(command.begin(), command.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    const pid_t pid = fork();
    if (pid < 0) {
        Fail("cannot fork");
    }
    if (pid == 0) {
        setpgid(0, 0);
        if (sched_setaffinity(0, sizeof cpu, &cpu) != 0) {
            _exit(127);
        }
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    launched.push_back(pid);
    return pid;
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Ends the program's process group (strace and its program, or the program)
// and waits for it, so that a trace is complete.
void Stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != 0) {
            return;
        }
        SleepNs(10 * kNsPerMs);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void StopAll() {
    for (const pid_t pid : launched) {
        Stop(pid);
    }
    launched.clear();
}

ProcessCost Sample(const Program& program) {
    const std::optional<ProcessCost> cost = CostOf(program.pid);
    if (!cost || !Running(program.pid)) {
        Fail(program.name + " is not running");
    }
    return *cost;
}

// Waits until both programs have repaired `from` and then `to`, taking
// each one's cost a moment after each of those writes.
void MeasureRepairs(std::vector<Program>& programs, const std::string& folder, int from, int to) {
    const std::int64_t end = NowNs() + (to + 10) * kTickNs;
    struct Progress {
        std::int64_t seenNs = 0;
        int stage = 0;  // 0: before `from`, 1: before `to`, 2: done
    };
    std::vector<Progress> progress(programs.size());
    while (NowNs() < end) {
        bool done = true;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Progress& p = progress[i];
            Program& program = programs[i];
            if (p.stage == 2) {
                continue;
            }
            done = false;
            const int waited = p.stage == 0 ? from : to;
            if (p.seenNs == 0 && Written(folder + "/" + FollowOn(program.series, waited))) {
                p.seenNs = NowNs();
            }
            if (p.seenNs != 0 && NowNs() - p.seenNs >= kSettleNs) {
                (p.stage == 0 ? program.first : program.last) = Sample(program);
                p.seenNs = 0;
                ++p.stage;
            }
        }
        if (done) {
            return;
        }
        SleepNs(2 * kNsPerMs);
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (progress[i].stage != 2) {
            Fail(programs[i].name + " did not repair " +
                 FollowOn(programs[i].series, progress[i].stage == 0 ? from : to) + " in time");
        }
    }
}

// One stretch of waiting: each program's CPU per second and sleeps per
// second over the same seconds.
struct Stretch {
    double cpuMsPerS = 0;
    double sleepsPerS = 0;
};

std::vector<Stretch> MeasureStretch(const std::vector<Program>& programs, std::int64_t lengthNs) {
    std::vector<ProcessCost> before(programs.size());
    std::transform(programs.begin(), programs.end(), before.begin(), Sample);
    const std::int64_t start = NowNs();
    SleepNs(lengthNs);
    std::vector<Stretch> stretches;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const ProcessCost after = Sample(programs[i]);
        const double seconds = static_cast<double>(NowNs() - start) / 1e9;
        stretches.push_back({static_cast<double>(after.cpuNs - before[i].cpuNs) / 1e6 / seconds,
                             static_cast<double>(after.voluntary - before[i].voluntary) / seconds});
    }
    return stretches;
}

// Processes that open and close files of their own in the folder as fast
// as they can, counting their opens in shared memory.
class Churners {
  public:
    Churners(const std::string& folder, int count, const cpu_set_t& cpus) {
        void* shared = mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            Fail("no shared memory for the churners' count");
        }
        opens_ = new (shared) std::atomic<std::int64_t>(0);
        for (int c = 0; c < count; ++c) {
            std::vector<std::string> names;
            for (int f = 0; f < kFilesPerChurner; ++f) {
                names.push_back(folder + "/Other-" + std::to_string(c) + "-" + std::to_string(f) +
                                ".dat");
                WriteFile(names.back(), std::vector<std::byte>(4096));
            }
            const pid_t pid = fork();
            if (pid < 0) {
                Fail("cannot fork a churner");
            }
            if (pid == 0) {
                (void)sched_setaffinity(0, sizeof cpus, &cpus);
                for (std::size_t i = 0;; i = (i + 1) % names.size()) {
                    const int fd = open(names[i].c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        close(fd);
                        opens_->fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
            pids_.push_back(pid);
        }
    }
    ~Churners() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Churners(const Churners&) = delete;
    Churners& operator=(const Churners&) = delete;

    [[nodiscard]] std::int64_t Opens() const { return opens_->load(); }

  private:
    std::vector<pid_t> pids_;
    std::atomic<std::int64_t>* opens_ = nullptr;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        Fail("an empty sample");
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Phase {
    const char* name;
    std::int64_t fromNs = 0;  // wall clock, as strace stamps
    std::int64_t toNs = 0;
};

int Run(int argc, char** argv) {
    const kestavo::bench::Arguments arguments(
        argc, argv,
        {"folder", "source", "header", "watch", "loop", "files", "size", "sample-s", "repeats",
         "churners", "strace"});
    // The programs run in a folder of their own.
    const std::string work = std::filesystem::absolute(arguments.Text("folder"));
    const std::string header = arguments.Text("header");
    const int files = static_cast<int>(arguments.Number("files", 40));
    // By default room for the header and twice the fitting's reach, so that
    // a longer reach keeps the bench running.
    const auto size = static_cast<std::size_t>(arguments.Number(
        "size", static_cast<std::int64_t>(std::max<std::size_t>(524288, 2 * kestavo::kFitWindow))));
    const std::int64_t sampleNs = arguments.Number("sample-s", 5) * kNsPerSecond;
    const int repeats = static_cast<int>(arguments.Number("repeats", 3));
    const int churnerCount = static_cast<int>(arguments.Number("churners", 4));
    const std::string strace = arguments.Text("strace", "");
    if (files <= kFirstCounted || repeats < 1 || sampleNs <= 0 || churnerCount < 1) {
        Fail("--files must exceed " + std::to_string(kFirstCounted) +
             ", --repeats, --sample-s and --churners be positive");
    }
    const std::vector<std::byte> headerBytes = kestavo::bench::ReadWholeFile(header);
    const kestavo::bench::RecordingStream stream(arguments.Text("source"), headerBytes.size());
    // The loop reads what Kestavo's fitting reads: as far as it reaches
    // past the template.
    const std::size_t readBytes = kestavo::kFitWindow;
    if (size < headerBytes.size() + readBytes) {
        Fail("--size must hold the header and the " + std::to_string(readBytes) +
             " bytes read after it");
    }

    const Cpus cpus = SplitCpus();
    const std::string folder = work + "/series";
    const std::string home = work + "/home";
    mkdir(folder.c_str(), 0755);
    mkdir(home.c_str(), 0755);
    WriteFile(home + "/header.mpeg", headerBytes);
    // The loop reads as far as Kestavo's fitting; the bare loop does not
    // read at all.
    std::vector<Program> programs(3);
    programs[0].name = "kestavo";
    programs[0].series = "Film";
    programs[1].name = "loop";
    programs[1].series = "Loop";
    programs[2].name = "bare";
    programs[2].series = "Bare";
    const int held = files + 1;
    std::vector<int> holds;
    for (const Program& program : programs) {
        MakeSeries(folder, program.series, stream, held, size);
        // Held by this process until the end: both end up waiting on it.
        holds.push_back(
            open((folder + "/" + FollowOn(program.series, held)).c_str(), O_RDONLY | O_CLOEXEC));
        if (holds.back() < 0) {
            Fail("cannot hold the last file");
        }
    }

    const auto loop = [&](const char* series, std::size_t read) {
        return std::vector<std::string>{std::filesystem::absolute(arguments.Text("loop")),
                                        "--folder",
                                        folder,
                                        "--series",
                                        series,
                                        "--header",
                                        home + "/header.mpeg",
                                        "--read",
                                        std::to_string(read)};
    };
    const std::vector<std::vector<std::string>> commands = {
        {std::filesystem::absolute(arguments.Text("watch")), folder + "/Film.mpg"},
        loop("Loop", readBytes),
        loop("Bare", 0)};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::vector<std::string> command = commands[i];
        if (!strace.empty()) {
            const std::vector<std::string> traced = {
                strace,
                "-f",
                "-ttt",
                "-T",
                "--seccomp-bpf",
                "-e",
                std::string("trace=") + kestavo::bench::kSleepCalls,
                "-o",
                work + "/" + programs[i].name + ".trace"};
            command.insert(command.begin(), traced.begin(), traced.end());
        }
        // A third of a tick apart, so that their ticks take turns on the CPU.
        if (i > 0) {
            SleepNs(kTickNs / static_cast<std::int64_t>(programs.size()));
        }
        programs[i].pid =
            Launch(command, home, work + "/" + programs[i].name + ".log", cpus.measured);
    }

    std::array<Phase, 3> phases = {{{"repair"}, {"idle"}, {"churn"}}};
    phases[0].fromNs = WallNs();
    MeasureRepairs(programs, folder, kFirstCounted, files);
    phases[0].toNs = WallNs();
    SleepNs(2 * kTickNs);  // both now wait on the held file

    std::vector<std::vector<Stretch>> idle;
    idle.reserve(static_cast<std::size_t>(repeats));
    phases[1].fromNs = WallNs();
    for (int r = 0; r < repeats; ++r) {
        idle.push_back(MeasureStretch(programs, sampleNs));
    }
    phases[1].toNs = WallNs();

    std::vector<std::vector<Stretch>> churn;
    double opensPerS = 0;
    {
        const Churners churners(folder, churnerCount, cpus.others);
        SleepNs(500 * kNsPerMs);
        const std::int64_t opensBefore = churners.Opens();
        const std::int64_t start = NowNs();
        phases[2].fromNs = WallNs();
        for (int r = 0; r < repeats; ++r) {
            churn.push_back(MeasureStretch(programs, sampleNs));
        }
        phases[2].toNs = WallNs();
        // The churners counted on meanwhile: not the same value twice.
        // cppcheck-suppress duplicateExpression
        opensPerS = static_cast<double>(churners.Opens() - opensBefore) /
                    (static_cast<double>(NowNs() - start) / 1e9);
    }
    if (opensPerS <= 0) {
        Fail("the churners opened nothing");
    }

    // Both were ticking all along: once free, the held file is repaired.
    for (const int fd : holds) {
        close(fd);
    }
    const std::int64_t releaseEnd = NowNs() + 5 * kTickNs;
    bool allWritten = false;
    while (!allWritten && NowNs() < releaseEnd) {
        SleepNs(5 * kNsPerMs);
        allWritten = std::all_of(programs.begin(), programs.end(), [&](const Program& program) {
            return Written(folder + "/" + FollowOn(program.series, held));
        });
    }
    for (const Program& program : programs) {
        if (!Written(folder + "/" + FollowOn(program.series, held))) {
            Fail(program.name + " did not repair the file once it was free");
        }
        Sample(program);
    }
    StopAll();
    // A template Kestavo cannot fit to what follows is written as it is,
    // with no read before it: the figure would leave the fitting out.
    int fitted = 0;
    for (int number = 1; number <= held; ++number) {
        const std::vector<std::byte> written =
            kestavo::bench::ReadWholeFile(folder + "/" + FollowOn("Film", number));
        fitted += std::equal(headerBytes.begin(), headerBytes.end(), written.begin()) ? 0 : 1;
    }
    if (fitted == 0) {
        Fail(
            "Kestavo wrote the template unfitted: --header must be a clean block (kestavo-header)");
    }

    // Every figure was taken: only now is any printed.
    const int counted = files - kFirstCounted;
    std::printf("repairs_counted=%d\nfitted=%d\nfit_read_bytes=%zu\nfile_bytes=%zu\nchurners=%d\n",
                counted, fitted, readBytes, size, churnerCount);
    std::printf("churn_opens_per_s=%.0f\n", opensPerS);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Program& program = programs[i];
        const char* name = program.name.c_str();
        if (!strace.empty()) {
            const std::string trace = work + "/" + program.name + ".trace";
            for (const Phase& phase : phases) {
                const std::vector<double> ticks =
                    kestavo::bench::TickLengthsMs(trace, phase.fromNs, phase.toNs);
                const std::string key = program.name + "_tick_" + phase.name;
                kestavo::bench::PrintSpreadMs(key.c_str(), kestavo::bench::SpreadOf(ticks), 3);
                if (ticks.empty()) {
                    Fail("no ticks of " + program.name + " in the trace's " + phase.name +
                         " phase");
                }
            }
            continue;
        }
        const auto repairCpuNs = static_cast<double>(program.last->cpuNs - program.first->cpuNs);
        const auto repairSleeps =
            static_cast<double>(program.last->voluntary - program.first->voluntary);
        std::printf("%s_repair_us=%.1f\n%s_repair_sleeps=%.2f\n", name, repairCpuNs / 1e3 / counted,
                    name, repairSleeps / counted);
        for (const auto& [label, stretches] :
             {std::pair{"idle", &idle}, std::pair{"churn", &churn}}) {
            std::vector<double> cpu;
            std::vector<double> sleeps;
            for (const std::vector<Stretch>& stretch : *stretches) {
                cpu.push_back(stretch[i].cpuMsPerS);
                sleeps.push_back(stretch[i].sleepsPerS);
            }
            std::printf("%s_%s_ms_per_s=%.3f\n%s_%s_ms_per_s_min=%.3f\n%s_%s_ms_per_s_max=%.3f\n",
                        name, label, Median(cpu), name, label,
                        *std::min_element(cpu.begin(), cpu.end()), name, label,
                        *std::max_element(cpu.begin(), cpu.end()));
            std::printf("%s_%s_sleeps_per_s=%.2f\n", name, label, Median(sleeps));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        StopAll();
        (void)std::fprintf(stderr, "kestavo-guardcost: %s\n", failure.what());
        return 1;
    }
}
