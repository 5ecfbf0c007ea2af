/*
 * Checks how the window's corner survives in a settings file under the config home. A typical test
 * lays something at the file's place, then makes a run: a window is restored from the file,
 * dragged to another corner and saved. It then compares the recorded moves, the file's bytes, its
 * mode or owner, and the names in its folder. Runs that may block, that lower a resource limit or
 * that give up root's rights go through RunInChild, so the test process keeps its own state. The
 * umask and the environment belong to the whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SettingsKey.h"
#include "platform/linux/settingsfile/SettingsFile.h"
#include "platform/linux/settingsfile/SettingsFileLocation.h"
#include "settings/WindowPositionStore.h"
#include "tests/settings/RecordingPlacement.h"
#include "tests/settings/SettingsHome.h"
#include "tests/support/ChildProcess.h"

namespace kestavo::test {
namespace {

namespace fs = std::filesystem;
using Moves = std::vector<ScreenPoint>;
using fs::perms;

// The start corner, the end corner and the stored one (-900, 80) all differ, so a move or a file
// shows by its numbers alone which of them it came from.
constexpr ScreenPoint kTemplateCorner{120, 60};
constexpr ScreenPoint kEndCorner{7, 8};
// The negative x also checks that a dword is written and read as a signed decimal number.
const std::string kStored = "xpos=dword:-900\nypos=dword:80\n";

// The names are sorted because a directory is listed in no fixed order. "." and ".." are not among
// them, and a link counts under its own name even when its target is missing. A missing folder
// throws, which fails the test.
std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    const fs::directory_iterator entries(folder);
    std::transform(
        fs::begin(entries), fs::end(entries), std::back_inserter(names),
        [](const fs::directory_entry& entry) { return entry.path().filename().string(); });
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsFileTest : public SettingsHomeTest {};

// Where the file goes, for each way the environment can name the config home.
struct LocationCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    // nullopt leaves the variable unset, which is a different case from setting it to the empty
    // string.
    std::optional<std::string> configHome;  // relative to the root; "" stays ""
    const char* expectedFile;               // relative to the root
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one the fixture already has.
class SettingsLocationTest : public SettingsFileTest,
                             public ::testing::WithParamInterface<LocationCase> {};

TEST_P(SettingsLocationTest, FileAndMissingFoldersAreCreatedUnderTheConfigHome) {
    const LocationCase& location = GetParam();
    std::optional<std::string> configHome = location.configHome;
    // Only absolute values are moved under the root: "/xdg/" becomes the root followed by "/xdg/",
    // with its slash kept. "" and "relative" reach the environment as they stand, since their form
    // is what is tested.
    if (configHome && configHome->starts_with('/')) {
        *configHome = Root() + *configHome;
    }
    const ScopedEnvironment environment("XDG_CONFIG_HOME", configHome);
    // With the root as working directory, a relative config home that was wrongly obeyed would
    // create <root>/relative, which the last check looks for.
    const ScopedWorkingDirectory workingDirectory(Root());

    // No file exists yet, so nothing moves the window, but the run still saves the corner it ends
    // at.
    EXPECT_EQ(RunOnce(kTemplateCorner), Moves{});

    const std::string expected = Root() + "/" + location.expectedFile;
    EXPECT_EQ(ReadFile(expected), "xpos=dword:120\nypos=dword:60\n");
    // The mask drops the set-id and sticky bits, which a folder can inherit from its parent, and
    // leaves the nine bits that must be 0700.
    EXPECT_EQ(fs::status(fs::path(expected).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    // A second run finds the file at the same place. One move is recorded even though the window
    // already stands at that corner.
    EXPECT_EQ(RunOnce(kTemplateCorner), Moves{kTemplateCorner});
    EXPECT_FALSE(PathExists(Root() + "/relative"));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsLocationTest,
    ::testing::Values(
        LocationCase{"XdgConfigHome", "/xdg/deeper", "xdg/deeper/Kestavo/Settings.conf"},
        LocationCase{"TrailingSlash", "/xdg/", "xdg/Kestavo/Settings.conf"},
        LocationCase{"Unset", std::nullopt, "home/.config/Kestavo/Settings.conf"},
        LocationCase{"Empty", "", "home/.config/Kestavo/Settings.conf"},
        LocationCase{"RelativeIsIgnored", "relative", "home/.config/Kestavo/Settings.conf"}),
    ByCaseName());

// This test asks only for the location and runs no save, because the path leads into the real home
// folder of whoever runs the tests.
TEST_F(SettingsFileTest, WithoutHomeOrConfigHomeTheUsersHomeFolderIsUsed) {
    const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnvironment noHome("HOME", std::nullopt);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);

    const auto location = platform::SettingsFileLocationFor(kSettingsKeyPath);

    ASSERT_TRUE(location);
    EXPECT_EQ(location->Path(), std::string(user->pw_dir) + "/.config/Kestavo/Settings.conf");
}

// The paths try "..", "." and empty parts (at the front, at the end, or as the whole path), and a
// "/" that would add a folder level within one part.
TEST_F(SettingsFileTest, KeyPathsThatWouldLeaveTheConfigHomeDoNotOpen) {
    for (const char* path : {R"(Software\..\..\etc)", R"(Software\Kestavo\)", "", R"(\Kestavo)",
                             R"(Software\Kestavo/..\x)", R"(Software\.\Settings)"}) {
        platform::SettingsKey key;
        key.CreateOrOpen(path);
        EXPECT_FALSE(key.IsOpen()) << path;
        // A write to a key that did not open must be a silent no-op. The check after the loop
        // would see a config home that such a write had created.
        key.SetDword("xpos", 1);
    }
    EXPECT_FALSE(PathExists(ConfigHome()));
}

TEST_F(SettingsFileTest, ValueNamesThatCannotStandOnALineAreNotWritten) {
    WriteSettings(kStored);
    platform::SettingsKey key;
    key.CreateOrOpen(kSettingsKeyPath);
    // A value is one line, name=dword:number. An "=" in the name makes its end ambiguous, a line
    // break splits the entry in two, and a leading "#" looks like the note lines other tests put
    // in the file.
    for (const char* name : {"", "a=b", "x\npos", "#xpos", " xpos", "xpos\r"}) {
        key.SetDword(name, 5);
    }
    EXPECT_EQ(ReadSettings(), kStored);
}

// Something at the settings file's place that is no settings file of ours:
// it holds nothing, never blocks the start, and is left as it is.
struct ForeignCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    // Makes the thing at `path`. The folder around it exists by then.
    std::function<void(const std::string& path)> make;
};

// What is at a path, what a link there says and what it leads to.
struct Fingerprint {
    fs::file_type type;
    // Set only when the path itself is a link.
    std::optional<fs::path> linkText;
    fs::file_type followedType;
    std::optional<std::string> content;
    bool operator==(const Fingerprint&) const = default;
};

// symlink_status looks at the path itself, status at what it leads to. Both get an error code
// instead of throwing, because a dangling link and a link loop are expected here: for the first,
// the followed type is simply not_found.
Fingerprint FingerprintOf(const std::string& path) {
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    std::optional<fs::path> linkText;
    if (type == fs::file_type::symlink) {
        linkText = fs::read_symlink(path);
    }
    return {type, linkText, fs::status(path, error).type(), ReadFile(path)};
}

class ForeignFileTest : public SettingsFileTest,
                        public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFileTest, HoldsNothingAndIsLeftAlone) {
    fs::create_directories(SettingsFolder());
    GetParam().make(SettingsFile());
    const Fingerprint before = FingerprintOf(SettingsFile());

    // Opening a FIFO can block for ever, so the run gets a child process and ten seconds. The end
    // corner differs from the start, so the save has something it would want to write.
    const int moves =
        RunInChild([] { return static_cast<int>(RunOnce(kTemplateCorner, kEndCorner).size()); },
                   std::chrono::seconds(10));

    EXPECT_EQ(moves, 0) << "-1: blocked or crashed";
    // This also covers the link's target: for DanglingLink the followed type is not_found before
    // the run, and a file created at the target would make it regular.
    EXPECT_EQ(FingerprintOf(SettingsFile()), before);
    // One name in the folder means that neither a temporary file nor a renamed copy of the foreign
    // thing was left behind.
    EXPECT_EQ(EntriesOf(SettingsFolder()), std::vector<std::string>{"Settings.conf"});
}

INSTANTIATE_TEST_SUITE_P(
    Things, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"Folder", [](const std::string& path) { fs::create_directory(path); }},
        ForeignCase{"Fifo",
                    [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        // Another user's FIFO, a device, a folder: never written through.
        ForeignCase{"LinkToAFifo",
                    [](const std::string& path) {
                        // Two parents up from the file is the config home. A FIFO inside the
                        // settings folder would be a second name there and fail the check of its
                        // entries.
                        const std::string fifo =
                            fs::path(path).parent_path().parent_path() / "fifo";
                        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
                        fs::create_symlink(fifo, path);
                    }},
        ForeignCase{"LinkToADevice",
                    [](const std::string& path) { fs::create_symlink("/dev/null", path); }},
        ForeignCase{"LinkToAFolder",
                    [](const std::string& path) { fs::create_symlink("..", path); }},
        // Its target may be on a drive not mounted now, or be meant to be
        // made by the dotfile manager: nothing is created there.
        ForeignCase{"DanglingLink",
                    [](const std::string& path) { fs::create_symlink("../kept.conf", path); }},
        ForeignCase{"LinkLoop",
                    [](const std::string& path) { fs::create_symlink("Settings.conf", path); }},
        ForeignCase{"TooLarge",
                    [](const std::string& path) {
                        // The text starts with two valid values, so a run that ignored the size
                        // limit would restore them and report one move instead of none. The loop
                        // stops at the first size above the limit.
                        std::string text = kStored;
                        while (text.size() <= platform::kLargestSettingsFile) {
                            text += "# a line of some other program's file\n";
                        }
                        WriteFile(path, text);
                    }}),
    ByCaseName());

// A settings file kept elsewhere, as dotfile managers keep it, with a link
// (or a chain of links) at its place. `links` are made in order, each as
// {path, text}; "@" in either stands for the folder of the kept file
// (<root>/dotfiles unless on another file system), "~" for the test's root.
struct LinkCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    // A text without "@" or "~" stays relative, and the system resolves it from the folder that
    // holds the link.
    std::vector<std::pair<std::string, std::string>> links;
    bool keptOnAnotherFileSystem = false;
};

// Only the first character is replaced. With the kept file in <root>/dotfiles,
// "@/../Settings.conf" becomes <root>/dotfiles/../Settings.conf, which is <root>/Settings.conf,
// while "dotfiles/kestavo.conf" comes back unchanged.
std::string Expanded(std::string text, const std::string& kept, const std::string& root) {
    if (text.starts_with('@')) {
        text.replace(0, 1, kept);
    } else if (text.starts_with('~')) {
        text.replace(0, 1, root);
    }
    return text;
}

class LinkedFileTest : public SettingsFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedFileTest, TheKeptFileIsReplacedInItsFolderAndTheLinksStay) {
    const LinkCase& linked = GetParam();
    // /dev/shm is tmpfs, the temporary root usually not: a temporary file
    // made beside the link instead of beside the kept file could not be
    // renamed over it.
    std::optional<TempFolder> otherFileSystem;
    std::string kept = Root() + "/dotfiles";
    if (linked.keptOnAnotherFileSystem) {
        struct stat rootStatus {};
        struct stat shmStatus {};
        // Equal device numbers mean one file system, where a rename between the two folders would
        // work and the case would prove nothing.
        if (stat(Root().c_str(), &rootStatus) != 0 || stat("/dev/shm", &shmStatus) != 0 ||
            rootStatus.st_dev == shmStatus.st_dev) {
            GTEST_SKIP() << "no /dev/shm on another file system than " << Root();
        }
        // TMPDIR points to /dev/shm only while this block runs. The folder made in it lives until
        // the end of the test, as its holder is declared outside the block.
        const ScopedEnvironment shm("TMPDIR", std::string("/dev/shm"));
        kept = otherFileSystem.emplace().PathOf("dotfiles");
    }
    fs::create_directories(kept);
    WriteFile(kept + "/kestavo.conf", kStored);
    // Mode 0640 is neither the 0600 that mkstemp gives nor the 0644 of a new file under umask 022,
    // so a replacement that did not copy the mode would show.
    fs::permissions(kept + "/kestavo.conf",
                    perms::owner_read | perms::owner_write | perms::group_read);
    fs::create_directories(SettingsFolder());
    for (const auto& [path, text] : linked.links) {
        const std::string at = Expanded(path, kept, Root());
        fs::create_directories(fs::path(at).parent_path());
        fs::create_symlink(Expanded(text, kept, Root()), at);
    }

    // The move to the stored corner shows that the links were followed for reading. The end corner
    // is then saved through them.
    EXPECT_EQ(RunOnce(kTemplateCorner, kEndCorner), (Moves{{-900, 80}}));

    EXPECT_EQ(ReadFile(kept + "/kestavo.conf"), "xpos=dword:7\nypos=dword:8\n");
    EXPECT_EQ(fs::status(kept + "/kestavo.conf").permissions(),
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(EntriesOf(kept), std::vector<std::string>{"kestavo.conf"}) << "no temporary file";
    EXPECT_EQ(EntriesOf(SettingsFolder()), std::vector<std::string>{"Settings.conf"});
    // A rename over a link would turn it into a regular file, so each link must still be a link,
    // carry the same text and lead to a regular file.
    for (const auto& [path, text] : linked.links) {
        const Fingerprint link = FingerprintOf(Expanded(path, kept, Root()));
        EXPECT_EQ(link.type, fs::file_type::symlink) << path;
        EXPECT_EQ(link.linkText, fs::path(Expanded(text, kept, Root()))) << path;
        EXPECT_EQ(link.followedType, fs::file_type::regular) << path;
    }
    // The second run must find the replaced file through the same links.
    EXPECT_EQ(RunOnce(kTemplateCorner), Moves{kEndCorner});
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedFileTest,
    ::testing::Values(LinkCase{"Absolute", {{"~/config/Kestavo/Settings.conf", "@/kestavo.conf"}}},
                      LinkCase{"Relative",
                               {{"@/../Settings.conf", "dotfiles/kestavo.conf"},
                                {"~/config/Kestavo/Settings.conf", "@/../Settings.conf"}}},
                      // The second link's text counts from its own folder.
                      LinkCase{"Chain",
                               {{"@/../links/chain.conf", "../dotfiles/kestavo.conf"},
                                {"~/config/Kestavo/Settings.conf", "@/../links/chain.conf"}}},
                      LinkCase{"KeptOnAnotherFileSystem",
                               {{"~/config/Kestavo/Settings.conf", "@/kestavo.conf"}},
                               true}),
    ByCaseName());

// Every file a save writes can be read again: a save whose file would grow
// past the size limit is not written at all, so the old file, both values
// of it, stays.
struct SizeLimitCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    std::size_t sizeBefore;  // below the limit
    ScreenPoint saved;
    bool written;
};

// Taken from the code under test, so the edge cases move along when the limit changes.
constexpr std::size_t kLimit = platform::kLargestSettingsFile;
// "xpos=dword:1" and "ypos=dword:2" become "xpos=dword:-900" and "ypos=dword:80".
constexpr std::size_t kGrowth = 4;

// The two value lines come first, then 80-byte note lines, then one last line that fills the rest.
// The loop stops with at most 160 bytes to go, and "#", the dots and the line break make the size
// exact. `size` must be at least two bytes more than the value lines take, or the count of dots
// wraps around.
std::string FileOfSize(std::size_t size, ScreenPoint corner) {
    std::string text = "xpos=dword:" + std::to_string(corner.x) +
                       "\nypos=dword:" + std::to_string(corner.y) + "\n";
    const std::string line = "# " + std::string(77, '.') + "\n";
    while (text.size() + 2 * line.size() < size) {
        text += line;
    }
    text += '#';
    text.append(size - text.size() - 1, '.');
    text += '\n';
    return text;
}

class SizeLimitTest : public SettingsFileTest,
                      public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(SizeLimitTest, ASaveIsWrittenWholeWithinTheLimitOrNotAtAll) {
    const SizeLimitCase& edge = GetParam();
    const std::string before = FileOfSize(edge.sizeBefore, {1, 2});
    // The cases differ by single bytes, so a wrong size here would make them test something else.
    ASSERT_EQ(before.size(), edge.sizeBefore);
    WriteSettings(before);

    EXPECT_EQ(RunOnce(kTemplateCorner, edge.saved), (Moves{{1, 2}}));

    // Compared whole, not printed: a megabyte would bury the message.
    const std::string after = *ReadSettings();
    // What the save should write: the new numbers on the same two lines, with the rest of the file
    // kept byte for byte.
    const std::string values = "xpos=dword:" + std::to_string(edge.saved.x) +
                               "\nypos=dword:" + std::to_string(edge.saved.y) + "\n";
    // The first "\n# " is the line break after the ypos line. One past it starts the first note,
    // so both old value lines are cut off and all notes stay.
    const std::string saved = values + before.substr(before.find("\n# ") + 1);
    EXPECT_TRUE(after == (edge.written ? saved : before))
        << "holds " << after.size() << " bytes from " << before.size() << ": "
        << after.substr(0, 40);
    // Another run must be able to read the file, whether it holds the new corner or still the old
    // one.
    EXPECT_EQ(RunOnce(kTemplateCorner), (Moves{edge.written ? edge.saved : ScreenPoint{1, 2}}));
    EXPECT_EQ(EntriesOf(SettingsFolder()), std::vector<std::string>{"Settings.conf"});
}

// Saving (-900, 80) over (1, 2) adds three digits or signs to x and one to y, so four bytes below
// the limit just fits and three bytes below does not. Saving (3, 4) changes no length and is
// written even at the limit itself.
INSTANTIATE_TEST_SUITE_P(
    Edges, SizeLimitTest,
    ::testing::Values(SizeLimitCase{"GrowingToTheLimit", kLimit - kGrowth, {-900, 80}, true},
                      SizeLimitCase{
                          "GrowingOneBytePastIt", kLimit - kGrowth + 1, {-900, 80}, false},
                      SizeLimitCase{"AtTheLimitNotGrowing", kLimit, {3, 4}, true},
                      SizeLimitCase{"AtTheLimitGrowing", kLimit, {-900, 80}, false}),
    ByCaseName());

// An open key answers from what it read at opening, so both values of a start belong together:
// -900 and 80, though the file says 1 and 2 by then. Closing sets only the values written through
// the key in the file as it is at that moment, so the other instance's x of 1 stays beside the new
// y of 5.
TEST_F(SettingsFileTest, AnOpenKeyReadsTheFileAsItOpenedWithItsOwnWrites) {
    WriteSettings(kStored);
    platform::SettingsKey key;
    key.CreateOrOpen(kSettingsKeyPath);
    // Another instance saves between the two reads of a start.
    EXPECT_EQ(key.QueryDword("xpos"), -900);
    WriteSettings("xpos=dword:1\nypos=dword:2\n");
    EXPECT_EQ(key.QueryDword("ypos"), 80);

    key.SetDword("ypos", 5);
    EXPECT_EQ(key.QueryDword("ypos"), 5);
    EXPECT_EQ(ReadSettings(), "xpos=dword:1\nypos=dword:2\n") << "written only as the key closes";
    key.Close();
    EXPECT_EQ(ReadSettings(), "xpos=dword:1\nypos=dword:5\n");
}

// Here "Kestavo" is a regular file, so the settings file can be neither opened nor created below
// it. The run must neither move the window nor replace that file with a folder.
TEST_F(SettingsFileTest, AFileInThePlaceOfTheFolderIsLeftAlone) {
    fs::create_directories(ConfigHome());
    WriteFile(SettingsFolder(), kStored);

    EXPECT_EQ(RunOnce(kTemplateCorner, kEndCorner), Moves{});

    EXPECT_EQ(ReadFile(SettingsFolder()), kStored);
    EXPECT_EQ(EntriesOf(ConfigHome()), std::vector<std::string>{"Kestavo"});
}

TEST_F(SettingsFileTest, AFileDeletedDuringTheRunIsWrittenAnewAtTheEnd) {
    // The expected mode depends on the umask: 0666 without 022 is 0644. It is set here so that the
    // result does not hang on the caller's umask, and put back right after the save.
    const mode_t previous = umask(022);
    RecordingPlacement window(kTemplateCorner);
    WindowPositionStore store;
    // Restore and save go through the same store, as in a real run, with the file removed between
    // them.
    store.RestoreWindowPosition(window);
    fs::remove(SettingsFile());
    window.Drag(kEndCorner);
    store.SaveWindowPosition(window);
    umask(previous);

    EXPECT_EQ(ReadSettings(), "xpos=dword:7\nypos=dword:8\n");
    EXPECT_EQ(fs::status(SettingsFile()).permissions(),
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

// Disk full, as a file size limit: the write of the temporary file fails.
TEST_F(SettingsFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    // The old file must be larger than the 1024 bytes allowed below. The save keeps the notes, so
    // the new text is just as large and its write fails partway.
    std::string stored = kStored;
    while (stored.size() < 4096) {
        stored += "# a note that makes the file larger than the limit\n";
    }
    WriteSettings(stored);

    // The limit and the ignored signal hold for a whole process, and an unprivileged process
    // cannot raise its hard limit again, so they are set in a child.
    const int result = RunInChild([] {
        // Ignored, SIGXFSZ lets the write fail with EFBIG instead of ending the process.
        const rlimit limit{1024, 1024};
        // 2 stands for a failed setup. It cannot be taken for the expected result, which is one
        // move.
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        return static_cast<int>(RunOnce(kTemplateCorner, kEndCorner).size());
    });

    // One move means that the stored corner was still restored and that the failed save did not
    // end the process.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadSettings(), stored);
    EXPECT_EQ(EntriesOf(SettingsFolder()), std::vector<std::string>{"Settings.conf"});
}

struct PermissionCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    // nullopt means no file before the run. The umask then decides the mode of the new one.
    std::optional<fs::perms> existing;
    mode_t umask;
    fs::perms expected;
};

class PermissionTest : public SettingsFileTest,
                       public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTest, ANewFileFollowsTheUmaskAndARewrittenOneKeepsItsPermissions) {
    const PermissionCase& permissions = GetParam();
    if (permissions.existing) {
        WriteSettings(kStored);
        fs::permissions(SettingsFile(), *permissions.existing);
    }
    // Set after the old file is in place, so only the run itself works under this umask.
    const mode_t previous = umask(permissions.umask);

    RunOnce(kTemplateCorner, kEndCorner);
    umask(previous);

    EXPECT_EQ(fs::status(SettingsFile()).permissions(), permissions.expected);
    EXPECT_EQ(ReadSettings(), "xpos=dword:7\nypos=dword:8\n");
}

// A new file gets 0666 without the umask's bits: 0644 for 022 and 0600 for 077. The existing modes
// 0640 and 0600 both differ from the 0644 that 022 would give a new file, so a rewrite that lost
// the old mode would show.
INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionTest,
    ::testing::Values(PermissionCase{"NewUnderUmask022", std::nullopt, 022,
                                     perms::owner_read | perms::owner_write | perms::group_read |
                                         perms::others_read},
                      PermissionCase{"NewUnderUmask077", std::nullopt, 077,
                                     perms::owner_read | perms::owner_write},
                      PermissionCase{"Existing0640",
                                     perms::owner_read | perms::owner_write | perms::group_read,
                                     022,
                                     perms::owner_read | perms::owner_write | perms::group_read},
                      PermissionCase{"Existing0600", perms::owner_read | perms::owner_write, 022,
                                     perms::owner_read | perms::owner_write}),
    ByCaseName());

// A user without the rights that root's tests have: the run goes on, and
// what the user may not change stays as it was.
struct UnprivilegedCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    // Runs as root, before the child gives up its rights.
    std::function<void(const std::string& folder, const std::string& file)> prepare;
    bool restored;  // to the corner of kStored
    // The file's text after the run, or nullopt when there must be no file.
    std::optional<std::string> after;
};

// Exit codes of the child. The last two are never expected, so a failed drop to nobody fails the
// test instead of passing as a run without moves.
enum ChildResult { kNoMove = 0, kMovedToStored = 1, kMovedElsewhere = 2, kNotDropped = 3 };

const perms kReadableByAll =
    perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;

// When not given to nobody, the folder stays root's, so nobody cannot create files in it. The
// function returns void because ASSERT_EQ needs that, and a failed assertion leaves only this
// function, not the test.
void MakeFolder(const std::string& folder, bool ownedByNobody) {
    fs::create_directories(folder);
    if (ownedByNobody) {
        ASSERT_EQ(chown(folder.c_str(), NobodyUid(), NobodyGid()), 0);
        fs::permissions(folder, perms::owner_all);
    }
}

void MakeStoredFile(const std::string& file, perms permissions) {
    WriteFile(file, kStored);
    fs::permissions(file, permissions);
}

class UnprivilegedTest : public SettingsFileTest,
                         public ::testing::WithParamInterface<UnprivilegedCase> {};

TEST_P(UnprivilegedTest, FailuresAreSilentAndChangeNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to nobody";
    }
    const UnprivilegedCase& user = GetParam();
    // Nobody must be able to pass through the root to reach the settings, but not to write in it.
    // Mode 0755 with root as owner gives both.
    fs::permissions(Root(), perms::owner_all | perms::group_read | perms::group_exec |
                                perms::others_read | perms::others_exec);
    user.prepare(SettingsFolder(), SettingsFile());
    // Noted before the run, because afterwards a folder the run had created would look like one
    // that was prepared.
    const bool folderExisted = PathExists(SettingsFolder());

    // Only the child drops its rights. The parent stays root and can still read a 0600 file and
    // clean up afterwards.
    const int result = RunInChild([] {
        if (!DropToNobody()) {
            return static_cast<int>(kNotDropped);
        }
        RecordingPlacement window(kTemplateCorner);
        WindowPositionStore store;
        store.RestoreWindowPosition(window);
        // Copied before the save, so that the result speaks of the restore alone.
        const Moves moves = window.moves;
        window.Drag(kEndCorner);
        store.SaveWindowPosition(window);
        if (moves.empty()) {
            return static_cast<int>(kNoMove);
        }
        return static_cast<int>(moves == Moves{{-900, 80}} ? kMovedToStored : kMovedElsewhere);
    });

    EXPECT_EQ(result, user.restored ? kMovedToStored : kNoMove);
    EXPECT_EQ(ReadSettings(), user.after);
    if (folderExisted) {
        const std::vector<std::string> expected =
            user.after ? std::vector<std::string>{"Settings.conf"} : std::vector<std::string>{};
        EXPECT_EQ(EntriesOf(SettingsFolder()), expected) << "no temporary file left";
    } else {
        // Without a prepared folder, not even the first missing level may have been created.
        EXPECT_FALSE(PathExists(ConfigHome()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rights, UnprivilegedTest,
    ::testing::Values(UnprivilegedCase{"ConfigHomeCannotBeCreated",
                                       [](const std::string&, const std::string&) {}, false,
                                       std::nullopt},
                      UnprivilegedCase{"FolderNotWritableAndNoFile",
                                       [](const std::string& folder, const std::string&) {
                                           MakeFolder(folder, false);
                                       },
                                       false, std::nullopt},
                      UnprivilegedCase{"ReadableFileInAFolderNotWritable",
                                       [](const std::string& folder, const std::string& file) {
                                           // Nobody can read the file, so the window moves, but
                                           // cannot make a temporary file beside it, so the old
                                           // text stays.
                                           MakeFolder(folder, false);
                                           MakeStoredFile(file, kReadableByAll);
                                       },
                                       true, kStored},
                      UnprivilegedCase{"UnreadableFileInAWritableFolder",
                                       [](const std::string& folder, const std::string& file) {
                                           // Renaming needs rights on the folder, not on the file,
                                           // so nobody could replace this unreadable file with a
                                           // new one. The store must not do so, since it cannot
                                           // know what would be lost.
                                           MakeFolder(folder, true);
                                           MakeStoredFile(file,
                                                          perms::owner_read | perms::owner_write);
                                       },
                                       false, kStored}),
    ByCaseName());

// The save never loses what the file it replaces carries, and never leaves
// root's files in a user's config home. Run as root, as CI does, so that
// another user's ownership can be set up.
struct SavedFilePaths {
    // The fixture's paths, handed to the cases because their functions are defined outside the
    // fixture.
    std::string root;
    std::string configHome;
    std::string folder;
    std::string file;
};

struct KeptCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    std::function<bool(const SavedFilePaths&)> prepare;  // false: not possible here
    bool saved;  // the new position is in the file afterwards
    // Gets the paths and what the run wrote to standard error.
    std::function<void(const SavedFilePaths&, const std::string& said)> check;
};

class KeptOnSaveTest : public SettingsFileTest, public ::testing::WithParamInterface<KeptCase> {};

// Reads the attribute of the path itself, not of a link's target. The value has no terminating
// zero, so its length comes from the call. A missing attribute, or one longer than 64 bytes, gives
// "(none)".
std::string AttributeOf(const std::string& path, const char* name) {
    std::array<char, 64> value{};
    const ssize_t length = lgetxattr(path.c_str(), name, value.data(), value.size());
    return length < 0 ? std::string("(none)")
                      : std::string(value.data(), static_cast<std::size_t>(length));
}

// lstat does not follow a link, which lets a case see that the link is still a link. "struct" is
// needed in the type because a function named stat hides it.
struct stat StatusOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
}

TEST_P(KeptOnSaveTest, OwnerModeAttributesAndLinksStay) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to set up other users' files";
    }
    const KeptCase& c = GetParam();
    const SavedFilePaths paths{Root(), ConfigHome(), SettingsFolder(), SettingsFile()};
    // A false return skips the case, for example where the file system keeps no user attributes.
    if (!c.prepare(paths)) {
        GTEST_SKIP() << "not possible on this filesystem";
    }
    // The capture surrounds the run alone, so only what the run says is counted below.
    testing::internal::CaptureStderr();
    RunOnce(kTemplateCorner, kEndCorner);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::optional<std::string> text = ReadFile(SettingsFile());
    ASSERT_TRUE(text.has_value());
    // The comparison must come out as `saved` says, so a case that expects a refusal also fails if
    // the new position was written.
    EXPECT_EQ(*text == "xpos=dword:7\nypos=dword:8\n", c.saved) << *text;
    // A failed save says so once; a save that worked says nothing.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.saved ? 0 : 1) << said;
    c.check(paths, said);
    EXPECT_EQ(EntriesOf(SettingsFolder()).size(), 1U) << "no temporary file left";
}

// The mode is set explicitly because that of a newly written file depends on the umask. A false
// return, when either call fails, makes the test skip the case.
bool StoredAs(const SavedFilePaths& paths, mode_t mode, uid_t owner, gid_t group) {
    fs::create_directories(paths.folder);
    WriteFile(paths.file, kStored);
    return chmod(paths.file.c_str(), mode) == 0 && chown(paths.file.c_str(), owner, group) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Saves, KeptOnSaveTest,
    ::testing::Values(
        KeptCase{
            "AnotherUsersFileKeepsOwnerGroupAndMode",
            [](const SavedFilePaths& p) { return StoredAs(p, 0640, NobodyUid(), NobodyGid()); },
            true,
            [](const SavedFilePaths& p, const std::string&) {
                const struct stat status = StatusOf(p.file);
                // The run is root's, so a replacement file would belong to root unless the save
                // gave it the old owner and group.
                EXPECT_EQ(status.st_uid, NobodyUid());
                EXPECT_EQ(status.st_gid, NobodyGid());
                // 07777 keeps the permission and set-id bits and drops the file type, which
                // st_mode also holds.
                EXPECT_EQ(status.st_mode & 07777, 0640U);
            }},
        KeptCase{"ExtendedAttributesStay",
                 [](const SavedFilePaths& p) {
                     // The size of 4 leaves out the terminating zero, so the value reads back as
                     // exactly "kept".
                     return StoredAs(p, 0600, 0, 0) &&
                            setxattr(p.file.c_str(), "user.kestavo", "kept", 4, 0) == 0;
                 },
                 true,
                 [](const SavedFilePaths& p, const std::string&) {
                     EXPECT_EQ(AttributeOf(p.file, "user.kestavo"), "kept");
                 }},
        // A rename would split the two names: the file is written in place.
        KeptCase{"AHardLinkStaysOneFile",
                 [](const SavedFilePaths& p) {
                     // The second name lies in the root, outside the settings folder, so that
                     // folder still holds one entry.
                     return StoredAs(p, 0600, 0, 0) &&
                            link(p.file.c_str(), (p.root + "/other-name.conf").c_str()) == 0;
                 },
                 true,
                 [](const SavedFilePaths& p, const std::string&) {
                     const std::string other = p.root + "/other-name.conf";
                     // After a rename, the settings path would have a new inode with one link and
                     // the other name would keep the old text. The same inode, a link count of 2
                     // and equal content rule that out.
                     EXPECT_EQ(StatusOf(other).st_ino, StatusOf(p.file).st_ino);
                     EXPECT_EQ(StatusOf(p.file).st_nlink, 2U);
                     EXPECT_EQ(ReadFile(other), ReadFile(p.file));
                 }},
        KeptCase{"AReadOnlyFileIsLeftAsItIs",
                 [](const SavedFilePaths& p) { return StoredAs(p, 0444, 0, 0); }, false,
                 [](const SavedFilePaths& p, const std::string& said) {
                     // Root may write to a file whatever its mode, so the kernel would not refuse
                     // this save. The store has to respect the missing write bits itself.
                     EXPECT_EQ(ReadFile(p.file), kStored);
                     EXPECT_EQ(StatusOf(p.file).st_mode & 07777, 0444U);
                     EXPECT_NE(said.find("read-only"), std::string::npos) << said;
                 }},
        // The link's target (another user's, with an attribute) is replaced
        // in its own folder and stays that user's; the link stays a link.
        KeptCase{"ALinkedFilesTargetKeepsOwnerAndAttributes",
                 [](const SavedFilePaths& p) {
                     const std::string target = p.root + "/dotfiles/Settings.conf";
                     fs::create_directories(p.root + "/dotfiles");
                     fs::create_directories(p.folder);
                     WriteFile(target, kStored);
                     // Owner, mode and attribute go on the target before the link is made. If any
                     // call fails, the rest is left out and the case is skipped.
                     return chown(target.c_str(), NobodyUid(), NobodyGid()) == 0 &&
                            chmod(target.c_str(), 0600) == 0 &&
                            setxattr(target.c_str(), "user.kestavo", "kept", 4, 0) == 0 &&
                            symlink(target.c_str(), p.file.c_str()) == 0;
                 },
                 true,
                 [](const SavedFilePaths& p, const std::string&) {
                     const std::string target = p.root + "/dotfiles/Settings.conf";
                     // A rename onto the link's own path would leave a regular file here and the
                     // target with its old text.
                     EXPECT_TRUE(S_ISLNK(StatusOf(p.file).st_mode));
                     EXPECT_EQ(StatusOf(target).st_uid, NobodyUid());
                     EXPECT_EQ(StatusOf(target).st_mode & 07777, 0600U);
                     EXPECT_EQ(AttributeOf(target, "user.kestavo"), "kept");
                 }},
        // Root run with a user's HOME: what it creates there is the user's,
        // whose own saves must go on working.
        KeptCase{"WhatIsCreatedInAnotherUsersHomeIsTheirs",
                 [](const SavedFilePaths& p) {
                     // Only the root changes hands, and nothing is made below it, so the run has
                     // to create the config home, the folder and the file, and take their owner
                     // from there.
                     return chown(p.root.c_str(), NobodyUid(), NobodyGid()) == 0;
                 },
                 true,
                 [](const SavedFilePaths& p, const std::string&) {
                     // Each level is checked, since a folder left to root would stop the user's
                     // own later saves even if the file were theirs.
                     for (const std::string& made : {p.configHome, p.folder, p.file}) {
                         EXPECT_EQ(StatusOf(made).st_uid, NobodyUid()) << made;
                         EXPECT_EQ(StatusOf(made).st_gid, NobodyGid()) << made;
                     }
                 }}),
    ByCaseName());

}  // namespace
}  // namespace kestavo::test
