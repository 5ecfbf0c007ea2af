#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Arguments.h"
#include "bench/support/MonotonicClock.h"
#include "bench/support/Spread.h"
#include "platform/ExclusiveFile.h"

// The exclusive open's fallback path, ticked as Kestavo's timer ticks it:
// the follow-on file belongs to root and the ticks run as "nobody", so no
// lease is granted and other openers are looked for in /proc. Processes of
// the same user hold --descriptors descriptors of other files meanwhile
// and, with --bindfs, one of them holds a file on a bindfs view whose daemon
// is stopped. Runs in a mount namespace of its own, so no other program
// meets that mount. Prints key=value lines; fails when it measured nothing.

namespace {

using kestavo::bench::kNsPerMs;
using kestavo::bench::NowNs;
using kestavo::bench::PrintSpreadMs;
using kestavo::bench::Spread;
using kestavo::bench::SpreadOf;
using kestavo::platform::ExclusiveFile;
using kestavo::platform::Folder;
using kestavo::platform::OpenFailure;

constexpr uid_t kNobody = 65534;

bool DropToNobody() {
    if (geteuid() == kNobody) {
        return true;
    }
    // Dumpable again after the change of user, so that nobody's other
    // processes may read this one's /proc entries, as for any user process.
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
           prctl(PR_SET_DUMPABLE, 1) == 0;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// A process of nobody's that opens `path` `count` times and stays until
// killed; the constructor returns once it holds them all.
class Holder {
  public:
    Holder(const std::string& path, long count) {
        int ready[2];
        Check(pipe(ready) == 0, "pipe");
        pid_ = fork();
        Check(pid_ >= 0, "fork");
        if (pid_ == 0) {
            close(ready[0]);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
            long opened = 0;
            if (DropToNobody()) {
                while (opened < count && open(path.c_str(), O_RDONLY) >= 0) {
                    ++opened;
                }
            }
            const char answer = opened == count ? 'y' : 'n';
            [[maybe_unused]] const ssize_t told = write(ready[1], &answer, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char answer = 'n';
        const bool held = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        if (!held) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        Check(held, "a holder could not open its descriptors (RLIMIT_NOFILE, permissions?)");
    }
    [[nodiscard]] pid_t Pid() const { return pid_; }

    ~Holder() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

  private:
    pid_t pid_ = -1;
};

long DescriptorsOf(pid_t pid) {
    struct stat fds {};
    // Since Linux 6.2 the size of /proc/PID/fd is the number of descriptors.
    return stat(("/proc/" + std::to_string(pid) + "/fd").c_str(), &fds) == 0 ? fds.st_size : -1;
}

struct Figures {
    Spread free;     // the follow-on file free: the whole scan, then the open
    Spread waiting;  // a recorder holds it: the tick waits
    long waited = 0;
    long opened = 0;
    long visible = 0;       // holders' descriptors the ticking process can see
    double listingMs = 0;   // listing the holders' tables alone, no descriptor looked at
    double statEachMs = 0;  // listing them and a stat of each descriptor
};

// The floor under any scan through /proc: the kernel's listing of the
// descriptor tables, before a single descriptor is looked at.
// With `statEach`, what looking at each descriptor with a stat through
// /proc/PID/fd/N costs, for comparison; that stat enters the descriptor's
// filesystem, so it is never taken with the stopped mount.
double ListingMs(const std::vector<pid_t>& holders, bool statEach) {
    const std::int64_t start = NowNs();
    long entries = 0;
    for (const pid_t holder : holders) {
        DIR* dir = opendir(("/proc/" + std::to_string(holder) + "/fd").c_str());
        while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
            ++entries;
            struct stat status {};
            if (statEach && entry->d_name[0] != '.') {
                fstatat(dirfd(dir), entry->d_name, &status, 0);
            }
        }
        if (dir != nullptr) {
            closedir(dir);
        }
    }
    Check(entries > 0, "listed no descriptors");
    return static_cast<double>(NowNs() - start) / kNsPerMs;
}

// Ticks as nobody in a child: each tick opens the free follow-on file (the
// whole scan runs, as nothing holds it) and closes it. A last tick, with a
// holder of the file itself, must not open: the scan still finds holders.
Figures Tick(const std::string& folder, const std::string& name, int ticks,
             const std::vector<pid_t>& holders, bool statEach) {
    int results[2];
    Check(pipe(results) == 0, "pipe");
    const pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        close(results[0]);
        Figures figures;
        try {
            if (DropToNobody()) {
                // What the scan will see of the holders, from where it runs.
                for (const pid_t holder : holders) {
                    figures.visible += DescriptorsOf(holder);
                }
                const Folder opened = Folder::Open(folder);
                std::vector<double> times;
                times.reserve(static_cast<std::size_t>(ticks));
                for (int i = 0; i < ticks; ++i) {
                    const std::int64_t start = NowNs();
                    ExclusiveFile file = ExclusiveFile::OpenForWriting(opened, name.c_str());
                    // The whole scan ran either way: it opened the file, or
                    // it found no holder but could not look everywhere
                    // (root's processes hide from nobody), which waits.
                    figures.opened +=
                        file.IsOpen() || file.Failure() == OpenFailure::MaybeHeld ? 1 : 0;
                    file.Close();
                    times.push_back(static_cast<double>(NowNs() - start) / kNsPerMs);
                }
                constexpr int kListings = 20;
                std::vector<double> listings;
                listings.reserve(kListings);
                for (int i = 0; i < kListings; ++i) {
                    listings.push_back(ListingMs(holders, false));
                }
                figures.listingMs = SpreadOf(listings).median;
                if (statEach) {
                    listings.clear();
                    for (int i = 0; i < kListings; ++i) {
                        listings.push_back(ListingMs(holders, true));
                    }
                    figures.statEachMs = SpreadOf(listings).median;
                }
                figures.free = SpreadOf(times);
                // The recorder starts last, so its process is the last the
                // scan reaches.
                const Holder recorder(folder + "/" + name, 1);
                times.clear();
                for (int i = 0; i < ticks; ++i) {
                    const std::int64_t start = NowNs();
                    figures.waited +=
                        ExclusiveFile::OpenForWriting(opened, name.c_str()).IsOpen() ? 0 : 1;
                    times.push_back(static_cast<double>(NowNs() - start) / kNsPerMs);
                }
                figures.waiting = SpreadOf(times);
            }
        } catch (const std::exception&) {
            figures.opened = -2;
        }
        [[maybe_unused]] const ssize_t told = write(results[1], &figures, sizeof figures);
        _exit(0);
    }
    close(results[1]);
    Figures figures;
    const bool got = read(results[0], &figures, sizeof figures) == sizeof figures;
    close(results[0]);
    waitpid(child, nullptr, 0);
    Check(got, "the ticking child reported nothing");
    Check(figures.opened != -2, "the holder of the follow-on file did not start");
    Check(figures.waited == ticks, "a held follow-on file opened: the scan missed its holder");
    Check(figures.opened == ticks, "a tick on the free follow-on file did not scan to the end");
    return figures;
}

bool Mounted(const std::string& at) {
    struct stat inside {};
    struct stat parent {};
    return stat(at.c_str(), &inside) == 0 && stat((at + "/..").c_str(), &parent) == 0 &&
           inside.st_dev != parent.st_dev;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const kestavo::bench::Arguments args(
            argc, argv, {"folder", "descriptors", "holders", "ticks", "bindfs"});
        const std::string folder = args.Text("folder");
        const long descriptors = args.Number("descriptors", 20000);
        const long holders = args.Number("holders", 4);
        const int ticks = static_cast<int>(args.Number("ticks", 100));
        const bool withFuse = args.Text("bindfs", "no") == "yes";
        Check(geteuid() == 0, "runs as root: the ticks and holders drop to nobody");
        Check(unshare(CLONE_NEWNS) == 0 &&
                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
              "a private mount namespace");

        const std::string name = "Film#1.mpg";
        chmod(folder.c_str(), 0777);
        const int follower = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0666);
        Check(follower >= 0, "the follow-on file");
        fchmod(follower, 0666);
        close(follower);

        std::vector<std::unique_ptr<Holder>> held;
        for (long i = 0; i < holders; ++i) {
            const std::string path = folder + "/held-" + std::to_string(i);
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
            held.push_back(std::make_unique<Holder>(path, descriptors / holders));
        }

        std::vector<pid_t> pids(held.size());
        std::transform(held.begin(), held.end(), pids.begin(),
                       [](const std::unique_ptr<Holder>& holder) { return holder->Pid(); });
        const long seen = std::accumulate(pids.begin(), pids.end(), 0L, [](long sum, pid_t pid) {
            return sum + DescriptorsOf(pid);
        });
        Check(seen >= descriptors, "the holders' descriptors are not all in /proc");

        pid_t daemon = -1;
        std::unique_ptr<Holder> fuseHolder;
        if (withFuse) {
            const std::string source = folder + "/source";
            const std::string view = folder + "/view";
            mkdir(source.c_str(), 0755);
            mkdir(view.c_str(), 0755);
            close(open((source + "/held").c_str(), O_CREAT | O_WRONLY, 0644));
            daemon = fork();
            Check(daemon >= 0, "fork");
            if (daemon == 0) {
                execlp("bindfs", "bindfs", "-f", "-o", "allow_other,attr_timeout=0", source.c_str(),
                       view.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 500 && !Mounted(view); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            Check(Mounted(view), "the bindfs view did not mount");
            fuseHolder = std::make_unique<Holder>(view + "/held", 1);
            kill(daemon, SIGSTOP);
        }

        const auto processes = std::count_if(
            std::filesystem::directory_iterator("/proc"), std::filesystem::directory_iterator(),
            [](const std::filesystem::directory_entry& entry) {
                return std::isdigit(entry.path().filename().string()[0]) != 0;
            });
        const Figures figures = Tick(folder, name, ticks, pids, !withFuse);
        Check(figures.visible >= descriptors, "the ticks cannot see the holders' descriptors");

        if (daemon > 0) {
            kill(daemon, SIGCONT);
            fuseHolder.reset();
            umount2((folder + "/view").c_str(), MNT_DETACH);
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
        std::printf("descriptors=%ld\nholders=%ld\nprocesses=%td\nticks=%d\nstopped_fuse=%s\n",
                    seen, holders, processes, ticks, withFuse ? "yes" : "no");
        PrintSpreadMs("free_tick", figures.free, 2);
        PrintSpreadMs("waiting_tick", figures.waiting, 2);
        std::printf("listing_median_ms=%.2f\n", figures.listingMs);
        if (!withFuse) {
            std::printf("stat_each_median_ms=%.2f\n", figures.statEachMs);
        }
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-fallback-tick: %s\nusage: kestavo-fallback-tick --folder DIR "
                           "[--descriptors 20000] [--holders 4] [--ticks 100] [--bindfs yes]\n",
                           error.what());
        return 1;
    }
}
