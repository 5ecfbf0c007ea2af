#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo::platform {
namespace {

using test::FileHolder;
using test::TempFolder;

class ExclusiveFileTest : public ::testing::Test {
  protected:
    TempFolder folder;
    Folder opened = Folder::Open(folder.Path());
};

TEST_F(ExclusiveFileTest, WritesAtOffsetZeroWithoutTruncating) {
    folder.Write("f", "0123456789");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(opened, "f");
    ASSERT_TRUE(file.IsOpen());
    const std::string head = "abc";
    const IoResult written = file.Write(std::as_bytes(std::span(head)));
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.count, 3U);
    file.Close();
    EXPECT_EQ(folder.Read("f"), "abc3456789");
}

TEST_F(ExclusiveFileTest, NeverCreatesAFile) {
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(opened, "missing").IsOpen());
    EXPECT_FALSE(folder.Exists("missing"));
    const test::ScopedWorkingDirectory inFolder(folder.Path());
    EXPECT_FALSE(ExclusiveFile::OpenForReading("missing").IsOpen());
    EXPECT_FALSE(folder.Exists("missing"));
}

TEST_F(ExclusiveFileTest, OnlyBareNamesOpen) {
    ASSERT_EQ(mkdir(folder.PathOf("sub").c_str(), 0755), 0);
    folder.Write("sub/f", "x");
    for (const char* name : {"sub/f", "./sub/f", "", ".", ".."}) {
        EXPECT_FALSE(ExclusiveFile::OpenForWriting(opened, name).IsOpen()) << name;
    }
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(Folder(), "f").IsOpen());
}

// While held, every other opener is kept out: a non-blocking open fails at
// once, a blocking one waits for the release. The other opener's arrival
// signals the holder, which must survive it.
TEST_F(ExclusiveFileTest, KeepsOtherOpenersOutUntilClosedAndSurvivesTheirAttempt) {
    folder.Write("f", "content");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(opened, "f");
    ASSERT_TRUE(file.IsOpen());

    const FileHolder nonBlocking(folder.PathOf("f"), O_RDONLY | O_NONBLOCK);
    EXPECT_FALSE(nonBlocking.Opened());

    const pid_t waiter = fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        const int fd = open(folder.PathOf("f").c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(waiter, &status, WNOHANG), 0) << "the other open did not wait";
    file.Close();  // we are still alive here despite the lease-break signal
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ExclusiveFileTest, ASecondOpenInTheSameProcessFails) {
    folder.Write("f", "content");
    const ExclusiveFile first = ExclusiveFile::OpenForWriting(opened, "f");
    ASSERT_TRUE(first.IsOpen());
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(opened, "f").IsOpen());
}

TEST_F(ExclusiveFileTest, ReadingReportsSizeAndReadsFromTheStart) {
    folder.Write("h", "header bytes");
    const test::ScopedWorkingDirectory inFolder(folder.Path());
    ExclusiveFile file = ExclusiveFile::OpenForReading("h");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 12U);
    std::array<std::byte, 64> buffer{};
    const IoResult read = file.Read(buffer);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.count, 12U);
    // Held for reading only: other programs may open it meanwhile.
    const FileHolder other(folder.PathOf("h"), O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(other.Opened());
}

