#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

}  // namespace
}  // namespace kestavo::platform
