/*
 * Starts the built program in a child process, waits for it to end and judges it by its exit
 * status, its stderr, the answers written by the preloaded helper and the state of the config
 * folder. ProgramRun keeps the working directory, environment and arguments, and its Run turns
 * them into the argv and envp of one execve call. The template has to be in the work folder before
 * Run, because the child changes into that folder before it becomes the program. Logs go to a
 * third folder, so that they can't be mistaken for a template or for settings.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo::test {
namespace {

// The real program, started as a user would start it, with its own working
// directory, config home and display settings.
class ProgramRun {
  public:
    // The strings are kept as members because Run hands execve pointers into their characters;
    // they have to outlive the start of the child.
    ProgramRun(std::string workingDirectory, std::vector<std::string> environment,
               std::vector<std::string> arguments = {})
        : workingDirectory_(std::move(workingDirectory)),
          environment_(std::move(environment)),
          arguments_(std::move(arguments)) {}

    // Exit status; -1 when killed or still running after the timeout.
    int Run(const std::string& stderrPath) {
        // The program's path serves both as argv[0] and as the file to execute. The cast is there
        // for execve's char* signature; execve doesn't write to the strings.
        std::vector<char*> argv{const_cast<char*>(KESTAVO_PROGRAM)};
        std::ranges::transform(arguments_, std::back_inserter(argv),
                               [](std::string& argument) { return argument.data(); });
        // A null pointer is the only end mark execve knows for argv, and likewise for envp below.
        argv.push_back(nullptr);
        std::vector<char*> envp;
        // The test's own environment is passed on except for the names a run controls. These are
        // dropped even if environment_ sets no replacement, so a run without DISPLAY really has
        // none, although the tests may be running under a display.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!Overridden(*entry)) {
                envp.push_back(*entry);
            }
        }
        // Added after the filtering, so a controlled name that the test's session also sets, such
        // as XDG_CONFIG_HOME, reaches the program once and with the run's value.
        std::ranges::transform(environment_, std::back_inserter(envp),
                               [](std::string& entry) { return entry.data(); });
        envp.push_back(nullptr);
        // Between fork and exec only calls that are safe there.
        return RunInChild(
            [&] {
                // Opened before chdir, so a relative stderrPath would still be taken from the
                // test's own directory. O_TRUNC drops what an earlier run left there.
                const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err < 0 || dup2(err, STDERR_FILENO) < 0 ||
                    chdir(workingDirectory_.c_str()) != 0) {
                    return 120;
                }
                execve(argv[0], argv.data(), envp.data());
                // execve comes back only when it has failed. 121 for that and 120 for a failed
                // redirect or chdir both differ from the 0 the tests expect, so a child that never
                // became the program can't pass.
                return 121;
            },
            std::chrono::seconds(20));
    }

  private:
    // Each name carries its "=", so the prefix match covers the whole name of the variable:
    // "DISPLAY=" drops "DISPLAY=:0" but not "WAYLAND_DISPLAY=x", which needs its own entry.
    [[nodiscard]] static bool Overridden(const char* entry) {
        static constexpr std::array<std::string_view, 6> kNames{
            "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "DISPLAY=",
            "WAYLAND_DISPLAY=", "LD_PRELOAD=",      "KESTAVO_ANSWER_LOG="};
        return std::ranges::any_of(kNames, [entry](std::string_view name) {
            return std::string_view(entry).starts_with(name);
        });
    }

    std::string workingDirectory_;
    std::vector<std::string> environment_;
    std::vector<std::string> arguments_;
};

// Empty pieces are kept, the last one included: "a\n" gives "a" and "", and an empty text gives
// one empty line. The answer log needs this, as its fifth line is empty when no other window
// shows.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The "<=" allows one more pass when start equals the size. For "a\n", start goes from 0 to 2,
    // the second pass adds the empty piece, and start becomes 3, which ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Hidden and system entries count as content, so a dot file left by the program would be noticed
// too.
bool FolderIsEmpty(const std::string& path) {
    return QDir(QString::fromStdString(path))
        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// One way to spoil the template. The name also ends the test's name, so it has to be unique in the
// suite and made of letters, digits or underscores.
struct StartFailure {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    void (*prepare)(const TempFolder& work);
    // cppcheck-suppress unusedStructMember
    const char* message;
};

void PrintTo(const StartFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class StartFailureTest : public testing::TestWithParam<StartFailure> {};

TEST_P(StartFailureTest, ShowsOnlyTheMessageCreatesNoSettingsAndEndsWithZero) {
    const TempFolder work;
    const TempFolder config;
    const TempFolder scratch;
    GetParam().prepare(work);
    ProgramRun program(
        work.Path(),
        {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.Path(),
         "LD_PRELOAD=" KESTAVO_ANSWER_PRELOAD, "KESTAVO_ANSWER_LOG=" + scratch.PathOf("answer")});

    EXPECT_EQ(program.Run(scratch.PathOf("stderr")), 0) << scratch.Read("stderr");

    // The helper writes title, text, icon, number of buttons and other visible windows in this
    // order. The size is asserted first, because the indexes below rely on all five.
    const std::vector<std::string> shown = Lines(scratch.Read("answer"));
    ASSERT_EQ(shown.size(), 5U) << scratch.Read("stderr");
    EXPECT_EQ(shown[0], "Kestavo");
    EXPECT_EQ(shown[1], GetParam().message);
    EXPECT_EQ(shown[2], "no icon");
    EXPECT_EQ(shown[3], "1");
    EXPECT_EQ(shown[4], "") << "the window showed";
    EXPECT_TRUE(FolderIsEmpty(config.Path())) << "settings were created";
}

INSTANTIATE_TEST_SUITE_P(
    Header, StartFailureTest,
    testing::Values(StartFailure{"Missing", [](const TempFolder&) {}, "Header file not found!"},
                    StartFailure{"Folder",
                                 [](const TempFolder& work) {
                                     // A folder of the template's name exists but can't serve as a
                                     // file; it is reported like a missing one.
                                     mkdir(work.PathOf("header.mpeg").c_str(), 0755);
                                 },
                                 "Header file not found!"},
                    StartFailure{"Small",
                                 [](const TempFolder& work) {
                                     // One byte below the minimum of 64; the next case is one byte
                                     // above the maximum of 2048.
                                     work.Write("header.mpeg", std::string(63, 'h'));
                                 },
                                 "Header to small! (Minimum 64 Byte)"},
                    StartFailure{"Big",
                                 [](const TempFolder& work) {
                                     work.Write("header.mpeg", std::string(2049, 'h'));
                                 },
                                 "Header to big! (Maximum 2048 Byte)"}),
    [](const testing::TestParamInfo<StartFailure>& param) { return param.param.name; });

TEST(ProgramTest, ATemplateOpenForWritingFailsTheStartToo) {
    const TempFolder work;
    const TempFolder config;
    const TempFolder scratch;
    // 100 bytes lie within the limits, so only the open writer can make the start fail. The holder
    // has to stay alive until Run has returned.
    work.Write("header.mpeg", std::string(100, 'h'));
    const FileHolder holder(work.PathOf("header.mpeg"), O_WRONLY);
    ASSERT_TRUE(holder.Opened());
    ProgramRun program(
        work.Path(),
        {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.Path(),
         "LD_PRELOAD=" KESTAVO_ANSWER_PRELOAD, "KESTAVO_ANSWER_LOG=" + scratch.PathOf("answer")});

    EXPECT_EQ(program.Run(scratch.PathOf("stderr")), 0);
    EXPECT_EQ(Lines(scratch.Read("answer")).at(1), "Header file not found!");
    EXPECT_TRUE(FolderIsEmpty(config.Path()));
}

TEST(ProgramTest, NoDisplayStillEndsWithZeroAndArgumentsAreIgnored) {
    const TempFolder work;
    const TempFolder config;
    const TempFolder scratch;
    work.Write("header.mpeg", std::string(100, 'h'));
    // Were "-platform offscreen" taken, the window would open and the run
    // would not end by itself.
    ProgramRun program(
        work.Path(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=:65000", "XDG_CONFIG_HOME=" + config.Path()},
        {"-platform", "offscreen", "--help", "Film.mpg"});

    EXPECT_EQ(program.Run(scratch.PathOf("stderr")), 0);
    // Two fragments are looked for here; the next test, with no display variable set at all,
    // compares the whole output.
    EXPECT_NE(scratch.Read("stderr").find("display"), std::string::npos) << scratch.Read("stderr");
    EXPECT_NE(scratch.Read("stderr").find("kestavo-watch BASICFILE"), std::string::npos)
        << scratch.Read("stderr");
}

// No display at all (a server, a login over ssh): said in two lines, with
// the way to repair without a window, before Qt is asked; nothing touched.
TEST(ProgramTest, WithoutAnyDisplayItSaysSoAndNamesTheWatch) {
    const TempFolder work;
    const TempFolder config;
    const TempFolder scratch;
    work.Write("header.mpeg", std::string(100, 'h'));
    // QT_QPA_PLATFORM is filtered out as well, so an offscreen setting in the test's session can't
    // give the program a platform.
    ProgramRun program(work.Path(), {"XDG_CONFIG_HOME=" + config.Path()});

    EXPECT_EQ(program.Run(scratch.PathOf("stderr")), 0);
    EXPECT_EQ(scratch.Read("stderr"),
              "kestavo: needs a display for its window, and none is set (DISPLAY, "
              "WAYLAND_DISPLAY)\n"
              "kestavo: kestavo-watch repairs a series without a window: kestavo-watch "
              "BASICFILE (see kestavo-watch --help)\n");
    EXPECT_TRUE(FolderIsEmpty(config.Path()));
}

}  // namespace
}  // namespace kestavo::test
