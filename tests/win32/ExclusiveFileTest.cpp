/*
 * Tries ExclusiveFile on real files in a temporary folder: which names and files it opens, and
 * whom it keeps out while it holds one. The fixture opens that folder as a Folder, and opens for
 * writing take a name within it. Opens for reading take no Folder, so those tests first make the
 * temporary folder the working directory. FileHolder stands for the other program, and most
 * refusals are paired with an open that succeeds once the obstacle is gone, which shows what
 * caused them.
 */
#include "platform/ExclusiveFile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <string>

#include "tests/win32/support/CaseLabel.h"
#include "tests/win32/support/ChildProcess.h"
#include "tests/win32/support/TempFolder.h"

namespace kestavo::platform {
namespace {

using test::FileHolder;
using test::PatternBytes;
using test::ScopedWorkingDirectory;
using test::TempFolder;

// Windows checks sharing both ways: a new open must allow what existing handles do, and they must
// allow what it asks. A handle that shares everything never objects itself, so a sharing failure
// against it comes from the other side.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A view, not a copy: the text must outlive the span. A temporary, as in Write(BytesOf("x")),
// lasts until the end of that statement, which is long enough.
std::span<const std::byte> BytesOf(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

class ExclusiveFileTest : public ::testing::Test {
  protected:
    // Declared before folder, so it is destroyed after it: the Folder is gone before the temporary
    // folder it was opened on.
    TempFolder rec;
    Folder folder;

    void SetUp() override {
        folder = Folder::Open(rec.Path());
        // A fatal failure in SetUp keeps the test body from running, so the tests can take an open
        // folder for granted.
        ASSERT_TRUE(folder.IsOpen());
    }
};

// 1000 bytes of 'r' with 100 written over the start must leave the 100 new bytes and 900 of 'r'.
// An open that truncated would show up twice: a size of 0 before the write and a file of 100 bytes
// after it.
TEST_F(ExclusiveFileTest, WritesOverTheStartWithoutTruncating) {
    rec.Write("Film#1.mpg", std::string(1000, 'r'));
    ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 1000U);
    const std::string header = PatternBytes(100, 7);
    const IoResult result = file.Write(BytesOf(header));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, 100U);
    // Read opens the file anew, which fails while this handle shares nothing.
    file.Close();
    EXPECT_EQ(rec.Read("Film#1.mpg"), header + std::string(900, 'r'));
}

// Names that are no bare file name of the folder, and files that must never
// be written: none of them opens.
struct RefusedCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* name;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class RefusedNameTest : public ExclusiveFileTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

// Every row meets the same folder. The file in sub really exists, so the two path rows are refused
// for the form of the name and not because nothing is there.
TEST_P(RefusedNameTest, NeverOpens) {
    rec.Write("Film#1.mpg", "x");
    rec.MakeFolder("sub");
    rec.Write("sub\\Film#1.mpg", "x");
    rec.MakeFolder("Film#2.mpg");
    rec.Write("Film#3.mpg", "x");
    // Set after the content is written, since the attribute blocks opens for writing.
    SetFileAttributesA(rec.PathOf("Film#3.mpg").c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, GetParam().name).IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(RefusedCase{"Missing", "Film#9.mpg"}, RefusedCase{"Empty", ""},
                      RefusedCase{"Backslash", "sub\\Film#1.mpg"},
                      RefusedCase{"Slash", "sub/Film#1.mpg"},
                      RefusedCase{"Stream", "Film#1.mpg:hidden"},
                      RefusedCase{"Drive", "C:Film#1.mpg"}, RefusedCase{"Parent", ".."},
                      RefusedCase{"Folder", "Film#2.mpg"}, RefusedCase{"ReadOnly", "Film#3.mpg"},
                      // A DOS device name names the device in any folder.
                      RefusedCase{"Device", "NUL"}),
    test::CaseLabel<RefusedCase>);

// A file with a second name may be the basic file or any other file of the
// user under the follow-on name: it is never opened, like the files the
// caller names by identity (the basic file, the template).
TEST_F(ExclusiveFileTest, AHardLinkedFileIsNotOpened) {
    rec.Write("other.mpg", "someone else's");
    ASSERT_NE(
        CreateHardLinkA(rec.PathOf("Film#1.mpg").c_str(), rec.PathOf("other.mpg").c_str(), nullptr),
        0);
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    // Removing the other name brings the link count from 2 back to 1. The same file then opens, so
    // it was the second name that stood in the way and not the content or the way the file was
    // made.
    ASSERT_NE(DeleteFileA(rec.PathOf("other.mpg").c_str()), 0);
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
}

TEST_F(ExclusiveFileTest, ARefusedIdentityIsNotOpened) {
    rec.Write("Film#1.mpg", "x");
    rec.Write("Film.mpg", "basic");
    const FileIdentity follower = folder.IdentityOf("Film#1.mpg");
    const FileIdentity basic = folder.IdentityOf("Film.mpg");
    // The refusals below mean something only if the follower's identity was found and differs from
    // the basic file's.
    ASSERT_TRUE(follower.known);
    ASSERT_NE(follower, basic);
    // The follower stands second, so a check that compared only the first entry would let the file
    // open and fail the test.
    const FileIdentity refusesFollower[] = {basic, follower};
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg", refusesFollower).IsOpen());
    const FileIdentity refusesBasic[] = {basic};
    // A list that does not hold this file must not stop it. The identity read from the open handle
    // then has to equal the one looked up by name before.
    const ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg", refusesBasic);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Identity(), follower);
    // A missing file gives an identity marked as not known.
    EXPECT_FALSE(folder.IdentityOf("Film#9.mpg").known);
}

TEST_F(ExclusiveFileTest, ClosedFolderOpensNothing) {
    rec.Write("Film#1.mpg", "x");
    // A default-constructed Folder has opened nothing. It must yield a closed file even though rec
    // holds the name.
    const Folder none;
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(none, "Film#1.mpg").IsOpen());
}

