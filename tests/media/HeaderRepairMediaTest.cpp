// Real MPEG program streams, made at test time by ffmpeg, by mjpegtools'
// mplex and by GStreamer's mpegpsmux (whose packs are of several hundred
// KiB), cut into a series the way a recorder splits a recording, repaired by
// real RepairCycle ticks with blocks made by kestavo-header, and judged by
// clients that share no multiplexer code with the maker (GStreamer without
// its libav plugin, mplayer's own demuxer, VLC's own demuxer, file(1))
// beside ffprobe and mpv (ffmpeg's demuxer in a player users run). A
// repaired file is held against what the same client makes of the piece's
// bytes past the block, from the first pack there: no block gives back the
// bytes it is written over, so that is the most it can play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "tests/engine/RecordingDisplay.h"
#include "tests/media/MediaClients.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RunProgram.h"
#include "tests/watch/WatchRun.h"

namespace kestavo {
namespace {

using test::RunProgram;
using test::TempFolder;

constexpr double kStartTolerance = 0.1;     // seconds
constexpr double kDurationTolerance = 0.5;  // seconds
constexpr double kAudioShare = 0.9;
constexpr int kFollowOnFiles = 2;
constexpr std::size_t kLastPiecePacks = 12;
// Six clients judge each file; mostly one process each at a time.
constexpr unsigned kClientThreads = 4;

enum class Source {
    Dvd,
    Svcd,
    Vcd,
    VobMp2,
    VobLpcm,
    Mpeg1,
    MplexDvd,
    MplexVcd,
    PsmuxMpeg2,     // packs of about 450 KiB
    PsmuxH264,      // packs of about 650 KiB, a stream map
    PsmuxH264Huge,  // packs of 1.5 MiB and more: none within the fit's bound
};
enum class Cut { InsidePack, AtPackBoundary, NearEnd };

struct MediaCase {
    std::string name;
    Source source;
    Cut cut;
};

void PrintTo(const MediaCase& c, std::ostream* out) {
    *out << c.name;
}

// The blocks each series is repaired with: --size 2048, --size 64 and the
// command's own default.
constexpr std::uint32_t kDefaultSize = 0;
constexpr std::uint32_t kBlockSizes[] = {kLargestHeader, kSmallestHeader, kDefaultSize};

// Six seconds of a small test picture with a tone, at high quality, so
// that a frame spans several packs as in a real recording.
std::vector<std::string> EncoderArguments(Source source, const std::string& output) {
    std::vector<std::string> arguments{
        "-v", "error", "-nostdin", "-y",
        "-f", "lavfi", "-i",       "testsrc=size=352x288:rate=25:duration=6",
        "-f", "lavfi", "-i",       "sine=frequency=440:sample_rate=48000:duration=6"};
    switch (source) {
        case Source::Dvd:
            arguments.insert(arguments.end(), {"-target", "pal-dvd", "-s", "352x288"});
            break;
        case Source::Svcd:
            arguments.insert(arguments.end(), {"-target", "pal-svcd"});
            break;
        case Source::Vcd:
            arguments.insert(arguments.end(), {"-target", "pal-vcd"});
            break;
        case Source::VobMp2:
            arguments.insert(arguments.end(),
                             {"-c:v", "mpeg2video", "-q:v", "2", "-c:a", "mp2", "-f", "vob"});
            break;
        case Source::VobLpcm:
            arguments.insert(arguments.end(),
                             {"-c:v", "mpeg2video", "-q:v", "2", "-c:a", "pcm_s16be", "-f", "vob"});
            break;
        default:
            arguments.insert(arguments.end(),
                             {"-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2", "-f", "mpeg"});
            break;
    }
    arguments.push_back(output);
    return arguments;
}

// mplex's input: an MPEG-2 (DVD) or a constant-rate MPEG-1 (VCD) video
// stream and an MP2 sound stream, which ffmpeg makes.
std::vector<std::vector<std::string>> MplexCommands(Source source, const TempFolder& scratch) {
    const bool dvd = source == Source::MplexDvd;
    const std::string video = scratch.PathOf(dvd ? "video.m2v" : "video.m1v");
    const std::string sound = scratch.PathOf("sound.mp2");
    std::vector<std::string> makeVideo{"ffmpeg",   "-v", "error",
                                       "-nostdin", "-y", "-f",
                                       "lavfi",    "-i", "testsrc=size=352x288:rate=25:duration=6"};
    if (dvd) {
        makeVideo.insert(makeVideo.end(), {"-c:v", "mpeg2video", "-q:v", "2", "-f", "mpeg2video"});
    } else {
        makeVideo.insert(makeVideo.end(),
                         {"-c:v", "mpeg1video", "-b:v", "1150k", "-minrate", "1150k", "-maxrate",
                          "1150k", "-bufsize", "327680", "-f", "mpeg1video"});
    }
    makeVideo.push_back(video);
    return {makeVideo,
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             std::string("sine=frequency=440:duration=6:sample_rate=") + (dvd ? "48000" : "44100"),
             "-c:a", "mp2", "-b:a", "224k", "-f", "mp2", sound},
            {"mplex", "-v", "0", "-f", dvd ? "8" : "1", "-o", scratch.PathOf("source.mpg"), video,
             sound}};
}

// mpegpsmux with MPEG-2 video (mjpegtools' encoder inside GStreamer, in its
// DVD form, so that every group of pictures has a sequence header) or
// H.264 (constrained baseline, which GStreamer's openh264 decodes, its
// parameter sets before every key frame), and MP3 sound. Noise, so that the encoder
// spends its whole rate and mpegpsmux's packs (one for about 0.45 s) grow large.
std::vector<std::string> PsmuxPipeline(Source source, const std::string& output) {
    std::vector<std::string> pipeline{"-q",
                                      "videotestsrc",
                                      "num-buffers=150",
                                      "pattern=snow",
                                      "!",
                                      "video/x-raw,format=I420,width=352,height=288,framerate=25/1",
                                      "!"};
    if (source == Source::PsmuxMpeg2) {
        pipeline.insert(pipeline.end(),
                        {"mpeg2enc", "format=9", "bitrate=8000", "!", "mpegvideoparse"});
    } else {
        pipeline.insert(
            pipeline.end(),
            {"x264enc", source == Source::PsmuxH264Huge ? "bitrate=30000" : "bitrate=8000",
             "speed-preset=ultrafast", "key-int-max=25", "!",
             "video/x-h264,profile=constrained-baseline", "!", "h264parse", "config-interval=-1"});
    }
    pipeline.insert(pipeline.end(),
                    {"!", "mpegpsmux", "name=mux", "!", "filesink", "location=" + output,
                     "audiotestsrc", "num-buffers=282", "!", "audio/x-raw,rate=48000", "!",
                     "lamemp3enc", "!", "mpegaudioparse", "!", "mux."});
    return pipeline;
}

// Makes the source stream as scratch's "source.mpg"; empty, or what failed.
std::string MakeSource(Source source, const TempFolder& scratch) {
    const std::string output = scratch.PathOf("source.mpg");
    std::vector<std::vector<std::string>> commands;
    switch (source) {
        case Source::MplexDvd:
        case Source::MplexVcd:
            commands = MplexCommands(source, scratch);
            break;
        case Source::PsmuxMpeg2:
        case Source::PsmuxH264:
        case Source::PsmuxH264Huge:
            commands.push_back(PsmuxPipeline(source, output));
            commands.back().insert(commands.back().begin(), "gst-launch-1.0");
            break;
        default:
            commands.push_back(EncoderArguments(source, output));
            commands.back().insert(commands.back().begin(), "ffmpeg");
            break;
    }
    for (const auto& command : commands) {
        const auto run = RunProgram(command.front(), {command.begin() + 1, command.end()}, ".",
                                    std::chrono::seconds(120));
        if (run.status != 0) {
            return command.front() + " failed: " + run.err + run.out;
        }
    }
    return {};
}

bool MadeByPsmux(Source source) {
    return source == Source::PsmuxMpeg2 || source == Source::PsmuxH264 ||
           source == Source::PsmuxH264Huge;
}

// The audio, video and private streams whose packets `stream` holds, by
// a walk over its packs and packets.
std::set<std::uint8_t> StreamIds(const std::string& stream) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(stream[at]); };
    const std::string packStart("\x00\x00\x01\xBA", 4);
    std::set<std::uint8_t> ids;
    std::size_t at = 0;
    while (at + 14 <= stream.size()) {
        if (byte(at) != 0 || byte(at + 1) != 0 || byte(at + 2) != 1) {
            at = stream.find(packStart, at);
            if (at == std::string::npos) {
                break;
            }
            continue;
        }
        const std::uint8_t id = byte(at + 3);
        if (id == 0xBA) {
            at += (byte(at + 4) & 0xC0) == 0x40 ? 14 + (byte(at + 13) & 0x07U) : 12;
            continue;
        }
        if (id == 0xBD || (id >= 0xC0 && id <= 0xEF)) {
            ids.insert(id);
        }
        at += 6 + (std::size_t{byte(at + 4)} << 8 | byte(at + 5));
    }
    return ids;
}

