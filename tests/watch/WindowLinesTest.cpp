// kestavo-watch prints what the window's status list shows: the same series
// is worked once by the system's real dialog (Linux: the Qt dialog,
// offscreen; Windows: the Win32 dialog under Wine), driven through its real
// chooser and Start button, and once by the real kestavo-watch, each in a
// folder of its own holding the same files, and the lines are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/watch/WatchRun.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/ui/win32/support/DialogDriver.h"
#include "ui/win32/ResourceIds.h"
#else
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

#include "tests/ui/qt/DialogControls.h"
#include "tests/ui/qt/DialogFixture.h"
#include "tests/ui/qt/GuiDriver.h"
#include "ui/qt/MainDialog.h"
#endif

namespace kestavo::test {
namespace {

#ifndef _WIN32

// Below the template's size: every write comes up short, as on a full disk.
constexpr std::uint64_t kFullDisk = 512;

// Makes writes past `bytes` fall short in this process until the scope
// ends, as the window would meet a full disk.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~ScopedFileSizeLimit() {
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &previous_), 0);
        (void)std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
#endif

struct SeriesCase {
    std::string label;
    std::string basicFile;
    std::string postfix;
    std::vector<std::string> followOns;  // present and closed from the start
    bool fullDisk = false;
};

const SeriesCase kSeriesCases[] = {
    {"Plain", "Film.mpg", "#", {"Film#1.mpg", "Film#2.mpg", "Film#3.mpg"}},
    {"SeveralDots", "Film.part.mpg", "_part", {"Film.part_part1.mpg", "Film.part_part2.mpg"}},
    {"NoDot", "Film", "#", {"Film#1", "Film#2"}},
    {"OnlyADot", ".mpg", "#", {"#1.mpg", "#2.mpg"}},
    {"NoPostfix", "Film.mpg", "", {"Film1.mpg", "Film2.mpg"}},
    // Per-cent signs in the name and the postfix are copied, never formatted.
    {"PerCentSigns", "100% Film.mpg", "%s%n", {"100% Film%s%n1.mpg", "100% Film%s%n2.mpg"}},
    // Letters of many scripts: UTF-8 is the file-name encoding on Linux and,
    // by the programs' manifest, the ANSI code page on Windows too.
    {"Utf8Name",
     "F\xC3\xAFlm \xC3\xBC.mpg",
     "\xE2\x80\x93",
     {"F\xC3\xAFlm \xC3\xBC\xE2\x80\x93"
      "1.mpg"}},
    {"CyrillicName", "Фильм.mpg", "№", {"Фильм№1.mpg", "Фильм№2.mpg"}},
    {"CjkName", "映画.mpg", "第", {"映画第1.mpg", "映画第2.mpg"}},
#ifndef _WIN32
    // A full disk, made by a file size limit, which a program under Wine
    // cannot be given from inside.
    {"FailedWrite", "Film.mpg", "#", {"Film#1.mpg", "Film#2.mpg"}, true},
#endif
};

class WindowLinesTest : public testing::TestWithParam<SeriesCase> {
  protected:
    static void Lay(const TempFolder& folder, const SeriesCase& series) {
        folder.Write(series.basicFile, "the basic file");
        for (const auto& name : series.followOns) {
            folder.Write(name, PatternBytes(100, 5));
        }
    }

    // The lines the window's status list shows once it has worked the
    // series as far as it goes; `whileRunning` is called then, before the
    // window closes.
#ifdef _WIN32
    std::vector<std::string> WindowLines(const SeriesCase& series,
                                         const std::function<void()>& whileRunning = {}) {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Kestavo\\Settings");
        const ScopedWorkingDirectory workingDirectory(work_.Path());
        std::vector<std::string> lines;
        RunDialogWith([&](DialogDriver& driver) {
            ASSERT_NE(driver.WaitForMainDialog(), nullptr);
            SetWindowTextA(GetDlgItem(driver.MainDialog(), IDC_POSTFIX), series.postfix.c_str());
            ASSERT_EQ(driver.Text(IDC_POSTFIX), series.postfix);
            driver.ChooseBasicFile(windowSeries_.PathOf(series.basicFile));
            driver.Click(IDC_START_STOP);
            EXPECT_TRUE(DialogDriver::WaitUntil(
                [&] { return driver.StatusLines().size() >= series.followOns.size(); }));
            lines = driver.StatusLines();
            if (whileRunning) {
                whileRunning();
            }
        });
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Kestavo\\Settings");
        return lines;
    }
#else
    std::vector<std::string> WindowLines(const SeriesCase& series,
                                         const std::function<void()>& whileRunning = {}) {
        const ScopedWorkingDirectory workingDirectory(work_.Path());
        const ScopedConfigHome configHome(config_.Path());
        ui::MainDialog dialog;
        EXPECT_TRUE(dialog.StartUp());
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Postfix(dialog)->setText(QString::fromUtf8(series.postfix));
        EXPECT_TRUE(ChooseBasicFile(dialog, windowSeries_.PathOf(series.basicFile)));
        const std::size_t expected = series.fullDisk ? 1 : series.followOns.size();
        {
            std::unique_ptr<ScopedFileSizeLimit> limit;
            std::unique_ptr<ModalAnswer> acknowledge;
            if (series.fullDisk) {
                limit = std::make_unique<ScopedFileSizeLimit>(kFullDisk);
                acknowledge = WhenMessageBoxOpens(AcknowledgeMessage);
            }
            Click(StartStop(dialog));
            EXPECT_TRUE(WaitUntil([&] {
                return static_cast<std::size_t>(Status(dialog)->LineCount()) >= expected &&
                       (!series.fullDisk || StartStop(dialog)->text() == "Start");
            }));
        }
        const QStringList shown = Lines(dialog);
        std::vector<std::string> lines;
        std::transform(shown.begin(), shown.end(), std::back_inserter(lines),
                       [](const QString& line) { return line.toStdString(); });
        if (whileRunning) {
            whileRunning();
        }
        dialog.close();
        return lines;
    }

#endif