// What another program may be doing with the file: whatever it shares, the
// exclusive opens fail until it closes the file.
struct HolderCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    DWORD access;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    DWORD share;
};

class HeldByAnotherProcessTest : public ExclusiveFileTest,
                                 public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HeldByAnotherProcessTest, OpensOnlyAfterTheOtherCloses) {
    rec.Write("Film#1.mpg", "recorded");
    FileHolder holder(rec.PathOf("Film#1.mpg"), GetParam().access, GetParam().share);
    ASSERT_TRUE(holder.Opened());

    // Both kinds of open are tried while the holder has the file. The last open, after Release,
    // shows that the holder alone was the reason.
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    {
        const ScopedWorkingDirectory inRec(rec.Path());
        EXPECT_FALSE(ExclusiveFile::OpenForReading("Film#1.mpg").IsOpen());
    }
    holder.Release();
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
}

// Where the holder shares everything, the clash comes from the exclusive open, which tolerates no
// existing access, not even DELETE alone. In the row with share 0 the holder refuses as well.
INSTANTIATE_TEST_SUITE_P(Holders, HeldByAnotherProcessTest,
                         ::testing::Values(HolderCase{"ReadSharingAll", GENERIC_READ, kShareAll},
                                           HolderCase{"WriteSharingAll", GENERIC_WRITE, kShareAll},
                                           HolderCase{"ReadWriteSharingNone",
                                                      GENERIC_READ | GENERIC_WRITE, 0},
                                           HolderCase{"DeleteOnly", DELETE, kShareAll}),
                         test::CaseLabel<HolderCase>);

// While held, the file keeps every other opener out: a recorder that wants
// to reopen it, a reader, and someone deleting or renaming it.
struct OtherOpenerCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    DWORD access;
};

class KeepsOthersOutTest : public ExclusiveFileTest,
                           public ::testing::WithParamInterface<OtherOpenerCase> {};

