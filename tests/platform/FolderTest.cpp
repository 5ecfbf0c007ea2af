#include "platform/Folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/ExclusiveFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// The contract of platform/Folder.h, run on both systems.

namespace kestavo::platform {
namespace {

using test::ScopedWorkingDirectory;
using test::TempFolder;

// What the header leaves to each system: Windows keeps the folder from
// being renamed or removed while it is held; Linux holds the folder itself,
// which goes where it is moved.
#ifdef _WIN32
constexpr bool kHeldFolderCanBeMoved = false;
#else
constexpr bool kHeldFolderCanBeMoved = true;
#endif

bool OpensIn(const Folder& folder, const char* name) {
    return ExclusiveFile::OpenForWriting(folder, name).IsOpen();
}

// The forms in which a folder's path reaches Open: the chooser's path up to
// the name keeps its trailing separator.
TEST(FolderTest, OpensTheFolderGivenInEveryForm) {
    const TempFolder rec;
    rec.Write("Film#1.mpg", "x");
    for (const std::string& path :
         {rec.Path(), rec.Path() + test::kPathSeparator, rec.Path() + "/"}) {
        const Folder folder = Folder::Open(path);
        ASSERT_TRUE(folder.IsOpen()) << path;
        EXPECT_TRUE(OpensIn(folder, "Film#1.mpg")) << path;
    }
}

TEST(FolderTest, EmptyPathIsTheWorkingDirectoryOfTheMoment) {
    const TempFolder first;
    const TempFolder second;
    first.Write("Film#1.mpg", "x");
    Folder folder;
    {
        const ScopedWorkingDirectory inFirst(first.Path());
        folder = Folder::Open("");
        ASSERT_TRUE(folder.IsOpen());
    }
    const ScopedWorkingDirectory inSecond(second.Path());
    EXPECT_TRUE(OpensIn(folder, "Film#1.mpg"));
    EXPECT_FALSE(second.Exists("Film#1.mpg"));
}

TEST(FolderTest, RefusesWhatIsNoFolder) {
    const TempFolder rec;
    rec.Write("Film.mpg", "x");
    EXPECT_FALSE(Folder::Open(rec.PathOf("missing")).IsOpen());
    EXPECT_FALSE(Folder::Open(rec.PathOf("Film.mpg")).IsOpen());
    EXPECT_FALSE(Folder::Open(rec.PathOf("Film.mpg") + test::kPathSeparator).IsOpen());
    EXPECT_FALSE(Folder::Open(std::string(300, 'a')).IsOpen());
}

#ifndef _WIN32
// Linux: a folder the user may not search is no folder to work in, even
// though a path-only descriptor of it could be had.
TEST(FolderTest, RefusesAFolderTheUserMayNotSearch) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to nobody";
    }
    const TempFolder rec;
    const std::string closed = rec.PathOf("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    const std::string open = rec.PathOf("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(rec.Path().c_str(), 0755), 0);
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropToNobody()) {
                      return 2;
                  }
                  return (Folder::Open(closed).IsOpen() ? 1 : 0) +
                         (Folder::Open(open).IsOpen() ? 0 : 4);
              }),
              0);
}
#endif

// The name leads to its file's identity without the file being opened (a
// file another program holds has one too), and to the same identity that
// the opened file reports.
TEST(FolderTest, IdentityOfANameIsTheOpenedFilesIdentity) {
    const TempFolder rec;
    rec.Write("Film#1.mpg", "x");
    rec.Write("Film#2.mpg", "x");
    const Folder folder = Folder::Open(rec.Path());
    const FileIdentity identity = folder.IdentityOf("Film#1.mpg");
    ASSERT_TRUE(identity.known);
    EXPECT_NE(identity, folder.IdentityOf("Film#2.mpg"));
    const ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, "Film#1.mpg");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Identity(), identity);

    EXPECT_FALSE(folder.IdentityOf("missing").known);
    EXPECT_FALSE(Folder().IdentityOf("Film#1.mpg").known);
#ifndef _WIN32
    ASSERT_EQ(symlink("Film#2.mpg", rec.PathOf("link").c_str()), 0);
    EXPECT_EQ(folder.IdentityOf("link"), folder.IdentityOf("Film#2.mpg"));
#endif
}

// Files are opened in the folder that was opened, whatever is done to its
// path meanwhile; the recorder goes on creating, writing and renaming files
// in it.
TEST(FolderTest, KeepsToTheSameFolderWhileTheRecorderWorksInIt) {
    const TempFolder base;
    base.MakeFolder("rec");
    const std::string rec = base.PathOf("rec");
    const std::string moved = base.PathOf("moved");
    {
        const Folder folder = Folder::Open(rec);
        ASSERT_TRUE(folder.IsOpen());
#ifdef _WIN32
        EXPECT_EQ(RemoveDirectoryA(rec.c_str()), 0);
#endif
        std::error_code error;
        std::filesystem::rename(rec, moved, error);
        EXPECT_EQ(!error, kHeldFolderCanBeMoved) << error.message();
        const std::string now = error ? rec : moved;

        const std::string file = now + test::kPathSeparator + "Film#1.tmp";
        { std::ofstream(file) << "recorded"; }
        std::filesystem::rename(file, now + test::kPathSeparator + "Film#1.mpg");
        EXPECT_TRUE(OpensIn(folder, "Film#1.mpg"));
        EXPECT_TRUE(std::filesystem::remove(now + test::kPathSeparator + "Film#1.mpg"));
        if (!error) {
            std::filesystem::rename(moved, rec);
        }
    }
    std::error_code error;
    std::filesystem::rename(rec, moved, error);
    EXPECT_FALSE(error) << error.message();
}

TEST(FolderTest, MoveHandsTheFolderOver) {
    const TempFolder base;
    base.MakeFolder("rec");
    const std::string rec = base.PathOf("rec");
    base.Write(std::string("rec") + test::kPathSeparator + "Film#1.mpg", "x");
    Folder first = Folder::Open(rec);
    Folder second = std::move(first);
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    ASSERT_TRUE(second.IsOpen());
    EXPECT_TRUE(OpensIn(second, "Film#1.mpg"));
    second = Folder();
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(std::filesystem::remove_all(rec), 2U);
}

}  // namespace
}  // namespace kestavo::platform