// Where no lease can be had (here: the file belongs to another user), other
// openers are found through /proc instead.
TEST_F(ExclusiveFileTest, WithoutALeaseOtherOpenersAreFoundThroughProc) {
    chmod(folder.Path().c_str(), 0777);
    folder.Write("f", "root's, writable by all", 0666);
    const std::string path = folder.PathOf("f");
    const int status = test::RunInChild([&] {
        if (!test::DropToNobody()) {
            return 10;
        }
        const Folder mine = Folder::Open(folder.Path());
        {
            const FileHolder holder(path, O_RDONLY, true);
            if (!holder.Opened()) {
                return 11;
            }
            if (ExclusiveFile::OpenForWriting(mine, "f").IsOpen()) {
                return 1;
            }
        }
        return ExclusiveFile::OpenForWriting(mine, "f").IsOpen() ? 0 : 2;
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

const std::string kHeader = "header";

bool WriteHeader(ExclusiveFile& file) {
    const IoResult written = file.Write(std::as_bytes(std::span(kHeader)));
    return written.ok && written.count == kHeader.size();
}

// Every failed attempt on a file that a recorder holds leaves no sign of a
// write: on the lease path, and on the /proc path (a file of another user,
// for which no lease is granted).
TEST_F(ExclusiveFileTest, FailedAttemptsLeaveNoCloseAfterWriteEvent) {
    chmod(folder.Path().c_str(), 0777);
    for (const bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "without a lease" : "with a lease");
        folder.Write("Film#1.mpg", "recording", 0666);
        CloseWriteWatch watch(folder.Path(), "Film#1.mpg");
        ASSERT_TRUE(watch.Watching());
        const std::string path = folder.PathOf("Film#1.mpg");
        const int status = test::RunInChild([&] {
            if (asNobody && !test::DropToNobody()) {
                return 10;
            }
            const Folder mine = Folder::Open(folder.Path());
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
    folder.Write("target", "someone else's");
    const std::string name = folder.PathOf("Film#1.mpg");
    const std::string regular = folder.PathOf("regular");
    const std::string target = folder.PathOf("target");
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
        ExclusiveFile file = ExclusiveFile::OpenForWriting(opened, "Film#1.mpg");
        if (file.IsOpen()) {
            EXPECT_TRUE(WriteHeader(file));
            ++repaired;
        }
    }
    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bytes reached the FIFO";
    EXPECT_EQ(folder.Read("target"), "someone else's");
    EXPECT_GT(repaired, 0) << "the race never let the regular file through";
}

// A file with a second name may be the basic file or any other file under
// the follow-on name: never opened, like the files named by identity.
TEST_F(ExclusiveFileTest, HardLinkedAndRefusedFilesDoNotOpen) {
    folder.Write("f", "x");
    folder.Write("other", "someone else's");
    ASSERT_EQ(link(folder.PathOf("other").c_str(), folder.PathOf("g").c_str()), 0);
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(opened, "g").IsOpen());
    ASSERT_EQ(unlink(folder.PathOf("other").c_str()), 0);
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(opened, "g").IsOpen());

    const FileIdentity f = opened.IdentityOf("f");
    const FileIdentity g = opened.IdentityOf("g");
    ASSERT_TRUE(f.known);
    ASSERT_NE(f, g);
    const FileIdentity refused[] = {g, f};
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(opened, "f", refused).IsOpen());
    const ExclusiveFile file = ExclusiveFile::OpenForWriting(opened, "f", std::span(refused, 1));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Identity(), f);
    EXPECT_FALSE(opened.IdentityOf("missing").known);
}

// A file the user may write but not read is waited on: the decision needs
// a read descriptor. Its owner makes it readable and it opens.
TEST_F(ExclusiveFileTest, AFileThatCannotBeReadIsWaitedOn) {
    chmod(folder.Path().c_str(), 0777);
    const std::string path = folder.PathOf("f");
    const int status = test::RunInChild([&] {
        if (!test::DropToNobody()) {
            return 10;
        }
        { std::ofstream(path) << "write only"; }
        chmod(path.c_str(), 0200);
        const Folder mine = Folder::Open(folder.Path());
        if (ExclusiveFile::OpenForWriting(mine, "f").IsOpen()) {
            return 1;
        }
        chmod(path.c_str(), 0600);
        return ExclusiveFile::OpenForWriting(mine, "f").IsOpen() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// Unlock lets others in while the file stays open here: a blocking open
// elsewhere returns at once instead of waiting out the lease-break time.
TEST_F(ExclusiveFileTest, UnlockLetsOthersInAndKeepsTheFileOpen) {
    folder.Write("f", "content");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(opened, "f");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(FileHolder(folder.PathOf("f"), O_RDONLY | O_NONBLOCK).Opened());
    file.Unlock();
    const std::string path = folder.PathOf("f");
    EXPECT_EQ(test::RunInChild([&] { return open(path.c_str(), O_RDWR) >= 0 ? 0 : 1; },
                               std::chrono::seconds(1)),
              0);
    EXPECT_TRUE(WriteHeader(file));
}

}  // namespace
}  // namespace kestavo::platform
