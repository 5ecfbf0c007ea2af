// Real MPEG program streams, made by ffmpeg at test time, cut into a series
// the way a recorder splits a recording, repaired by the engine with a
// template, and judged by ffprobe against the unrepaired pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "tests/engine/RecordingDisplay.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RunProgram.h"

namespace kestavo {
namespace {

using test::RunProgram;
using test::TempFolder;

constexpr double kStartTolerance = 0.2;     // seconds
constexpr double kDurationTolerance = 0.5;  // seconds
constexpr int kFollowOnFiles = 2;

enum class Source { Vob, Dvd, Mpeg1 };
enum class Cut { AtPackBoundary, InsidePack };
enum class Template { Command, RawPrefix };

struct MediaCase {
    std::string name;
    Source source;
    Cut cut;
    Template kind;
    std::uint32_t size;
    bool judgedSound;  // whether every check must hold, or some check must fail
};

void PrintTo(const MediaCase& c, std::ostream* out) {
    *out << c.name;
}

// Six seconds of a small test picture with a tone: enough for the series'
// follow-on files to start seconds into the recording. At high quality, so
// that a frame spans several packs as in a real recording.
std::vector<std::string> EncoderArguments(Source source, const std::string& output) {
    std::vector<std::string> arguments{
        "-v",   "error", "-nostdin", "-y",
        "-f",   "lavfi", "-i",       "testsrc=size=352x288:rate=25:duration=6",
        "-f",   "lavfi", "-i",       "sine=frequency=440:sample_rate=48000:duration=6",
        "-c:a", "mp2",   "-q:v",     "2"};
    switch (source) {
        case Source::Vob:
            arguments.insert(arguments.end(), {"-c:v", "mpeg2video", "-f", "vob"});
            break;
        case Source::Dvd:
            arguments.insert(arguments.end(), {"-c:v", "mpeg2video", "-f", "dvd"});
            break;
        case Source::Mpeg1:
            arguments.insert(arguments.end(), {"-c:v", "mpeg1video", "-f", "mpeg"});
            break;
    }
    arguments.push_back(output);
    return arguments;
}

// Where the packs begin: each pack header's start code.
std::vector<std::size_t> PackStarts(const std::string& stream) {
    std::vector<std::size_t> starts;
    const std::string packStart("\x00\x00\x01\xBA", 4);
    for (std::size_t at = stream.find(packStart); at != std::string::npos;
         at = stream.find(packStart, at + 1)) {
        starts.push_back(at);
    }
    return starts;
}

constexpr std::size_t kLargestTemplate = 2048;

// Whether the bytes a template written at `from` destroys hold a sequence
// header: those it covers, and the rest of the packet whose header it
// covers, up to the next pack.
bool LosesSequenceHeader(const std::string& stream, const std::vector<std::size_t>& packs,
                         std::size_t from) {
    const auto next = std::upper_bound(packs.begin(), packs.end(), from + kLargestTemplate);
    const std::size_t lostUpTo = next == packs.end() ? stream.size() : *next;
    const auto at = stream.find(std::string("\x00\x00\x01\xB3", 4), from);
    return at != std::string::npos && at < lostUpTo;
}

// Where the recorder ends each file of the series: near a third and two
// thirds of the stream, at a pack's start or halfway into a pack. No
// template gives back the bytes it is written over; where those held the
// piece's first sequence header, the decoder waits for the next one
// whatever the template is. So a cut is moved on by a pack until they hold
// none, and the checks see what the template does alone.
std::vector<std::size_t> CutPoints(const std::string& stream, Cut cut) {
    const auto packs = PackStarts(stream);
    std::vector<std::size_t> points;
    for (int part = 1; part <= kFollowOnFiles; ++part) {
        const std::size_t wanted = stream.size() * part / (kFollowOnFiles + 1);
        std::size_t i = 0;
        while (i + 2 < packs.size() && packs[i + 1] <= wanted) {
            ++i;
        }
        auto point = [&] {
            return cut == Cut::AtPackBoundary ? packs[i] : packs[i] + (packs[i + 1] - packs[i]) / 2;
        };
        while (i + 2 < packs.size() && LosesSequenceHeader(stream, packs, point())) {
            ++i;
        }
        points.push_back(point());
    }
    return points;
}

struct Probe {
    std::string format;
    double start = NAN;
    double duration = NAN;
    std::set<std::string> streams;  // "video mpeg2video", "audio mp2"
    long videoFrames = 0;
    long errorLines = 0;
    std::string log;  // ffprobe's own words, for a failure message
};

std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) {
        const auto equals = part.find('=');
        if (equals != std::string::npos) {
            fields[part.substr(0, equals)] = part.substr(equals + 1);
        }
    }
    return fields;
}