// The streams that a block's system header names; 0xB8 stands for every
// audio stream, 0xB9 for every video stream (as mplex names them).
std::set<std::uint8_t> NamedStreams(const std::string& block) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(block[at]); };
    std::set<std::uint8_t> ids;
    const std::size_t header = (byte(4) & 0xC0) == 0x40 ? 14 + (byte(13) & 0x07U) : 12;
    if (block.size() < header + 12 || byte(header + 3) != 0xBB) {
        return ids;
    }
    const std::size_t end = header + 6 + (std::size_t{byte(header + 4)} << 8 | byte(header + 5));
    for (std::size_t at = header + 12; at + 3 <= std::min(end, block.size()); at += 3) {
        const std::uint8_t id = byte(at);
        const auto [first, last] = id == 0xB8   ? std::pair{0xC0, 0xDF}
                                   : id == 0xB9 ? std::pair{0xE0, 0xEF}
                                                : std::pair{int{id}, int{id}};
        for (int each = first; each <= last; ++each) {
            ids.insert(static_cast<std::uint8_t>(each));
        }
    }
    return ids;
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

// Where the recorder ends each file of the series: near a third and two
// thirds of the stream, halfway into a pack or at a pack's start; or
// halfway and a dozen packs before the end, so that the last piece is
// short (far less than the 64 KiB the repair reads) but still a stream that
// GStreamer's type finder can tell.
std::vector<std::size_t> CutPoints(const std::string& stream, Cut cut) {
    const auto packs = PackStarts(stream);
    const auto insidePackAt = [&](std::size_t i) {
        return packs[i] + (packs[i + 1] - packs[i]) / 2;
    };
    const auto packAtOrBefore = [&](std::size_t wanted) {
        std::size_t i = 0;
        while (i + 2 < packs.size() && packs[i + 1] <= wanted) {
            ++i;
        }
        return i;
    };
    std::vector<std::size_t> points;
    if (cut == Cut::NearEnd) {
        points.push_back(insidePackAt(packAtOrBefore(stream.size() / 2)));
        points.push_back(insidePackAt(packs.size() - kLastPiecePacks));
        return points;
    }
    for (int part = 1; part <= kFollowOnFiles; ++part) {
        const std::size_t i = packAtOrBefore(stream.size() * part / (kFollowOnFiles + 1));
        points.push_back(cut == Cut::AtPackBoundary ? packs[i] : insidePackAt(i));
    }
    return points;
}

