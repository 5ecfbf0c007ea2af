#include "platform/ExclusiveFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#endif

// The one contract of platform/ExclusiveFile.h, run on both systems; what
// the header states differently per system is a per-system expectation or
// a per-system row, and what only one system has (share modes, DOS device
// names; leases, /proc, FIFOs, other users) stays in its own rows and tests.

namespace kestavo::platform {
namespace {

using test::Access;
using test::FileHolder;
using test::PatternBytes;
using test::ScopedWorkingDirectory;
using test::TempFolder;

// What the header leaves to each system.
#ifdef _WIN32
// Share mode 0 lasts while the object lives, and Unlock cannot give it up.
constexpr bool kUnlockLetsOthersIn = false;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
#else
// Unlock releases the lease.
constexpr bool kUnlockLetsOthersIn = true;
#endif

std::span<const std::byte> BytesOf(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

const std::string kHeader = "header";

bool WriteHeader(ExclusiveFile& file) {
    const IoResult written = file.Write(BytesOf(kHeader));
    return written.ok && written.count == kHeader.size();
}

class ExclusiveFileTest : public ::testing::Test {
  protected:
    TempFolder rec;
    Folder folder;

    void SetUp() override {
        folder = Folder::Open(rec.Path());
        ASSERT_TRUE(folder.IsOpen());
    }

    [[nodiscard]] std::string InSub(const char* name) const {
        return std::string("sub") + test::kPathSeparator + name;
    }
};

TEST_F(ExclusiveFileTest, WritesOverTheStartWithoutTruncating) {
    rec.Write("Film#1.mpg", std::string(1000, 'r'));
    ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 1000U);
    const std::string header = PatternBytes(100, 7);
    const IoResult result = file.Write(BytesOf(header));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, 100U);
    file.Close();
    EXPECT_EQ(rec.Read("Film#1.mpg"), header + std::string(900, 'r'));
}

// The repair reads what follows its block and writes the block at 0 on one
// descriptor; the offset calls use neither the other's position nor the
// current one.
TEST_F(ExclusiveFileTest, ReadsAndWritesAtOffsets) {
    rec.Write("Film#1.mpg", "0123456789");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Failure(), OpenFailure::None);
    std::array<std::byte, 4> into{};
    const IoResult read = file.ReadAt(6, into);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.count, 4U);
    EXPECT_EQ(std::memcmp(into.data(), "6789", 4), 0);
    const IoResult pastEnd = file.ReadAt(10, into);
    EXPECT_TRUE(pastEnd.ok);
    EXPECT_EQ(pastEnd.count, 0U);
    const IoResult written = file.WriteAt(2, BytesOf("ab"));
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.count, 2U);
    const IoResult atStart = file.WriteAt(0, BytesOf("XY"));
    EXPECT_EQ(atStart.count, 2U);
    file.Close();
    EXPECT_EQ(rec.Read("Film#1.mpg"), "XYab456789");
}

// A failed call has one shape on every system.
TEST_F(ExclusiveFileTest, AFailedCallIsFalseWithNothingMoved) {
    rec.Write("header.mpeg", "0123456789");
    const ScopedWorkingDirectory inRec(rec.Path());
    ExclusiveFile reading = ExclusiveFile::OpenForReading("header.mpeg");
    ASSERT_TRUE(reading.IsOpen());
    const IoResult written = reading.Write(BytesOf(kHeader));
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.count, 0U);
    reading.Close();
    EXPECT_EQ(rec.Read("header.mpeg"), "0123456789");

    ExclusiveFile closed;
    std::array<std::byte, 4> bytes{};
    const IoResult read = closed.Read(bytes);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.count, 0U);
    const IoResult notWritten = closed.Write(BytesOf(kHeader));
    EXPECT_FALSE(notWritten.ok);
    EXPECT_EQ(notWritten.count, 0U);
    EXPECT_EQ(closed.Size(), std::nullopt);
    EXPECT_FALSE(closed.Identity().known);
}

// Names that are no bare file name of the folder, and files that must never
// be written: none of them opens, and none is created.
struct RefusedCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    OpenFailure why;
};

