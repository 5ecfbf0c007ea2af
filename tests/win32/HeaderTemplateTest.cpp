/*
 * Loads the header template from files of various sizes and states and checks the LoadStatus, the
 * bytes kept and the lock on the file. The fixture puts the file in a temporary folder and makes
 * that the working directory for the call, since LoadHeaderTemplate takes no path. A loaded
 * template keeps its file locked until ReleaseHeaderTemplate, so a test has to release it before
 * the file can be opened again.
 */
#include "engine/HeaderTemplate.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win32/support/ChildProcess.h"
#include "tests/win32/support/TempFolder.h"

namespace kestavo {
namespace {

using test::FileHolder;
using test::PatternBytes;
using test::ScopedWorkingDirectory;
using test::TempFolder;

// A holder opened with this refuses nobody, so a failed open comes from what the other side
// demands.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class HeaderTemplateTest : public ::testing::Test {
  protected:
    TempFolder work;
    HeaderTemplate header;

    // Runs before the members are destroyed, so the lock is gone by the time work is. It also
    // follows failed loads and tests that have already released the header.
    void TearDown() override { ReleaseHeaderTemplate(header); }

    LoadStatus LoadFromWork() {
        const ScopedWorkingDirectory inWork(work.Path());
        return LoadHeaderTemplate(header);
    }

    // A file of `size` bytes without writing them: sparse where possible.
    void MakeSized(std::uint64_t size) const {
        HANDLE file = CreateFileA(work.PathOf(kHeaderFileName).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        // SetEndOfFile sets the end at the current pointer, so the pointer has to be moved first.
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
};

struct SizeCase {
    std::uint64_t size;
    LoadStatus expected;
};

class TemplateSizeTest : public HeaderTemplateTest,
                         public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TemplateSizeTest, AcceptsSixtyFourToTwoThousandFortyEightBytes) {
    const SizeCase& c = GetParam();
    // Up to 2049 bytes the content is real, so that it can be compared after a load; only the size
    // past 4 GB goes to MakeSized.
    if (c.size <= kLargestHeader + 1) {
        work.Write(kHeaderFileName, PatternBytes(c.size, 3));
    } else {
        MakeSized(c.size);
    }
    EXPECT_EQ(LoadFromWork(), c.expected) << c.size;
    if (c.expected == LoadStatus::Loaded) {
        EXPECT_EQ(header.size, c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.bytes.data()), header.size),
                  PatternBytes(c.size, 3));
    }
}

// Both limits are tried from either side: 63 and 64, 2048 and 2049. The low 32 bits of the last
// size are 100, which taken alone would pass as a valid size.
INSTANTIATE_TEST_SUITE_P(Sizes, TemplateSizeTest,
                         ::testing::Values(SizeCase{0, LoadStatus::TooSmall},
                                           SizeCase{63, LoadStatus::TooSmall},
                                           SizeCase{64, LoadStatus::Loaded},
                                           SizeCase{2048, LoadStatus::Loaded},
                                           SizeCase{2049, LoadStatus::TooBig},
                                           // Beyond 32 bits: GetFileSize alone would wrap.
                                           SizeCase{(1ULL << 32) + 100, LoadStatus::TooBig}));

TEST_F(HeaderTemplateTest, WhatCannotBeOpenedIsNotFound) {
    EXPECT_EQ(LoadFromWork(), LoadStatus::NotFound);
    ReleaseHeaderTemplate(header);

    // A folder of that name exists but cannot be opened as a file.
    work.MakeFolder(kHeaderFileName);
    EXPECT_EQ(LoadFromWork(), LoadStatus::NotFound);
    EXPECT_EQ(MessageOf(LoadStatus::NotFound), "Header file not found!");
}

TEST_F(HeaderTemplateTest, AFileAnotherProgramHoldsIsNotFound) {
    work.Write(kHeaderFileName, PatternBytes(100, 1));
    // The holder only reads and shares everything, yet the load must fail, because it wants the
    // file to itself.
    FileHolder holder(work.PathOf(kHeaderFileName), GENERIC_READ, kShareAll);
    ASSERT_TRUE(holder.Opened());
    EXPECT_EQ(LoadFromWork(), LoadStatus::NotFound);
}

TEST_F(HeaderTemplateTest, IsLockedFromTheLoadToTheRelease) {
    work.Write(kHeaderFileName, PatternBytes(100, 1));
    ASSERT_EQ(LoadFromWork(), LoadStatus::Loaded);
    const std::string path = work.PathOf(kHeaderFileName);
    EXPECT_FALSE(FileHolder(path, GENERIC_READ, kShareAll).Opened());
    EXPECT_FALSE(FileHolder(path, GENERIC_WRITE, kShareAll).Opened());
    EXPECT_EQ(DeleteFileA(path.c_str()), 0);

    ReleaseHeaderTemplate(header);
    EXPECT_TRUE(FileHolder(path, GENERIC_READ, kShareAll).Opened());
}

TEST_F(HeaderTemplateTest, IsLookedForInTheWorkingDirectoryOnly) {
    const TempFolder other;
    other.Write(kHeaderFileName, PatternBytes(100, 1));
    EXPECT_EQ(LoadFromWork(), LoadStatus::NotFound);
    ReleaseHeaderTemplate(header);
    const ScopedWorkingDirectory inOther(other.Path());
    EXPECT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
}

}  // namespace
}  // namespace kestavo