// What a block of `size` bytes leaves of `piece` for a demultiplexer: the
// piece from its first pack at or after the block's end (the bytes before
// that pack are the tail of a cut packet, which none can use).
std::string BytesPastTheBlock(const std::string& piece, std::size_t size) {
    const auto at = piece.find(std::string("\x00\x00\x01\xBA", 4), size);
    return at == std::string::npos ? std::string() : piece.substr(at);
}

std::string FollowOnName(int number) {
    return "Film#" + std::to_string(number) + ".mpg";
}

// What each client made of one file.
struct Verdicts {
    test::GstreamerPlay gstreamer;
    test::MplayerPlay mplayer;
    test::MpvPlay mpv;
    test::VlcPlay vlc;
    test::Probe probe;
    std::string sniffed;
};

// At least kAudioShare of `whole`.
bool Most(long part, long whole) {
    return static_cast<double>(part) >= std::floor(kAudioShare * static_cast<double>(whole));
}

// What is wrong with a repaired file, held against the client's results on
// the piece's bytes past the block (`tail`) and on the whole unrepaired
// piece; empty when nothing is.
std::vector<std::string> Faults(const Verdicts& mine, const Verdicts& tail,
                                const Verdicts& unrepaired) {
    std::vector<std::string> faults;
    const auto& gst = mine.gstreamer;
    // A short last piece may hold no whole frame: GStreamer then ends in
    // an error on its bytes past the block too.
    if (!gst.finished && tail.gstreamer.finished) {
        faults.push_back("GStreamer did not play it to its end:\n" + gst.log);
    }
    if (gst.video < tail.gstreamer.video - 1 || !Most(gst.audioMs, tail.gstreamer.audioMs)) {
        faults.push_back("GStreamer played " + std::to_string(gst.video) + " frames and " +
                         std::to_string(gst.audioMs) + " ms of sound, the bytes past the block " +
                         std::to_string(tail.gstreamer.video) + " and " +
                         std::to_string(tail.gstreamer.audioMs));
    }
    const auto& mp = mine.mplayer;
    if (mp.video < tail.mplayer.video - 1 || !Most(mp.audioBytes, tail.mplayer.audioBytes)) {
        faults.push_back("mplayer decoded " + std::to_string(mp.video) + " frames and " +
                         std::to_string(mp.audioBytes) +
                         " bytes of sound, the bytes past the block " +
                         std::to_string(tail.mplayer.video) + " and " +
                         std::to_string(tail.mplayer.audioBytes) + ":\n" + mp.log);
    }
    const auto& mpv = mine.mpv;
    if (mpv.video < tail.mpv.video - 1 || !Most(mpv.audioMs, tail.mpv.audioMs)) {
        faults.push_back("mpv played " + std::to_string(mpv.video) + " frames and " +
                         std::to_string(mpv.audioMs) + " ms of sound, the bytes past the block " +
                         std::to_string(tail.mpv.video) + " and " +
                         std::to_string(tail.mpv.audioMs) + ":\n" + mpv.log);
    }
    const auto& vlc = mine.vlc;
    if (vlc.video < tail.vlc.video - 1 || !Most(vlc.audioMs, tail.vlc.audioMs)) {
        faults.push_back("VLC decoded " + std::to_string(vlc.video) + " frames and " +
                         std::to_string(vlc.audioMs) + " ms of sound, the bytes past the block " +
                         std::to_string(tail.vlc.video) + " and " +
                         std::to_string(tail.vlc.audioMs) + ":\n" + vlc.log);
    }
    const auto& probe = mine.probe;
    if (probe.format != "mpeg") {
        faults.push_back("ffprobe: format " + probe.format);
    }
    if (!std::includes(probe.streams.begin(), probe.streams.end(), tail.probe.streams.begin(),
                       tail.probe.streams.end())) {
        faults.push_back("ffprobe: streams " + test::Join(probe.streams) +
                         ", the bytes past the block " + test::Join(tail.probe.streams));
    }
    // The packets between the block and the file's next pack are the
    // repaired file's too: it may start earlier and last longer than the
    // bytes from that pack on, never more than the whole piece.
    if (!tail.probe.streams.empty() && !(probe.start <= tail.probe.start + kStartTolerance &&
                                         probe.start >= unrepaired.probe.start - kStartTolerance)) {
        faults.push_back("ffprobe: starts at " + std::to_string(probe.start) +
                         " s, the bytes past the block at " + std::to_string(tail.probe.start) +
                         " s, the piece at " + std::to_string(unrepaired.probe.start) + " s");
    }
    if (!tail.probe.streams.empty() &&
        !(probe.duration >= tail.probe.duration - kDurationTolerance &&
          probe.duration <= unrepaired.probe.duration + kDurationTolerance)) {
        faults.push_back("ffprobe: lasts " + std::to_string(probe.duration) +
                         " s, the bytes past the block " + std::to_string(tail.probe.duration) +
                         " s, the piece " + std::to_string(unrepaired.probe.duration) + " s");
    }
    // No stale frames: never more than the piece holds.
    if (probe.videoFrames > unrepaired.probe.videoFrames) {
        faults.push_back("ffprobe: " + std::to_string(probe.videoFrames) +
                         " video frames, the piece holds " +
                         std::to_string(unrepaired.probe.videoFrames));
    }
    // Each stream's first frame in those packets may be cut, one error line
    // each; frames there whose reference pictures the cut took are the
    // unrepaired piece's errors too.
    if (probe.errorLines > std::max(tail.probe.errorLines, unrepaired.probe.errorLines) +
                               static_cast<long>(unrepaired.probe.streams.size())) {
        faults.push_back("ffprobe: " + std::to_string(probe.errorLines) +
                         " decoder error lines, the bytes past the block " +
                         std::to_string(tail.probe.errorLines) + ":\n" + probe.log);
    }
    if (mine.sniffed.find("MPEG") == std::string::npos) {
        faults.push_back("file(1) says: " + mine.sniffed);
    }
    return faults;
}