    std::vector<std::string> WatchLines(const SeriesCase& series) {
        WatchOptions options;
#ifndef _WIN32
        if (series.fullDisk) {
            options.fileSizeLimit = kFullDisk;
        }
#endif
        WatchRun run({"--postfix", series.postfix, watchSeries_.PathOf(series.basicFile)},
                     work_.Path(), options);
        if (series.fullDisk) {
            EXPECT_EQ(run.WaitForExit(), 1);
        } else {
            EXPECT_TRUE(run.WaitForOutLines(series.followOns.size())) << run.Err();
#ifdef _WIN32
            EXPECT_TRUE(run.RequestEnd(EndRequest::CtrlC));
#else
            EXPECT_TRUE(run.RequestEnd(EndRequest::Terminate));
#endif
            EXPECT_EQ(run.WaitForExit(), 0);
        }
        return run.OutLines();
    }

    TempFolder work_;
    TempFolder config_;
    TempFolder windowSeries_;
    TempFolder watchSeries_;
};

TEST_P(WindowLinesTest, TheWatchPrintsTheLinesTheWindowShows) {
    const SeriesCase& series = GetParam();
    work_.Write("header.mpeg", PatternBytes(1024, 3));
    Lay(windowSeries_, series);
    Lay(watchSeries_, series);

    const std::vector<std::string> window = WindowLines(series);
    ASSERT_EQ(window.size(), series.fullDisk ? 1 : series.followOns.size());
    EXPECT_EQ(WatchLines(series), window);
    // The same files came out the same way.
    for (const auto& name : series.followOns) {
        EXPECT_EQ(watchSeries_.Read(name), windowSeries_.Read(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Series, WindowLinesTest, testing::ValuesIn(kSeriesCases),
                         CaseLabel<SeriesCase>);

class SharedTemplateTest : public WindowLinesTest {};

// Two series recorded into one folder: the window works one and
// kestavo-watch the other, both started in the folder of their one
// template. Both load it and repair their own series, and while both run no
// program may open the template for writing.
TEST_F(SharedTemplateTest, TheWindowAndTheWatchWorkTwoSeriesWithOneTemplate) {
    const std::string header = PatternBytes(1024, 3);
    work_.Write("header.mpeg", header);
    const SeriesCase film{"Film", "Film.mpg", "#", {"Film#1.mpg", "Film#2.mpg"}};
    const SeriesCase show{"Show", "Show.mpg", "#", {"Show#1.mpg", "Show#2.mpg"}};
    Lay(windowSeries_, film);
    Lay(windowSeries_, show);
    WatchRun watch({windowSeries_.PathOf("Show.mpg")}, work_.Path());
    ASSERT_TRUE(watch.WaitForOutLines(2)) << watch.Err();

    bool writerOpened = true;
    const std::vector<std::string> window = WindowLines(film, [&] {
        writerOpened = FileHolder(work_.PathOf("header.mpeg"), Access::Write).Opened();
    });
    EXPECT_EQ(window, (std::vector<std::string>{"Header \"Film#1.mpg\" restored!",
                                                "Header \"Film#2.mpg\" restored!"}));
    EXPECT_FALSE(writerOpened) << "the template was opened for writing while both ran";
    EXPECT_EQ(watch.OutLines(), (std::vector<std::string>{"Header \"Show#1.mpg\" restored!",
                                                          "Header \"Show#2.mpg\" restored!"}));
    for (const auto& name : {"Film#1.mpg", "Film#2.mpg", "Show#1.mpg", "Show#2.mpg"}) {
        EXPECT_EQ(windowSeries_.Read(name), header) << name;
    }
    EXPECT_EQ(watch.Err(), "");
#ifdef _WIN32
    EXPECT_TRUE(watch.RequestEnd(EndRequest::CtrlC));
#else
    EXPECT_TRUE(watch.RequestEnd(EndRequest::Terminate));
#endif
    EXPECT_EQ(watch.WaitForExit(), 0);
    EXPECT_EQ(work_.Read("header.mpeg"), header);
}

}  // namespace
}  // namespace kestavo::test