double Number(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return NAN;
    }
}

// Decodes the whole file; every error ffprobe logs is one line (repeats
// are not folded).
Probe ProbeFile(const std::string& path) {
    const auto run = RunProgram(
        "ffprobe",
        {"-loglevel", "repeat+error", "-count_frames", "-show_entries",
         "format=format_name,start_time,duration:stream=codec_type,codec_name,nb_read_frames",
         "-of", "compact=p=0", path},
        ".");
    Probe probe;
    probe.log = run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        auto fields = Fields(line);
        if (fields.contains("format_name")) {
            probe.format = fields["format_name"];
            probe.start = Number(fields["start_time"]);
            probe.duration = Number(fields["duration"]);
        } else if (fields["codec_type"] == "video" || fields["codec_type"] == "audio") {
            probe.streams.insert(fields["codec_type"] + " " + fields["codec_name"]);
            if (fields["codec_type"] == "video") {
                const double frames = Number(fields["nb_read_frames"]);
                probe.videoFrames += std::isnan(frames) ? 0 : static_cast<long>(frames);
            }
        }
    }
    std::istringstream errors(run.err);
    for (std::string line; std::getline(errors, line);) {
        probe.errorLines += line.empty() ? 0 : 1;
    }
    return probe;
}

std::string Join(const std::set<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

// What is wrong with a repaired follow-on file, judged against the piece
// as the recorder wrote it; empty when nothing is.
std::vector<std::string> Faults(const Probe& repaired, const Probe& piece,
                                const std::set<std::string>& sourceStreams) {
    std::vector<std::string> faults;
    if (repaired.format != "mpeg") {
        faults.push_back("format " + repaired.format);
    }
    if (repaired.streams != sourceStreams) {
        faults.push_back("streams " + Join(repaired.streams) + " instead of " +
                         Join(sourceStreams));
    }
    if (!(std::fabs(repaired.start - piece.start) <= kStartTolerance)) {
        faults.push_back("starts at " + std::to_string(repaired.start) + " s, the piece at " +
                         std::to_string(piece.start) + " s");
    }
    if (!(std::fabs(repaired.duration - piece.duration) <= kDurationTolerance)) {
        faults.push_back("lasts " + std::to_string(repaired.duration) + " s, the piece " +
                         std::to_string(piece.duration) + " s");
    }
    if (repaired.videoFrames > piece.videoFrames) {
        faults.push_back(std::to_string(repaired.videoFrames) + " video frames, the piece holds " +
                         std::to_string(piece.videoFrames));
    }
    if (repaired.errorLines > piece.errorLines) {
        faults.push_back(std::to_string(repaired.errorLines) + " decoder error lines, the piece " +
                         std::to_string(piece.errorLines) + ":\n" + repaired.log);
    }
    return faults;
}

std::string FollowOnName(int number) {
    return "Film#" + std::to_string(number) + ".mpg";
}

class HeaderRepairMediaTest : public ::testing::TestWithParam<MediaCase> {
  protected:
    void SetUp() override {
        for (const char* program : {"ffmpeg", "ffprobe"}) {
            if (!test::IsInPath(program)) {
                GTEST_SKIP() << program << " is not installed: the media cannot be made and judged";
            }
        }
    }

    // Film.mpg, Film#1.mpg, … in `rec`, and the pieces a second time,
    // unrepaired, in `pieces`.
    void MakeSeries(const std::string& stream, Cut cut) {
        const auto points = CutPoints(stream, cut);
        series = "cut at";
        for (const std::size_t point : points) {
            series += " " + std::to_string(point);
        }
        series += " of " + std::to_string(stream.size()) + " bytes";
        std::size_t begin = 0;
        for (int number = 0; number <= kFollowOnFiles; ++number) {
            const std::size_t end = number < kFollowOnFiles ? points[number] : stream.size();
            const std::string name = number == 0 ? "Film.mpg" : FollowOnName(number);
            rec.Write(name, stream.substr(begin, end - begin));
            pieces.Write(name, stream.substr(begin, end - begin));
            begin = end;
        }
    }

    void MakeTemplate(const MediaCase& c) const {
        if (c.kind == Template::RawPrefix) {
            work.Write(kHeaderFileName, rec.Read("Film.mpg").substr(0, c.size));
            return;
        }
        const auto run =
            RunProgram(KESTAVO_HEADER_TOOL,
                       {"--size", std::to_string(c.size), rec.PathOf("Film.mpg")}, work.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(work.Read(kHeaderFileName).size(), c.size);
    }

    // As the program does: the template loaded from the working folder,
    // the basic file chosen, Start, one tick per follow-on file.
    void Repair() {
        HeaderTemplate header;
        {
            const test::ScopedWorkingDirectory inWork(work.Path());
            ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
        }
        test::RecordingDisplay display;
        RepairCycle cycle(header, display);
        const std::string path = rec.PathOf("Film.mpg");
        const auto nameOffset = static_cast<std::uint16_t>(rec.Path().size() + 1);
        const auto extensionOffset = static_cast<std::uint16_t>(path.size() - 3);
        ASSERT_EQ(cycle.ChooseBasicFile(path, nameOffset, extensionOffset, "#"),
                  ChoiceStatus::Accepted);
        ASSERT_EQ(cycle.ToggleRunning(), RunningState::Running);
        for (int number = 1; number <= kFollowOnFiles; ++number) {
            cycle.Tick();
        }
        ReleaseHeaderTemplate(header);
        for (int number = 1; number <= kFollowOnFiles; ++number) {
            const std::string line = "line: Header \"" + FollowOnName(number) + "\" restored!";
            ASSERT_NE(std::find(display.events.begin(), display.events.end(), line),
                      display.events.end())
                << line;
        }
    }

    std::string series;  // where the files were cut, for a failure message
    TempFolder source;
    TempFolder rec;
    TempFolder pieces;
    TempFolder work;
};

TEST_P(HeaderRepairMediaTest, RepairedFilesPlayAsThePiecesTheyAre) {
    const MediaCase& c = GetParam();
    const std::string sourcePath = source.PathOf("source.mpg");
    const auto encoded = RunProgram("ffmpeg", EncoderArguments(c.source, sourcePath), ".");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const auto sourceStreams = ProbeFile(sourcePath).streams;
    ASSERT_EQ(sourceStreams.size(), 2U) << Join(sourceStreams);

    MakeSeries(source.Read("source.mpg"), c.cut);
    ASSERT_NO_FATAL_FAILURE(MakeTemplate(c));
    ASSERT_NO_FATAL_FAILURE(Repair());

    std::vector<std::string> faults;
    for (int number = 1; number <= kFollowOnFiles; ++number) {
        const std::string name = FollowOnName(number);
        const Probe repaired = ProbeFile(rec.PathOf(name));
        const Probe piece = ProbeFile(pieces.PathOf(name));
        std::cout << name << " repaired / piece: start " << repaired.start << " / " << piece.start
                  << " s, duration " << repaired.duration << " / " << piece.duration
                  << " s, video frames " << repaired.videoFrames << " / " << piece.videoFrames
                  << ", error lines " << repaired.errorLines << " / " << piece.errorLines << "\n";
        const auto found = Faults(repaired, piece, sourceStreams);
        std::transform(
            found.begin(), found.end(), std::back_inserter(faults),
            [&](const std::string& fault) { return std::string(name).append(": ").append(fault); });
    }
    std::string listed;
    for (const auto& fault : faults) {
        listed += fault + "\n";
    }
    if (c.judgedSound) {
        EXPECT_TRUE(faults.empty()) << series << "\n" << listed;
    } else {
        EXPECT_FALSE(faults.empty()) << "a raw prefix passed every check";
        std::cout << "As expected, the raw prefix fails:\n" << listed;
    }
}

std::vector<MediaCase> Cases() {
    const std::pair<Source, const char*> sources[] = {
        {Source::Vob, "Vob"}, {Source::Dvd, "Dvd"}, {Source::Mpeg1, "Mpeg1"}};
    const std::pair<Cut, const char*> cuts[] = {{Cut::AtPackBoundary, "AtPackBoundary"},
                                                {Cut::InsidePack, "InsidePack"}};
    std::vector<MediaCase> cases;
    for (const auto& [source, sourceName] : sources) {
        for (const auto& [cut, cutName] : cuts) {
            const std::string base = std::string(sourceName) + cutName;
            cases.insert(cases.end(),
                         {{base + "Template2048", source, cut, Template::Command, 2048, true},
                          {base + "Template64", source, cut, Template::Command, 64, true}});
            // The DVD stream's first 2048 bytes are a whole navigation pack,
            // which a demultiplexer skips; the other streams' first pack
            // carries the basic file's first video frame.
            if (source != Source::Dvd) {
                cases.insert(
                    cases.end(),
                    {{base + "RawPrefix2048", source, cut, Template::RawPrefix, 2048, false},
                     {base + "RawPrefix64", source, cut, Template::RawPrefix, 64, false}});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Series, HeaderRepairMediaTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MediaCase>& row) {
                             return row.param.name;
                         });

}  // namespace
}  // namespace kestavo