class HeaderRepairMediaTest : public ::testing::TestWithParam<MediaCase> {
  protected:
    void SetUp() override {
        for (const char* program : {"ffmpeg", "ffprobe"}) {
            if (!test::IsInPath(program)) {
                GTEST_SKIP() << program << " is not installed: the media cannot be made and judged";
            }
        }
        const std::string missing = test::PrepareGstreamer();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_TRUE(test::IsInPath("mplex")) << "mplex is not installed (scripts/test installs it)";
    }

    // The block kestavo-header makes from Film.mpg, in a folder of its own;
    // empty where a 64-byte block cannot hold the recording's headers.
    std::string MakeTemplate(std::uint32_t size, const TempFolder& work) {
        std::vector<std::string> arguments;
        if (size != kDefaultSize) {
            arguments = {"--size", std::to_string(size)};
        }
        arguments.push_back(pieces.PathOf("Film.mpg"));
        const auto run = RunProgram(KESTAVO_HEADER_TOOL, arguments, work.Path());
        if (size == kSmallestHeader && run.status != 0 &&
            run.err.find("more than a template of 64 bytes holds") != std::string::npos) {
            std::cout << "kestavo-header --size 64: " << run.err;
            return {};
        }
        EXPECT_EQ(run.status, 0) << run.err;
        std::cout << "kestavo-header "
                  << (size == kDefaultSize ? "" : "--size " + std::to_string(size)) << ": "
                  << run.out;
        return work.Read(kHeaderFileName);
    }