class RefusedNameTest : public ExclusiveFileTest,
                        public ::testing::WithParamInterface<RefusedCase> {
  protected:
    void SetUp() override {
        ExclusiveFileTest::SetUp();
        rec.Write("Film#1.mpg", "x");
        rec.MakeFolder("sub");
        rec.Write(InSub("Film#1.mpg"), "x");
        rec.MakeFolder("Film#2.mpg");
        rec.Write("Film#3.mpg", "x");
        rec.MakeReadOnly("Film#3.mpg");
#ifndef _WIN32
        ASSERT_EQ(symlink("Film#1.mpg", rec.PathOf("Film#4.mpg").c_str()), 0);
        ASSERT_EQ(mkfifo(rec.PathOf("Film#5.mpg").c_str(), 0666), 0);
#endif
    }
};

TEST_P(RefusedNameTest, NeverOpens) {
    const ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, GetParam().name);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Failure(), GetParam().why);
    EXPECT_FALSE(rec.Exists("Film#9.mpg"));
    EXPECT_EQ(rec.Read("Film#1.mpg"), "x");
}

const RefusedCase kRefusedNames[] = {
    {"Missing", "Film#9.mpg", OpenFailure::NotThere},
    {"Empty", "", OpenFailure::NotRegular},
    {"Slash", "sub/Film#1.mpg", OpenFailure::NotRegular},
    {"DotSlash", "./sub/Film#1.mpg", OpenFailure::NotRegular},
    {"Dot", ".", OpenFailure::NotRegular},
    {"Parent", "..", OpenFailure::NotRegular},
    {"Folder", "Film#2.mpg", OpenFailure::NotRegular},
    {"ReadOnly", "Film#3.mpg", OpenFailure::Refused},
#ifdef _WIN32
    {"Backslash", "sub\\Film#1.mpg", OpenFailure::NotRegular},
    {"Stream", "Film#1.mpg:hidden", OpenFailure::NotRegular},
    {"Drive", "C:Film#1.mpg", OpenFailure::NotRegular},
    // A DOS device name names the device in any folder.
    {"Device", "NUL", OpenFailure::NotRegular},
#else
    {"SymbolicLink", "Film#4.mpg", OpenFailure::NotRegular},
    // Opening a FIFO for writing would wait for a reader.
    {"Fifo", "Film#5.mpg", OpenFailure::NotRegular},
#endif
};

INSTANTIATE_TEST_SUITE_P(Names, RefusedNameTest, ::testing::ValuesIn(kRefusedNames),
                         test::CaseLabel<RefusedCase>);

TEST_F(ExclusiveFileTest, ClosedFolderOpensNothing) {
    rec.Write("Film#1.mpg", "x");
    const Folder none;
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(none, "Film#1.mpg").IsOpen());
}

// A file with a second name may be the basic file or any other file of the
// user under the follow-on name: it is never opened, like the files the
// caller names by identity (the basic file, the template).
TEST_F(ExclusiveFileTest, AHardLinkedFileIsNotOpened) {
    rec.Write("other.mpg", "someone else's");
    std::filesystem::create_hard_link(rec.PathOf("other.mpg"), rec.PathOf("Film#1.mpg"));
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    ASSERT_TRUE(std::filesystem::remove(rec.PathOf("other.mpg")));
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
}

TEST_F(ExclusiveFileTest, ARefusedIdentityIsNotOpened) {
    rec.Write("Film#1.mpg", "x");
    rec.Write("Film.mpg", "basic");
    const FileIdentity follower = folder.IdentityOf("Film#1.mpg");
    const FileIdentity basic = folder.IdentityOf("Film.mpg");
    ASSERT_TRUE(follower.known);
    ASSERT_NE(follower, basic);
    const FileIdentity refusesFollower[] = {basic, follower};
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg", refusesFollower).IsOpen());
    const FileIdentity refusesBasic[] = {basic};
    const ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg", refusesBasic);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Identity(), follower);
    EXPECT_FALSE(folder.IdentityOf("Film#9.mpg").known);
}

