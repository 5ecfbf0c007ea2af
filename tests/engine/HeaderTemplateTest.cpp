#include "engine/HeaderTemplate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo {
namespace {

using test::FileHolder;
using test::PatternBytes;
using test::TempFolder;

std::string Loaded(const HeaderTemplate& header) {
    const auto bytes = header.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class HeaderTemplateTest : public ::testing::Test {
  protected:
    TempFolder folder;
    test::ScopedWorkingDirectory inFolder{folder.Path()};
    HeaderTemplate header;

    void TearDown() override { ReleaseHeaderTemplate(header); }
};

struct SizeCase {
    std::size_t size;
    LoadStatus expected;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.size << " bytes";
}

class HeaderSizeTest : public HeaderTemplateTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HeaderSizeTest, BoundsAreInclusiveAndTheContentIsKeptAsItIs) {
    const std::string content = PatternBytes(GetParam().size, 7);
    folder.Write(kHeaderFileName, content);

    EXPECT_EQ(LoadHeaderTemplate(header), GetParam().expected);
    if (GetParam().expected == LoadStatus::Loaded) {
        EXPECT_EQ(Loaded(header), content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeaderSizeTest,
    ::testing::Values(SizeCase{0, LoadStatus::TooSmall}, SizeCase{63, LoadStatus::TooSmall},
                      SizeCase{64, LoadStatus::Loaded}, SizeCase{1000, LoadStatus::Loaded},
                      SizeCase{2048, LoadStatus::Loaded}, SizeCase{2049, LoadStatus::TooBig}));

TEST_F(HeaderTemplateTest, MessagesAreTheProgramsOwn) {
    EXPECT_EQ(MessageOf(LoadStatus::NotFound), "Header file not found!");
    EXPECT_EQ(MessageOf(LoadStatus::TooSmall), "Header to small! (Minimum 64 Byte)");
    EXPECT_EQ(MessageOf(LoadStatus::TooBig), "Header to big! (Maximum 2048 Byte)");
    EXPECT_EQ(MessageOf(LoadStatus::ReadFailed), "Couldn't read header file!");
    EXPECT_TRUE(MessageOf(LoadStatus::Loaded).empty());
}

TEST_F(HeaderTemplateTest, SixtyFourZeroBytesAreATemplate) {
    folder.Write(kHeaderFileName, std::string(64, '\0'));
    ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    EXPECT_EQ(Loaded(header), std::string(64, '\0'));
}

TEST_F(HeaderTemplateTest, AHugeSparseFileIsTooBig) {
    const int fd = open(kHeaderFileName, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 40), 0);  // 1 TiB, no blocks
    close(fd);
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::TooBig);
}

TEST_F(HeaderTemplateTest, WhatCannotBeOpenedAsAFileIsNotFound) {
    // Missing.
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound);
    ReleaseHeaderTemplate(header);
    // A folder.
    ASSERT_EQ(mkdir(kHeaderFileName, 0755), 0);
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound);
    ReleaseHeaderTemplate(header);
    ASSERT_EQ(rmdir(kHeaderFileName), 0);
    // A FIFO with no writer: must answer at once instead of waiting for one.
    ASSERT_EQ(mkfifo(kHeaderFileName, 0644), 0);
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound);
}

TEST_F(HeaderTemplateTest, AFileAnotherProcessHasOpenIsNotFound) {
    folder.Write(kHeaderFileName, PatternBytes(100, 1));
    for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        FileHolder holder(folder.PathOf(kHeaderFileName), flags);
        ASSERT_TRUE(holder.Opened());
        EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound) << "flags " << flags;
        ReleaseHeaderTemplate(header);
    }
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
}

TEST_F(HeaderTemplateTest, IsLookedForInTheWorkingDirectoryOnly) {
    TempFolder elsewhere;
    elsewhere.Write(kHeaderFileName, PatternBytes(100, 1));
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound);
}

TEST_F(HeaderTemplateTest, TheBytesStayAsReadWhenTheFileChangesLater) {
    const std::string first = PatternBytes(128, 1);
    folder.Write(kHeaderFileName, first);
    ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    folder.Write(kHeaderFileName, PatternBytes(128, 2));
    EXPECT_EQ(Loaded(header), first);
}

TEST_F(HeaderTemplateTest, TheFileIsHeldUntilReleased) {
    folder.Write(kHeaderFileName, PatternBytes(100, 1));
    ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    EXPECT_TRUE(header.file.IsOpen());
    ReleaseHeaderTemplate(header);
    EXPECT_FALSE(header.file.IsOpen());
    ReleaseHeaderTemplate(header);  // a second release is harmless
}

TEST_F(HeaderTemplateTest, AShortReadIsReported) {
    // A PCI device's configuration space reports 256 bytes, but an
    // unprivileged reader is given only the first 64: a real short read.
    std::string config;
    for (const auto& device : std::filesystem::directory_iterator("/sys/bus/pci/devices")) {
        const auto path = device.path() / "config";
        std::error_code error;
        if (std::filesystem::file_size(path, error) == 256) {
            config = path;
            break;
        }
    }
    if (config.empty()) {
        GTEST_SKIP() << "no PCI configuration file of 256 bytes here";
    }
    ASSERT_EQ(symlink(config.c_str(), kHeaderFileName), 0);
    chmod(folder.Path().c_str(), 0755);
    const int status = test::RunInChild([] {
        if (!test::DropToNobody()) {
            return 10;
        }
        HeaderTemplate unprivileged;
        return static_cast<int>(LoadHeaderTemplate(unprivileged));
    });
    EXPECT_EQ(status, static_cast<int>(LoadStatus::ReadFailed));
}

}  // namespace
}  // namespace kestavo