    // As the program does: the template loaded from the working folder,
    // the basic file chosen, Start, ticks until every follow-on file is done.
    static void Repair(const TempFolder& work, const TempFolder& rec) {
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
        for (int attempt = 0; attempt < 100 && cycle.Counter() <= kFollowOnFiles; ++attempt) {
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

    TempFolder pieces;  // the series as the recorder wrote it
    TempFolder scratch;
};

TEST_P(HeaderRepairMediaTest, EveryRepairedFilePlaysAllThatItsBytesPastTheBlockHold) {
    const MediaCase& c = GetParam();
    const std::string made = MakeSource(c.source, scratch);
    ASSERT_TRUE(made.empty()) << made;
    const std::string stream = scratch.Read("source.mpg");
    const std::set<std::uint8_t> streams = StreamIds(stream);

    const auto points = CutPoints(stream, c.cut);
    std::string series = "cut at";
    std::vector<std::string> piece;
    std::size_t begin = 0;
    for (int number = 0; number <= kFollowOnFiles; ++number) {
        const std::size_t end = number < kFollowOnFiles ? points[number] : stream.size();
        piece.push_back(stream.substr(begin, end - begin));
        pieces.Write(number == 0 ? "Film.mpg" : FollowOnName(number), piece.back());
        series += number < kFollowOnFiles ? " " + std::to_string(end) : "";
        begin = end;
    }
    series += " of " + std::to_string(stream.size()) + " bytes";

    // Each block repairs a series of its own.
    struct Repaired {
        std::string label;
        std::string block;
        std::unique_ptr<TempFolder> rec = std::make_unique<TempFolder>();
    };
    std::vector<Repaired> repairs;
    for (const std::uint32_t size : kBlockSizes) {
        const TempFolder work;
        Repaired repaired{size == kDefaultSize ? "default block" : "block " + std::to_string(size),
                          MakeTemplate(size, work)};
        if (repaired.block.empty() && size == kSmallestHeader) {
            continue;
        }
        ASSERT_FALSE(repaired.block.empty());
        const std::set<std::uint8_t> named = NamedStreams(repaired.block);
        EXPECT_TRUE(std::includes(named.begin(), named.end(), streams.begin(), streams.end()))
            << repaired.label << " names " << named.size() << " of the stream's " << streams.size()
            << " streams";
        for (int number = 0; number <= kFollowOnFiles; ++number) {
            repaired.rec->Write(number == 0 ? "Film.mpg" : FollowOnName(number), piece[number]);
        }
        ASSERT_NO_FATAL_FAILURE(Repair(work, *repaired.rec));
        repaired.label += " (" + std::to_string(repaired.block.size()) + " bytes)";
        repairs.push_back(std::move(repaired));
    }

    // The recording's first 2048 bytes are not one clean pack: written as
    // they are, stale frames and all.
    const TempFolder rawWork;
    const TempFolder rawRec;
    const std::string prefix = stream.substr(0, 2048);
    rawWork.Write(kHeaderFileName, prefix);
    for (int number = 0; number <= kFollowOnFiles; ++number) {
        rawRec.Write(number == 0 ? "Film.mpg" : FollowOnName(number), piece[number]);
    }
    ASSERT_NO_FATAL_FAILURE(Repair(rawWork, rawRec));

    // Every file each client judges: the repaired files, the pieces and the
    // pieces' bytes past each block.
    std::map<std::string, Verdicts> verdicts;
    std::vector<std::string> judged;
    const TempFolder past;
    for (int number = 1; number <= kFollowOnFiles; ++number) {
        judged.push_back(pieces.PathOf(FollowOnName(number)));
        for (const auto& repaired : repairs) {
            judged.push_back(repaired.rec->PathOf(FollowOnName(number)));
            const std::string name =
                std::to_string(repaired.block.size()) + "-" + FollowOnName(number);
            past.Write(name, BytesPastTheBlock(piece[number], repaired.block.size()));
            judged.push_back(past.PathOf(name));
        }
    }
    std::sort(judged.begin(), judged.end());
    judged.erase(std::unique(judged.begin(), judged.end()), judged.end());
    std::vector<std::function<void()>> jobs;
    std::vector<std::unique_ptr<TempFolder>> clientScratch;
    for (const auto& path : judged) {
        Verdicts& v = verdicts[path];
        for (int client = 0; client < 4; ++client) {
            clientScratch.push_back(std::make_unique<TempFolder>());
        }
        const std::string forGstreamer = clientScratch[clientScratch.size() - 4]->Path();
        const std::string forMplayer = clientScratch[clientScratch.size() - 3]->Path();
        const std::string forMpv = clientScratch[clientScratch.size() - 2]->Path();
        const std::string forVlc = clientScratch.back()->Path();
        jobs.emplace_back(
            [&v, path, forGstreamer] { v.gstreamer = test::PlayInGstreamer(path, forGstreamer); });
        jobs.emplace_back(
            [&v, path, forMplayer] { v.mplayer = test::PlayInMplayer(path, forMplayer); });
        jobs.emplace_back([&v, path, forMpv] { v.mpv = test::PlayInMpv(path, forMpv); });
        jobs.emplace_back([&v, path, forVlc] { v.vlc = test::PlayInVlc(path, forVlc); });
        jobs.emplace_back([&v, path] { v.probe = test::ProbeFile(path); });
        jobs.emplace_back([&v, path] { v.sniffed = test::Sniff(path); });
    }
    test::RunTogether(jobs, kClientThreads);
    // A client that could not run at all (a folder it may not read, a
    // missing plugin) decodes nothing of any file, and every comparison
    // above would pass.
    std::map<std::string, long> decoded;
    for (const auto& [path, v] : verdicts) {
        decoded["GStreamer"] += v.gstreamer.video;
        decoded["mplayer"] += v.mplayer.video;
        decoded["mpv"] += v.mpv.video;
        decoded["VLC"] += v.vlc.video;
        decoded["ffprobe"] += v.probe.videoFrames;
    }
    for (const auto& [client, frames] : decoded) {
        EXPECT_GT(frames, 0) << client << " decoded no frame of any file of the series";
    }

    std::vector<std::string> faults;
    for (int number = 1; number <= kFollowOnFiles; ++number) {
        const std::string name = FollowOnName(number);
        const Verdicts& unrepaired = verdicts[pieces.PathOf(name)];
        for (const auto& repaired : repairs) {
            const std::string written = repaired.rec->Read(name);
            const std::size_t size = repaired.block.size();
            const Verdicts& mine = verdicts[repaired.rec->PathOf(name)];
            const Verdicts& tail = verdicts[past.PathOf(std::to_string(size) + "-" + name)];
            std::cout << name << ", " << repaired.label << ": GStreamer frames/ms "
                      << mine.gstreamer.video << "/" << mine.gstreamer.audioMs
                      << " (past the block " << tail.gstreamer.video << "/"
                      << tail.gstreamer.audioMs << ", piece " << unrepaired.gstreamer.video << "/"
                      << unrepaired.gstreamer.audioMs << "), mplayer frames/sound "
                      << mine.mplayer.video << "/" << mine.mplayer.audioBytes << " ("
                      << tail.mplayer.video << "/" << tail.mplayer.audioBytes << ", piece "
                      << unrepaired.mplayer.video << "/" << unrepaired.mplayer.audioBytes
                      << "), mpv frames/ms " << mine.mpv.video << "/" << mine.mpv.audioMs << " ("
                      << tail.mpv.video << "/" << tail.mpv.audioMs << ", piece "
                      << unrepaired.mpv.video << "/" << unrepaired.mpv.audioMs
                      << "), VLC frames/ms " << mine.vlc.video << "/" << mine.vlc.audioMs << " ("
                      << tail.vlc.video << "/" << tail.vlc.audioMs << ", piece "
                      << unrepaired.vlc.video << "/" << unrepaired.vlc.audioMs
                      << "), ffprobe start " << mine.probe.start << " (piece "
                      << unrepaired.probe.start << "), file: " << mine.sniffed << "\n";
            std::vector<std::string> found = Faults(mine, tail, unrepaired);
            if (written.size() != std::max(size, piece[number].size()) ||
                written.compare(size, std::string::npos, piece[number],
                                std::min(size, piece[number].size())) != 0) {
                found.emplace_back("a byte past the template changed");
            }
            std::transform(found.begin(), found.end(), std::back_inserter(faults),
                           [&](const std::string& fault) {
                               return std::string(name)
                                   .append(", ")
                                   .append(repaired.label)
                                   .append(": ")
                                   .append(fault);
                           });
        }
    }
    std::string listed;
    for (const auto& fault : faults) {
        listed += fault + "\n";
    }
    EXPECT_TRUE(faults.empty()) << series << "\n" << listed;

    int rawFaults = 0;
    for (int number = 1; number <= kFollowOnFiles; ++number) {
        const std::string name = FollowOnName(number);
        const std::string written = rawRec.Read(name);
        const std::size_t kept = std::min(prefix.size(), piece[number].size());
        EXPECT_EQ(written.substr(0, prefix.size()), prefix) << name;
        EXPECT_EQ(written.substr(kept), piece[number].substr(kept)) << name;
        const test::Probe raw = test::ProbeFile(rawRec.PathOf(name));
        const test::Probe& unrepaired = verdicts[pieces.PathOf(name)].probe;
        rawFaults += (raw.videoFrames > unrepaired.videoFrames ? 1 : 0) +
                     (std::fabs(raw.start - unrepaired.start) > 2 * kStartTolerance ? 1 : 0) +
                     (std::fabs(raw.duration - unrepaired.duration) > kDurationTolerance ? 1 : 0);
    }
    // The DVD stream's first 2048 bytes are a whole navigation pack, which
    // a demultiplexer skips; the other streams' first pack carries the basic
    // file's first video frame, and ffprobe shows it in the repaired files.
    if (c.source == Source::VobMp2 || c.source == Source::VobLpcm || c.source == Source::Mpeg1) {
        EXPECT_GT(rawFaults, 0) << "the raw prefix's stale frames went unseen";
    }
}

std::vector<MediaCase> Cases() {
    const std::pair<Source, const char*> sources[] = {{Source::Dvd, "Dvd"},
                                                      {Source::Svcd, "Svcd"},
                                                      {Source::Vcd, "Vcd"},
                                                      {Source::VobMp2, "VobMp2"},
                                                      {Source::VobLpcm, "VobLpcm"},
                                                      {Source::Mpeg1, "Mpeg1"},
                                                      {Source::MplexDvd, "MplexDvd"},
                                                      {Source::MplexVcd, "MplexVcd"},
                                                      {Source::PsmuxMpeg2, "PsmuxMpeg2"},
                                                      {Source::PsmuxH264, "PsmuxH264"},
                                                      {Source::PsmuxH264Huge, "PsmuxH264Huge"}};
    const std::pair<Cut, const char*> cuts[] = {{Cut::InsidePack, "InsidePack"},
                                                {Cut::AtPackBoundary, "AtPackBoundary"},
                                                {Cut::NearEnd, "NearEnd"}};
    std::vector<MediaCase> cases;
    for (const auto& [source, sourceName] : sources) {
        for (const auto& [cut, cutName] : cuts) {
            // Six seconds of mpegpsmux are some 14 packs: no short last
            // piece of a dozen.
            if (cut == Cut::NearEnd && MadeByPsmux(source)) {
                continue;
            }
            cases.push_back({std::string(sourceName) + cutName, source, cut});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Series, HeaderRepairMediaTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MediaCase>& row) {
                             return row.param.name;
                         });

// A header made from a recording of the other MPEG version: kestavo-watch
// writes it as it is into every file and says once, on standard error, why
// and what to do.
struct MismatchCase {
    std::string name;
    Source header;     // the recording the header is made from
    Source recording;  // the one that is cut into the series
    std::string line;
};

void PrintTo(const MismatchCase& c, std::ostream* out) {
    *out << c.name;
}

class MismatchedTemplateTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(MismatchedTemplateTest, IsWrittenAsItIsAndNamedOnceOnStandardError) {
    const MismatchCase& c = GetParam();
    if (!test::IsInPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed: the media cannot be made";
    }
    const TempFolder headerSource;
    const TempFolder recordingSource;
    for (const auto& [source, folder] :
         {std::pair{c.header, &headerSource}, std::pair{c.recording, &recordingSource}}) {
        const std::string made = MakeSource(source, *folder);
        ASSERT_TRUE(made.empty()) << made;
    }
    const TempFolder work;
    const auto run =
        RunProgram(KESTAVO_HEADER_TOOL, {headerSource.PathOf("source.mpg")}, work.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string block = work.Read(kHeaderFileName);

    const std::string stream = recordingSource.Read("source.mpg");
    const auto points = CutPoints(stream, Cut::InsidePack);
    const TempFolder rec;
    std::vector<std::string> piece;
    for (std::size_t number = 0, begin = 0; number <= points.size(); ++number) {
        const std::size_t end = number < points.size() ? points[number] : stream.size();
        piece.push_back(stream.substr(begin, end - begin));
        rec.Write(number == 0 ? "Film.mpg" : FollowOnName(static_cast<int>(number)), piece.back());
        begin = end;
    }

    test::WatchRun watch({rec.PathOf("Film.mpg")}, work.Path());
    ASSERT_TRUE(watch.WaitForOutLines(points.size())) << watch.Err();
    EXPECT_EQ(watch.Err(), "kestavo-watch: " + c.line + "\n");
    for (std::size_t number = 1; number <= points.size(); ++number) {
        const std::string name = FollowOnName(static_cast<int>(number));
        EXPECT_EQ(watch.OutLines().at(number - 1), "Header \"" + name + "\" restored!");
        const std::string written = rec.Read(name);
        EXPECT_EQ(written.substr(0, block.size()), block) << name;
        EXPECT_EQ(written.substr(block.size()), piece[number].substr(block.size())) << name;
    }
    ASSERT_TRUE(watch.RequestEnd(test::EndRequest::Terminate));
    EXPECT_EQ(watch.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MismatchedTemplateTest,
    ::testing::Values(
        MismatchCase{"Mpeg2HeaderOnMpeg1", Source::VobMp2, Source::Mpeg1,
                     "header.mpeg is MPEG-2 but \"Film#1.mpg\" is MPEG-1: the header goes in as "
                     "it is and players may show little of the files; make the header from this "
                     "recording with kestavo-header"},
        MismatchCase{"Mpeg1HeaderOnMpeg2", Source::Mpeg1, Source::VobMp2,
                     "header.mpeg is MPEG-1 but \"Film#1.mpg\" is MPEG-2: the header goes in as "
                     "it is and players may show little of the files; make the header from this "
                     "recording with kestavo-header"}),
    [](const ::testing::TestParamInfo<MismatchCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