// What another program may be doing with the file: whatever it asks for
// (and, on Windows, whatever it shares), the open for writing fails until
// it closes the file; the open for reading fails unless it only reads.
struct HolderCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    Access access = Access::Read;
#ifdef _WIN32
    // When set, CreateFileA's own access and share mode instead.
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    DWORD nativeAccess = 0;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    DWORD share = 0;
#endif
};

// A holder that only reads, and shares with readers: the open for reading
// shares the file with it.
bool OnlyReads(const HolderCase& holder) {
#ifdef _WIN32
    if (holder.nativeAccess != 0) {
        return false;
    }
#endif
    return holder.access == Access::Read;
}

FileHolder HoldAs(const std::string& path, const HolderCase& holder) {
#ifdef _WIN32
    if (holder.nativeAccess != 0) {
        return {path, holder.nativeAccess, holder.share};
    }
#endif
    return {path, holder.access};
}

class HeldByAnotherProcessTest : public ExclusiveFileTest,
                                 public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HeldByAnotherProcessTest, OpensOnlyAfterTheOtherCloses) {
    rec.Write("Film#1.mpg", "recorded");
    FileHolder holder = HoldAs(rec.PathOf("Film#1.mpg"), GetParam());
    ASSERT_TRUE(holder.Opened());

    const ExclusiveFile held = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    EXPECT_FALSE(held.IsOpen());
    EXPECT_EQ(held.Failure(), OpenFailure::Held);
    {
        const ScopedWorkingDirectory inRec(rec.Path());
        const ExclusiveFile reading = ExclusiveFile::OpenForReading("Film#1.mpg");
        EXPECT_EQ(reading.IsOpen(), OnlyReads(GetParam()));
        EXPECT_EQ(reading.Failure(), OnlyReads(GetParam()) ? OpenFailure::None : OpenFailure::Held);
    }
    holder.Release();
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    EXPECT_EQ(rec.Read("Film#1.mpg"), "recorded");
}

const HolderCase kHolders[] = {
    {.label = "Reader", .access = Access::Read},
    {.label = "Writer", .access = Access::Write},
    {.label = "ReaderWriter", .access = Access::ReadWrite},
    {.label = "Appender", .access = Access::Append},
#ifdef _WIN32
    {.label = "ReadWriteSharingNone", .nativeAccess = GENERIC_READ | GENERIC_WRITE, .share = 0},
    {.label = "DeleteOnly", .nativeAccess = DELETE, .share = kShareAll},
#endif
};

INSTANTIATE_TEST_SUITE_P(Holders, HeldByAnotherProcessTest, ::testing::ValuesIn(kHolders),
                         test::CaseLabel<HolderCase>);

// While held for writing, the file keeps every other opener out: a recorder
// that wants to reopen it, a reader, and (Windows) someone deleting or
// renaming it. Held for reading it lets readers in and keeps the others
// out.
class KeepsOthersOutTest : public ExclusiveFileTest,
                           public ::testing::WithParamInterface<HolderCase> {};

TEST_P(KeepsOthersOutTest, WhileHeldForWriting) {
    rec.Write("Film#1.mpg", "recorded");
    const std::string path = rec.PathOf("Film#1.mpg");
    {
        const ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_FALSE(HoldAs(path, GetParam()).Opened());
    }
    {
        const ScopedWorkingDirectory inRec(rec.Path());
        const ExclusiveFile file = ExclusiveFile::OpenForReading("Film#1.mpg");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(HoldAs(path, GetParam()).Opened(), OnlyReads(GetParam()));
    }
    EXPECT_TRUE(HoldAs(path, GetParam()).Opened());
}

const HolderCase kOtherOpeners[] = {
    {.label = "Reader", .access = Access::Read},
    {.label = "Writer", .access = Access::Write},
#ifdef _WIN32
    {.label = "Deleter", .nativeAccess = DELETE, .share = kShareAll},
#endif
};

INSTANTIATE_TEST_SUITE_P(Openers, KeepsOthersOutTest, ::testing::ValuesIn(kOtherOpeners),
                         test::CaseLabel<HolderCase>);