TEST_P(KeepsOthersOutTest, WhileHeldForWritingAndForReading) {
    rec.Write("Film#1.mpg", "recorded");
    {
        const ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
        ASSERT_TRUE(file.IsOpen());
        // The temporary FileHolder lasts for this statement only, so an open that did succeed
        // would not disturb the steps after it.
        EXPECT_FALSE(FileHolder(rec.PathOf("Film#1.mpg"), GetParam().access, kShareAll).Opened());
    }
    {
        // An open for reading is just as exclusive: even another reader is refused while it lasts.
        const ScopedWorkingDirectory inRec(rec.Path());
        const ExclusiveFile file = ExclusiveFile::OpenForReading("Film#1.mpg");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_FALSE(FileHolder(rec.PathOf("Film#1.mpg"), GetParam().access, kShareAll).Opened());
    }
    // The same access succeeds once both files are closed, so the refusals came from the held
    // handles.
    EXPECT_TRUE(FileHolder(rec.PathOf("Film#1.mpg"), GetParam().access, kShareAll).Opened());
}

INSTANTIATE_TEST_SUITE_P(Openers, KeepsOthersOutTest,
                         ::testing::Values(OtherOpenerCase{"Reader", GENERIC_READ},
                                           OtherOpenerCase{"Writer", GENERIC_WRITE},
                                           OtherOpenerCase{"Deleter", DELETE}),
                         test::CaseLabel<OtherOpenerCase>);

// Sharing is checked for each handle, not each process, so a handle the program itself left open
// blocks the exclusive open just as a stranger's would.
TEST_F(ExclusiveFileTest, AnotherHandleOfThisProcessAlsoKeepsItClosed) {
    rec.Write("Film#1.mpg", "recorded");
    HANDLE own = CreateFileA(rec.PathOf("Film#1.mpg").c_str(), GENERIC_READ, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
    CloseHandle(own);
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
}

// Share mode 0 cannot be given up on an open handle: others still fail,
// at once, so nobody waits on the file.
TEST_F(ExclusiveFileTest, UnlockKeepsOthersFailingAtOnce) {
    rec.Write("Film#1.mpg", "recorded");
    ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(file.IsOpen());
    file.Unlock();
    EXPECT_FALSE(FileHolder(rec.PathOf("Film#1.mpg"), GENERIC_READ, kShareAll).Opened());
    // Unlock leaves the handle open, and its owner can still write through it.
    EXPECT_TRUE(file.Write(BytesOf("x")).ok);
}

TEST_F(ExclusiveFileTest, ReadsARegularFileOnlyAndNeverCreates) {
    const ScopedWorkingDirectory inRec(rec.Path());
    rec.Write("header.mpeg", "0123456789");
    rec.MakeFolder("folder.mpeg");

    EXPECT_FALSE(ExclusiveFile::OpenForReading("missing.mpeg").IsOpen());
    EXPECT_FALSE(rec.Exists("missing.mpeg"));
    EXPECT_FALSE(ExclusiveFile::OpenForReading("folder.mpeg").IsOpen());
    // CONIN$ names the console's input, which CreateFile can open although it is no regular file.
    EXPECT_FALSE(ExclusiveFile::OpenForReading("CONIN$").IsOpen());

    ExclusiveFile file = ExclusiveFile::OpenForReading("header.mpeg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 10U);
    // Larger than the file on purpose: asking for 16 bytes where 10 exist must succeed with a
    // count of 10, so a short count at the end is no error.
    std::array<std::byte, 16> bytes{};
    const IoResult result = file.Read(bytes);
    EXPECT_TRUE(result.ok);
    // Fatal, because the comparison below relies on 10 bytes having been read.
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
    // Assigning an empty file must close the handle that second held. The open that follows proves
    // it: a handle left behind would still share nothing and make it fail.
    second = ExclusiveFile();
    EXPECT_TRUE(ExclusiveFile::OpenForWriting(folder, "Film#1.mpg").IsOpen());
}

}  // namespace
}  // namespace kestavo::platform
