#include <ctime>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/Arguments.h"
#include "ui/qt/MainDialog.h"

// What one more status line costs Kestavo's real window, through the same
// AddStatusLine a repair calls, when the list already holds a few lines and
// when it holds many. A timer drives the window as the repair timer does;
// each measured stretch of ticks that add a line is paired with a stretch
// of ticks that add none, and the difference is the line's cost. Runs on
// the X server in DISPLAY (Xvfb), so painting and the transfer to the
// server are real.
namespace {

using kestavo::ui::MainDialog;

std::int64_t ProcessCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Counts the paint events of a widget and its children: a line that was
// never painted was not measured.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget& widget) {
        widget.installEventFilter(this);
        for (QWidget* child : widget.findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    // The paints since the last call.
    long Take() { return std::exchange(paints_, 0); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    long paints_ = 0;
};

std::string LineFor(long number) {
    return "Header \"Film#" + std::to_string(number) + ".mpg\" restored!";
}

// Runs `ticks` timer ticks `periodMs` apart on the event loop; each calls
// `onTick`. Returns the process's CPU time over them.
template <typename OnTick>
std::int64_t TimedTicks(int ticks, int periodMs, OnTick onTick) {
    QTimer timer;
    int done = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        onTick();
        if (++done == ticks) {
            timer.stop();
            QCoreApplication::exit(0);
        }
    });
    const std::int64_t before = ProcessCpuNs();
    timer.start(periodMs);
    QCoreApplication::exec();
    // The last tick's paint and transfer belong to it.
    QCoreApplication::processEvents();
    return ProcessCpuNs() - before;
}

struct Sample {
    double idleUsPerTick = 0;
    double addingUsPerTick = 0;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const kestavo::bench::Arguments args(
            argc, argv, {"lines", "ticks", "period-ms", "repeats", "mode", "picture"});
        const auto lines = args.Number("lines", 10);
        const auto ticks = static_cast<int>(args.Number("ticks", 200));
        const auto period = static_cast<int>(args.Number("period-ms", 10));
        const auto repeats = static_cast<int>(args.Number("repeats", 5));
        // line: AddStatusLine alone. repair: what a repair hands the window,
        // the line and then the next current file. touch: one empty pixel of
        // the list repainted, what any change on screen costs this window.
        const std::string mode = args.Text("mode", "line");
        if (mode != "line" && mode != "repair" && mode != "touch") {
            throw std::runtime_error("--mode is line, repair or touch");
        }
        if (lines < 0 || ticks < 1 || period < 1 || repeats < 1) {
            throw std::runtime_error(
                "--lines, --ticks, --period-ms and --repeats must be positive");
        }
        static char name[] = "kestavo-statuslist-bench";
        char* qtArgv[] = {name, nullptr};
        int qtArgc = 1;
        const QApplication application(qtArgc, qtArgv);
        MainDialog dialog;
        dialog.show();
        while (dialog.windowHandle() == nullptr || !dialog.windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        auto* list = dialog.findChild<QAbstractScrollArea*>(QStringLiteral("statusList"));
        if (list == nullptr) {
            throw std::runtime_error("the dialog has no status list");
        }
        long added = 0;
        // Filled through the same call, a screenful between paints.
        while (added < lines) {
            dialog.AddStatusLine(LineFor(++added));
            if (added % 20 == 0) {
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
        // A picture of the filled window, to compare the list's look.
        if (const std::string picture = args.Text("picture", ""); !picture.empty()) {
            if (!dialog.grab().save(QString::fromStdString(picture))) {
                throw std::runtime_error("cannot write " + picture);
            }
        }
        QWidget* viewport = list->viewport();
        PaintCounter paints(*list);

        std::vector<Sample> samples;
        for (int r = 0; r < repeats; ++r) {
            Sample sample;
            sample.idleUsPerTick =
                static_cast<double>(TimedTicks(ticks, period, [] {})) / 1000.0 / ticks;
            paints.Take();
            const auto change = [&] {
                if (mode == "touch") {
                    viewport->update(QRect(viewport->width() - 2, viewport->height() - 2, 1, 1));
                    return;
                }
                dialog.AddStatusLine(LineFor(++added));
                if (mode == "repair") {
                    dialog.ShowCurrentFile("Film#" + std::to_string(added + 1) + ".mpg");
                }
            };
            sample.addingUsPerTick =
                static_cast<double>(TimedTicks(ticks, period, change)) / 1000.0 / ticks;
            const long painted = paints.Take();
            if (painted < ticks) {
                throw std::runtime_error("the status list painted " + std::to_string(painted) +
                                         " times for " + std::to_string(ticks) + " lines");
            }
            samples.push_back(sample);
        }
        std::vector<double> perLine;
        perLine.reserve(samples.size());
        std::transform(samples.begin(), samples.end(), std::back_inserter(perLine),
                       [](const Sample& s) { return s.addingUsPerTick - s.idleUsPerTick; });
        std::sort(perLine.begin(), perLine.end());
        (void)std::printf("lines_before=%lld\nlines_after=%ld\nrepeats=%d\nticks=%d\n",
                          static_cast<long long>(lines), added, repeats, ticks);
        (void)std::printf("line_us_median=%.1f\nline_us_min=%.1f\nline_us_max=%.1f\n",
                          perLine[perLine.size() / 2], perLine.front(), perLine.back());
        (void)std::printf("idle_tick_us=%.1f\n", samples.back().idleUsPerTick);
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-statuslist-bench: %s\nusage: kestavo-statuslist-bench "
                           "[--lines 10] [--ticks 200] [--period-ms 10] [--repeats 5]\n"
                           "       [--mode line|repair|touch] [--picture FILE.png]\n",
                           error.what());
        return 1;
    }
}