TEST_F(ExclusiveFileTest, AnotherOpenOfThisProcessAlsoKeepsItClosed) {
    rec.Write("Film#1.mpg", "recorded");
    {
        const ExclusiveFile first = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
        ASSERT_TRUE(first.IsOpen());
        EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    }
    std::FILE* own = std::fopen(rec.PathOf("Film#1.mpg").c_str(), "rb");
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    EXPECT_EQ(std::fclose(own), 0);
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
}

// Unlock never closes the file. Linux lets others in; Windows cannot give
// share mode 0 up, so others go on failing, at once, and nobody waits.
TEST_F(ExclusiveFileTest, UnlockKeepsTheFileOpenAndNobodyWaits) {
    rec.Write("Film#1.mpg", "recorded");
    const std::string path = rec.PathOf("Film#1.mpg");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(FileHolder(path, Access::Read).Opened());
    file.Unlock();
    EXPECT_EQ(FileHolder(path, Access::Read).Opened(), kUnlockLetsOthersIn);
#ifndef _WIN32
    // A blocking open returns at once instead of waiting out the
    // lease-break time.
    EXPECT_EQ(test::RunInChild([&] { return open(path.c_str(), O_RDWR) >= 0 ? 0 : 1; },
                               std::chrono::seconds(1)),
              0);
#endif
    EXPECT_TRUE(WriteHeader(file));
    file.Close();
    EXPECT_EQ(rec.Read("Film#1.mpg"), "headered");
}

// Reading opens an existing regular file by a name relative to the working
// directory, from its start; it never creates one.
struct UnreadableCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* name;
};

class ReadsOnlyRegularFilesTest : public ExclusiveFileTest,
                                  public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(ReadsOnlyRegularFilesTest, RefusesAndCreatesNothing) {
    rec.MakeFolder("folder.mpeg");
#ifndef _WIN32
    ASSERT_EQ(mkfifo(rec.PathOf("fifo.mpeg").c_str(), 0666), 0);
#endif
    const ScopedWorkingDirectory inRec(rec.Path());
    EXPECT_FALSE(ExclusiveFile::OpenForReading(GetParam().name).IsOpen());
    EXPECT_FALSE(rec.Exists("missing.mpeg"));
}

