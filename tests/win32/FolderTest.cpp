/*
 * Opens real directories through Folder and probes the result in two ways: by opening a file
 * relative to the Folder with ExclusiveFile, and by trying to rename or remove the directory with
 * plain Win32 calls. The first shows which directory the object is bound to, the second whether it
 * still holds it. Each test builds its own temporary folders.
 */
#include "platform/Folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/ExclusiveFile.h"
#include "tests/win32/support/TempFolder.h"

namespace kestavo::platform {
namespace {

using test::ScopedWorkingDirectory;
using test::TempFolder;

// The ExclusiveFile is a temporary that ends with the return, so callers can go on to delete or
// rename the file.
bool OpensIn(const Folder& folder, const char* name) {
    return ExclusiveFile::OpenForWriting(folder, name).IsOpen();
}

// The forms in which a folder's path reaches Open: the chooser's path up to
// the name keeps its trailing separator.
TEST(FolderTest, OpensTheFolderGivenInEveryForm) {
    const TempFolder rec;
    rec.Write("Film#1.mpg", "x");
    for (const std::string& path : {rec.Path(), rec.Path() + "\\", rec.Path() + "/"}) {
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
    // second has no Film#1.mpg, so the name is found only if folder stayed bound to first after
    // the working directory changed.
    EXPECT_TRUE(OpensIn(folder, "Film#1.mpg"));
}

TEST(FolderTest, RefusesWhatIsNoFolder) {
    const TempFolder rec;
    rec.Write("Film.mpg", "x");
    EXPECT_FALSE(Folder::Open(rec.PathOf("missing")).IsOpen());
    EXPECT_FALSE(Folder::Open(rec.PathOf("Film.mpg")).IsOpen());
    EXPECT_FALSE(Folder::Open(rec.PathOf("Film.mpg") + "\\").IsOpen());
    // 300 characters are more than the 260 of MAX_PATH.
    EXPECT_FALSE(Folder::Open(std::string(300, 'a')).IsOpen());
}

// The path only works while it names the same folder, so the folder is kept
// from being renamed or removed; the recorder goes on creating, writing and
// renaming files in it.
TEST(FolderTest, KeepsTheFolderInPlaceWhileTheRecorderWorksInIt) {
    const TempFolder base;
    base.MakeFolder("rec");
    const std::string rec = base.PathOf("rec");
    {
        const Folder folder = Folder::Open(rec);
        ASSERT_TRUE(folder.IsOpen());

        // Both calls return 0 on failure: the open Folder must block them.
        EXPECT_EQ(MoveFileA(rec.c_str(), base.PathOf("moved").c_str()), 0);
        EXPECT_EQ(RemoveDirectoryA(rec.c_str()), 0);

        const std::string file = rec + "\\Film#1.tmp";
        HANDLE created = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(created, INVALID_HANDLE_VALUE);
        // Opened with share mode 0, the file could not be renamed below while this handle is open.
        CloseHandle(created);
        EXPECT_NE(MoveFileA(file.c_str(), (rec + "\\Film#1.mpg").c_str()), 0);
        EXPECT_TRUE(OpensIn(folder, "Film#1.mpg"));
        EXPECT_NE(DeleteFileA((rec + "\\Film#1.mpg").c_str()), 0);
    }
    // The rename refused above now succeeds, because the Folder ended with the inner scope.
    EXPECT_NE(MoveFileA(rec.c_str(), base.PathOf("moved").c_str()), 0);
}

TEST(FolderTest, MoveHandsTheFolderOver) {
    const TempFolder base;
    base.MakeFolder("rec");
    const std::string rec = base.PathOf("rec");
    Folder first = Folder::Open(rec);
    Folder second = std::move(first);
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    ASSERT_TRUE(second.IsOpen());
    // Assigning an empty Folder must release what second held, or the removal below fails.
    second = Folder();
    EXPECT_NE(RemoveDirectoryA(rec.c_str()), 0);
}

}  // namespace
}  // namespace kestavo::platform
