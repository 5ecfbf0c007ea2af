#include "engine/HeaderTemplate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShortReadFile.h"
#include "tests/support/TempFolder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestavo {
namespace {

using test::Access;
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
    std::uint64_t size;
    LoadStatus expected;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.size << " bytes";
}

class HeaderSizeTest : public HeaderTemplateTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HeaderSizeTest, BoundsAreInclusiveAndTheContentIsKeptAsItIs) {
    const SizeCase& c = GetParam();
    std::string content;
    if (c.size <= kLargestHeader + 1) {
        content = PatternBytes(c.size, 7);
        folder.Write(kHeaderFileName, content);
    } else {
        // Sized without writing the bytes: sparse on both systems' disks.
        folder.Write(kHeaderFileName, "");
        std::filesystem::resize_file(folder.PathOf(kHeaderFileName), c.size);
    }

    EXPECT_EQ(LoadHeaderTemplate(header), c.expected);
    if (c.expected == LoadStatus::Loaded) {
        EXPECT_EQ(Loaded(header), content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeaderSizeTest,
    ::testing::Values(SizeCase{0, LoadStatus::TooSmall}, SizeCase{63, LoadStatus::TooSmall},
                      SizeCase{64, LoadStatus::Loaded}, SizeCase{1000, LoadStatus::Loaded},
                      SizeCase{2048, LoadStatus::Loaded}, SizeCase{2049, LoadStatus::TooBig},
                      // Beyond 32 bits: a size read in 32 bits would wrap to 100.
                      SizeCase{(std::uint64_t{1} << 32) + 100, LoadStatus::TooBig}));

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

// What stands where header.mpeg is expected, and cannot be read as a file.
struct NotAFile {
    const char* label;
    void (*make)(const TempFolder& folder);
};

const NotAFile kNotAFile[] = {
    {"Missing", [](const TempFolder&) {}},
    {"Folder", [](const TempFolder& folder) { folder.MakeFolder(kHeaderFileName); }},
#ifndef _WIN32
    // A FIFO with no writer: must answer at once instead of waiting for one.
    {"Fifo",
     [](const TempFolder& folder) {
         ASSERT_EQ(mkfifo(folder.PathOf(kHeaderFileName).c_str(), 0644), 0);
     }},
#endif
};

class NotAFileTest : public HeaderTemplateTest, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(NotAFileTest, IsNotFound) {
    GetParam().make(folder);
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound);
}

INSTANTIATE_TEST_SUITE_P(Names, NotAFileTest, ::testing::ValuesIn(kNotAFile),
                         test::CaseLabel<NotAFile>);

// Readers share the template (a second Kestavo, a kestavo-watch for
// another series); a program that has it open for writing may change it,
// so it is not loaded.
TEST_F(HeaderTemplateTest, AFileAnotherProcessHasOpenForWritingIsNotFound) {
    folder.Write(kHeaderFileName, PatternBytes(100, 1));
    for (const Access access : {Access::Read, Access::Write, Access::ReadWrite, Access::Append}) {
        FileHolder holder(folder.PathOf(kHeaderFileName), access);
        ASSERT_TRUE(holder.Opened());
        EXPECT_EQ(LoadHeaderTemplate(header),
                  access == Access::Read ? LoadStatus::Loaded : LoadStatus::NotFound)
            << "access " << static_cast<int>(access);
        ReleaseHeaderTemplate(header);
    }
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
}

// The line on stderr names the folder looked in: a program started from a
// desktop menu runs in one its user never chose.
TEST_F(HeaderTemplateTest, IsLookedForInTheWorkingDirectoryOnly) {
    const TempFolder elsewhere;
    elsewhere.Write(kHeaderFileName, PatternBytes(100, 1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::NotFound);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string("kestavo: header.mpeg: there is no such file in the folder "
                                    "Kestavo was started in (looked for in ") +
                        folder.Path()),
              std::string::npos)
        << said;
    ReleaseHeaderTemplate(header);
    const test::ScopedWorkingDirectory inElsewhere(elsewhere.Path());
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
}

// From the load to the release other readers share the file and nobody may
// open it for writing (Linux: such an open waits, and a non-blocking one
// fails at once) or delete it (Windows).
TEST_F(HeaderTemplateTest, ReadersShareTheFileAndWritersAreKeptOutUntilReleased) {
    folder.Write(kHeaderFileName, PatternBytes(128, 1));
    ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    EXPECT_TRUE(header.file.IsOpen());
    const std::string path = folder.PathOf(kHeaderFileName);
    EXPECT_TRUE(FileHolder(path, Access::Read).Opened());
    HeaderTemplate second;
    EXPECT_EQ(LoadHeaderTemplate(second), LoadStatus::Loaded);
    ReleaseHeaderTemplate(second);
    for (const Access access : {Access::Write, Access::ReadWrite, Access::Append}) {
        EXPECT_FALSE(FileHolder(path, access).Opened()) << "access " << static_cast<int>(access);
    }
#ifdef _WIN32
    EXPECT_NE(std::remove(path.c_str()), 0) << "removed while loaded";
#endif

    ReleaseHeaderTemplate(header);
    EXPECT_FALSE(header.file.IsOpen());
    EXPECT_TRUE(FileHolder(path, Access::Write).Opened());
    ReleaseHeaderTemplate(header);  // a second release is harmless
}

TEST_F(HeaderTemplateTest, TheBytesStayAsReadWhenTheFileChangesLater) {
    const std::string first = PatternBytes(128, 1);
    folder.Write(kHeaderFileName, first);
    ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    ReleaseHeaderTemplate(header);  // the bytes stay loaded
    folder.Write(kHeaderFileName, PatternBytes(128, 2));
    EXPECT_EQ(Loaded(header), first);
}

#ifndef _WIN32
// Linux: a file that reports more bytes than a read delivers.
TEST_F(HeaderTemplateTest, AShortReadIsReported) {
    const test::ShortReadFile shortRead;
    if (shortRead.Path().empty()) {
        GTEST_SKIP() << shortRead.WhyNot();
    }
    ASSERT_EQ(symlink(shortRead.Path().c_str(), kHeaderFileName), 0);
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::ReadFailed);
}

// Without /proc the lease still decides for the user's own template; for
// another user's there is no telling, and stderr says so beside the
// window's one message.
TEST_F(HeaderTemplateTest, WithoutProcTheOwnFileLoadsAndAnotherUsersSaysWhy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for namespaces of its own";
    }
    folder.Write(kHeaderFileName, PatternBytes(100, 3), 0644);
    chmod(folder.Path().c_str(), 0777);
    const std::string said = folder.PathOf("stderr.txt");
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own file" : "another user's file");
        ASSERT_EQ(chown(kHeaderFileName, own ? test::NobodyUid() : 0, 0), 0);
        const int status = test::RunInOwnNamespaces(
            [&] {
                const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                if (out < 0 || dup2(out, 2) != 2 || !test::DropToNobody()) {
                    return 10;
                }
                HeaderTemplate unprivileged;
                const LoadStatus loaded = LoadHeaderTemplate(unprivileged);
                ReleaseHeaderTemplate(unprivileged);
                return static_cast<int>(loaded);
            },
            false);
        EXPECT_EQ(status, static_cast<int>(own ? LoadStatus::Loaded : LoadStatus::NotFound));
        const std::string text = folder.Read("stderr.txt");
        if (own) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_NE(text.find("/proc cannot tell: there is no /proc"), std::string::npos) << text;
            EXPECT_NE(text.find("kestavo: header.mpeg: it cannot be told"), std::string::npos)
                << text;
        }
    }
}
#endif

}  // namespace
}  // namespace kestavo