const UnreadableCase kUnreadable[] = {
    {"Missing", "missing.mpeg"},
    {"Folder", "folder.mpeg"},
#ifdef _WIN32
    {"Console", "CONIN$"},
#else
    // Non-blocking: neither waits for a writer or on a device.
    {"Fifo", "fifo.mpeg"},
    {"Device", "/dev/zero"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Names, ReadsOnlyRegularFilesTest, ::testing::ValuesIn(kUnreadable),
                         test::CaseLabel<UnreadableCase>);

TEST_F(ExclusiveFileTest, ReadingReportsTheSizeAndReadsFromTheStart) {
    rec.Write("header.mpeg", "0123456789");
    const ScopedWorkingDirectory inRec(rec.Path());
    ExclusiveFile file = ExclusiveFile::OpenForReading("header.mpeg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 10U);
    EXPECT_TRUE(file.Identity().known);
    std::array<std::byte, 16> bytes{};
    const IoResult result = file.Read(bytes);
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(result.count, 10U);
    EXPECT_EQ(std::memcmp(bytes.data(), "0123456789", 10), 0);
}

TEST_F(ExclusiveFileTest, MovedFileKeepsTheHandle) {
    rec.Write("Film#1.mpg", "recorded");
    ExclusiveFile first = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(first.IsOpen());
    ExclusiveFile second = std::move(first);
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_TRUE(second.IsOpen());
    EXPECT_TRUE(WriteHeader(second));
    second = ExclusiveFile();
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    EXPECT_EQ(rec.Read("Film#1.mpg"), "headered");
}

#ifndef _WIN32
// Linux only: the lease, its break signal, /proc, inotify, other users.

// While held, a non-blocking open elsewhere fails at once and a blocking
// one waits for the release. The other opener's arrival signals the holder
// (the lease break), which must survive it.
TEST_F(ExclusiveFileTest, ABlockingOpenerWaitsUntilClosedAndTheHolderSurvivesIt) {
    rec.Write("f", "content");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "f");
    ASSERT_TRUE(file.IsOpen());

    const FileHolder nonBlocking(rec.PathOf("f"), O_RDONLY | O_NONBLOCK);
    EXPECT_FALSE(nonBlocking.Opened());

    const pid_t waiter = fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        const int fd = open(rec.PathOf("f").c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    // The kernel lists our lease as breaking once the other open waits on it.
    const std::string inode = ":" + std::to_string(file.Identity().words[1]) + " ";
    const std::string ours = " " + std::to_string(getpid()) + " ";
    const auto breaking = [&] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            if (line.find("LEASE  BREAKING") != std::string::npos &&
                line.find(ours) != std::string::npos && line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!breaking() && waitpid(waiter, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(breaking()) << "the other open did not wait on the lease";
    EXPECT_EQ(waitpid(waiter, &status, WNOHANG), 0) << "the other open did not wait";
    file.Close();  // we are still alive here despite the lease-break signal
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Where no lease can be had (here: the file belongs to another user), other
// openers are found through /proc instead. Once none is seen, that is no
// answer in a PID namespace of its own, whose /proc lists only its
// processes: the file waits, and says why.
TEST_F(ExclusiveFileTest, WithoutALeaseOtherOpenersAreFoundThroughProc) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: namespaces, another user";
    }
    chmod(rec.Path().c_str(), 0777);
    rec.Write("f", "root's, writable by all", 0666);
    const std::string path = rec.PathOf("f");
    const int status = test::RunInOwnNamespaces([&] {
        if (!test::DropToNobody()) {
            return 10;
        }
        const Folder mine = Folder::Open(rec.Path());
        {
            const FileHolder holder(path, O_RDONLY, true);
            if (!holder.Opened()) {
                return 11;
            }
            if (ExclusiveFile::OpenForWriting(mine, "f").Failure() != OpenFailure::Held) {
                return 1;
            }
        }
        const ExclusiveFile released = ExclusiveFile::OpenForWriting(mine, "f");
        const WaitCauses expected{Blindness::LeaseNotOwner, Blindness::CountNotWatched,
                                  Blindness::ScanPidNamespace};
        return released.Failure() == OpenFailure::MaybeHeld && released.Causes() == expected ? 0
                                                                                             : 2;
    });
    EXPECT_EQ(status, 0);
}

// Counts "closed after writing" events for one name in a folder: what
// watch-folder tools take as "the recorder has finished this file".
class CloseWriteWatch {
  public:
    CloseWriteWatch(const std::string& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE) >= 0;
    }
    ~CloseWriteWatch() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    CloseWriteWatch(const CloseWriteWatch&) = delete;
    CloseWriteWatch& operator=(const CloseWriteWatch&) = delete;

    [[nodiscard]] bool Watching() const { return watching_; }

    // The events for the name since the last call.
    int Take() {
        int count = 0;
        alignas(inotify_event) std::array<char, 4096> buffer{};
        ssize_t length = 0;
        while ((length = read(fd_, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0 && name_ == event->name) {
                    ++count;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

  private:
    int fd_;
    std::string name_;
    bool watching_ = false;
};

// Every failed attempt on a file that a recorder holds leaves no sign of a
// write: on the lease path, and where a file of another user gets no lease,
// on the count's path (a file born while watched) and on the /proc path.
TEST_F(ExclusiveFileTest, FailedAttemptsLeaveNoCloseAfterWriteEvent) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: namespaces, another user";
    }
    chmod(rec.Path().c_str(), 0777);
    enum class Path { Lease, Count, Proc };
    for (const Path way : {Path::Lease, Path::Count, Path::Proc}) {
        const bool asNobody = way != Path::Lease;
        SCOPED_TRACE(way == Path::Lease ? "lease" : way == Path::Count ? "count" : "/proc");
        std::filesystem::remove(rec.PathOf("Film#1.mpg"));
        if (way != Path::Count) {
            rec.Write("Film#1.mpg", "recording", 0666);
        }
        CloseWriteWatch watch(rec.Path(), "Film#1.mpg");
        ASSERT_TRUE(watch.Watching());
        const std::string path = rec.PathOf("Film#1.mpg");
        const int status = test::RunInOwnNamespaces([&] {
            Folder mine = Folder::Open(rec.Path());
            if (way == Path::Count) {
                // Root's file, born while watched.
                mine.FollowOpens();
                rec.Write("Film#1.mpg", "recording", 0666);
                mine.CatchUp();
                (void)watch.Take();
            }
            if (asNobody && !test::DropToNobody()) {
                return 10;
            }
            {
                const FileHolder recorder(path, O_WRONLY, asNobody);
                if (!recorder.Opened()) {
                    return 11;
                }
                for (int attempt = 0; attempt < 50; ++attempt) {
                    if (ExclusiveFile::OpenForWriting(mine, "Film#1.mpg").IsOpen()) {
                        return 1;
                    }
                }
                if (watch.Take() != 0) {
                    return 2;
                }
            }
            mine.CatchUp();
            // In its own PID namespace /proc cannot tell the file free.
            if (way == Path::Proc) {
                return ExclusiveFile::OpenForWriting(mine, "Film#1.mpg").Failure() ==
                               OpenFailure::MaybeHeld
                           ? 0
                           : 4;
            }
            // The watch does see a close after writing: the recorder's own
            // and the repair's (inotify merges the two when unread).
            ExclusiveFile file = ExclusiveFile::OpenForWriting(mine, "Film#1.mpg");
            return file.IsOpen() && WriteHeader(file) ? 0 : 3;
        });
        EXPECT_EQ(status, 0);
        EXPECT_GE(watch.Take(), 1);
    }
}

// The name is swapped, as fast as another process can, between a regular
// file, a FIFO whose reader counts what arrives, and a symbolic link to
// someone else's file. Whatever the timing, only the regular file is ever
// written, and this process lives.
TEST_F(ExclusiveFileTest, ANameSwappedUnderTheOpenIsNeverWrittenThrough) {
    rec.Write("target", "someone else's");
    const std::string name = rec.PathOf("Film#1.mpg");
    const std::string regular = rec.PathOf("regular");
    const std::string target = rec.PathOf("target");
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        long received = 0;
        char byte = 0;
        while (read(stop[0], &byte, 1) < 0) {
            std::ofstream(regular) << "recorded";
            (void)rename(regular.c_str(), name.c_str());
            unlink(name.c_str());
            mkfifo(name.c_str(), 0666);
            const int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
            std::array<char, 64> got{};
            for (int i = 0; i < 50; ++i) {
                const ssize_t n = read(reader, got.data(), got.size());
                received += n > 0 ? n : 0;
            }
            close(reader);
            unlink(name.c_str());
            symlink(target.c_str(), name.c_str());
            unlink(name.c_str());
        }
        _exit(received == 0 ? 0 : 1);
    }
    close(stop[0]);
    int repaired = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int attempt = 0; attempt < 200000 && std::chrono::steady_clock::now() < until; ++attempt) {
        ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
        if (file.IsOpen()) {
            EXPECT_TRUE(WriteHeader(file));
            ++repaired;
        }
    }
    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bytes reached the FIFO";
    EXPECT_EQ(rec.Read("target"), "someone else's");
    EXPECT_GT(repaired, 0) << "the race never let the regular file through";
}

// A file the user may write but not read is waited on: the decision needs
// a read descriptor. Its owner makes it readable and it opens.
TEST_F(ExclusiveFileTest, AFileThatCannotBeReadIsWaitedOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to nobody";
    }
    chmod(rec.Path().c_str(), 0777);
    const std::string path = rec.PathOf("f");
    const int status = test::RunInChild([&] {
        if (!test::DropToNobody()) {
            return 10;
        }
        { std::ofstream(path) << "write only"; }
        chmod(path.c_str(), 0200);
        const Folder mine = Folder::Open(rec.Path());
        if (ExclusiveFile::OpenForWriting(mine, "f").IsOpen()) {
            return 1;
        }
        chmod(path.c_str(), 0600);
        return ExclusiveFile::OpenForWriting(mine, "f").IsOpen() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}
#endif

}  // namespace
}  // namespace kestavo::platform
