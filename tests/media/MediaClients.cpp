#include "tests/media/MediaClients.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/tools/RunProgram.h"

namespace kestavo::test {
namespace {

constexpr auto kPlayTimeout = std::chrono::seconds(60);

constexpr long kGreyFrame = 16L * 16;
constexpr long kPlanarFrame = kGreyFrame * 3 / 2;  // 16 x 16 I420
constexpr long kSoundBytesPerMs = 8L * 2;

// A file that is missing or cannot be examined counts as 0 bytes, so a player that wrote nothing
// yields zero frames and sound instead of an exception.
long SizeOf(const std::string& path) {
    std::error_code fault;
    const auto size = std::filesystem::file_size(path, fault);
    return fault ? 0 : static_cast<long>(size);
}

// Splits "codec_type=video|codec_name=mpeg2video" into two entries. Only the first '=' of a part
// divides it, a part without one is dropped, and a repeated key keeps its last value.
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

// ffprobe prints "N/A" for a value it does not know; that, like a field that is absent and so
// empty, becomes NAN.
double Number(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return NAN;
    }
}

// A file: URI of an absolute path ('#' in "Film#1.mpg" would end it).
std::string FileUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        // A plain char may be negative for bytes above 0x7F, which isalnum does not accept and
        // which would spoil the table index below. '#' is 0x23 and becomes "%23"; a UTF-8 letter
        // is escaped byte by byte.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 0x0F];
        }
    }
    return uri;
}

bool Inspects(const std::string& feature) {
    return RunProgram("gst-inspect-1.0", {feature}, ".").status == 0;
}

}  // namespace

std::string PrepareGstreamer() {
    const std::array<const char*, 5> programs{"gst-launch-1.0", "gst-inspect-1.0", "mplayer", "mpv",
                                              "file"};
    const auto* missing = std::find_if(programs.begin(), programs.end(),
                                       [](const char* program) { return !IsInPath(program); });
    if (missing != programs.end()) {
        return std::string(*missing) + " is not installed (scripts/test installs it)";
    }
    if (Inspects("avdec_mpeg2video")) {
        // The libav plugin is installed: a plugin folder of links to every
        // other plugin, and a registry of its own, hide it from the runs.
        const auto run = RunProgram("gst-inspect-1.0", {"coreelements"}, ".");
        const auto at = run.out.find("Filename");
        if (at == std::string::npos) {
            return "gst-inspect-1.0 names no plugin folder";
        }
        const auto start = run.out.find('/', at);
        const auto end = run.out.find('\n', start);
        const std::filesystem::path folder =
            std::filesystem::path(run.out.substr(start, end - start)).parent_path();
        static const TempFolder plugins;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename() != "libgstlibav.so") {
                std::filesystem::create_symlink(entry.path(),
                                                plugins.PathOf(entry.path().filename().string()));
            }
        }
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.Path().c_str(), 1);
        setenv("GST_PLUGIN_PATH_1_0", "", 1);
        setenv("GST_REGISTRY_1_0", plugins.PathOf("registry.bin").c_str(), 1);
        // Asked again: the runs now see another plugin folder.
        // cppcheck-suppress knownConditionTrueFalse
        if (Inspects("avdec_mpeg2video")) {
            return "GStreamer's libav plugin could not be hidden";
        }
    }
    const std::array<const char*, 8> features{"playbin",        "mpegpsdemux", "mpeg2dec",
                                              "mpg123audiodec", "dvdlpcmdec",  "a52dec",
                                              "openh264dec",    "mpegpsmux"};
    const auto* lacking = std::find_if(features.begin(), features.end(),
                                       [](const char* feature) { return !Inspects(feature); });
    if (lacking != features.end()) {
        return std::string("GStreamer lacks ") + *lacking +
               " (gstreamer1.0-plugins-good, -bad and -ugly; scripts/test installs them)";
    }
    return {};
}

GstreamerPlay PlayInGstreamer(const std::string& path, const std::string& scratch) {
    // playbin, as a desktop player uses it: its decodebin, and sinks for the
    // streams found only. Each frame is scaled to 16 x 16 grey bytes, the
    // sound to 8 kHz mono 16-bit, so the files' sizes count what was
    // decoded; as fast as it decodes, not in real time.
    const std::string frames = scratch + "/frames.gray";
    const std::string sound = scratch + "/sound.s16";
    const auto run = RunProgram(
        "gst-launch-1.0",
        {"-q", "playbin", "uri=" + FileUri(path),
         "video-sink=videoconvert ! videoscale ! video/x-raw,format=GRAY8,width=16,height=16 ! "
         "filesink sync=false location=" +
             frames,
         "audio-sink=audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 "
         "! filesink sync=false location=" +
             sound},
        ".", kPlayTimeout);
    GstreamerPlay play;
    // Whole frames only: 2560 bytes are 10 frames, and a cut-off last one is dropped. Likewise
    // 16000 bytes of sound are 1000 ms.
    play.video = SizeOf(frames) / kGreyFrame;
    play.audioMs = SizeOf(sound) / kSoundBytesPerMs;
    play.finished = run.status == 0;
    play.log = run.out + run.err;
    return play;
}

MplayerPlay PlayInMplayer(const std::string& path, const std::string& scratch) {
    const std::string frames = scratch + "/frames.md5";
    const std::string sound = scratch + "/sound.wav";
    const auto run = RunProgram(
        "mplayer",
        {"-nolirc", "-noconfig", "all", "-really-quiet", "-demuxer", "mpegps", "-vo",
         "md5sum:outfile=" + frames, "-ao", "pcm:fast:file=" + sound, "-benchmark", path},
        ".", kPlayTimeout);
    MplayerPlay play;
    // Without a sound file the difference is -44, which is raised to 0.
    play.audioBytes = std::max<long>(SizeOf(sound) - 44, 0);  // past the WAV header
    std::ifstream list(frames);
    // The md5sum output writes one line per frame, so the lines are the frame count.
    for (std::string line; std::getline(list, line);) {
        ++play.video;
    }
    play.log = run.err;
    return play;
}

MpvPlay PlayInMpv(const std::string& path, const std::string& scratch) {
    // Each frame that reaches the video output becomes a file of its own,
    // so the frames are counted from what mpv put out, not from its
    // terminal's words, which change from version to version; the sound as
    // in GStreamer's run. --untimed and --framedrop=no: as fast as it
    // decodes, and no frame skipped to keep up. No configuration, no
    // resumed position, no subtitle or sound file found beside the file;
    // one decoder thread, as the other clients run beside it.
    const std::string frames = scratch + "/frames";
    const std::string sound = scratch + "/sound.s16";
    std::filesystem::create_directories(frames);
    const auto run = RunProgram("mpv",
                                {"--no-config",
                                 "--really-quiet",
                                 "--untimed",
                                 "--framedrop=no",
                                 "--resume-playback=no",
                                 "--load-scripts=no",
                                 "--sub-auto=no",
                                 "--audio-file-auto=no",
                                 "--vd-lavc-threads=1",
                                 "--vf=scale=16:16",
                                 "--vo=image",
                                 "--vo-image-format=png",
                                 "--vo-image-png-compression=0",
                                 "--vo-image-outdir=" + frames,
                                 "--ao=pcm",
                                 "--ao-pcm-file=" + sound,
                                 "--ao-pcm-waveheader=no",
                                 "--audio-format=s16",
                                 "--audio-samplerate=8000",
                                 "--audio-channels=mono",
                                 "--",
                                 path},
                                ".", kPlayTimeout);
    MpvPlay play;
    for (const auto& entry : std::filesystem::directory_iterator(frames)) {
        play.video += entry.path().extension() == ".png" ? 1 : 0;
    }
    play.audioMs = SizeOf(sound) / kSoundBytesPerMs;
    play.log = run.out + run.err;
    return play;
}

VlcPlay PlayInVlc(const std::string& path, const std::string& scratch) {
    // VLC's transcoder as the output: no window and no sound card, not in
    // real time. Each decoded frame is scaled to 16 x 16 I420 and each
    // stream written raw to a file of its own, so the files' sizes count
    // what was decoded. VLC refuses to run as root: there it runs as
    // nobody, on a copy of the file in a scratch folder nobody may use
    // (under a temporary folder nobody may enter, as /tmp); the copy's plain
    // name also keeps a '#' out of VLC's reading of the path.
    const bool root = geteuid() == 0;
    const std::string input = scratch + "/input.mpg";
    std::filesystem::copy_file(path, input);
    std::vector<std::string> arguments;
    if (root) {
        const passwd* nobody = getpwnam("nobody");
        const auto uid = nobody != nullptr ? nobody->pw_uid : 65534;
        const auto gid = nobody != nullptr ? nobody->pw_gid : 65534;
        std::filesystem::permissions(scratch, std::filesystem::perms::all);
        std::filesystem::permissions(input, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
        arguments = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                     "--clear-groups", "env"};
    }
    const std::string frames = scratch + "/frames.i420";
    const std::string sound = scratch + "/sound.s16";
    const std::vector<std::string> vlc{
        "HOME=" + scratch,
        "cvlc",
        "--quiet",
        "--intf=dummy",
        "--play-and-exit",
        "--no-sub-autodetect-file",
        "--sout=#duplicate{dst=\"transcode{vcodec=I420,width=16,height=16}"
        ":std{access=file,mux=raw,dst=" +
            frames +
            "}\",select=video,dst=\"transcode{acodec=s16l,"
            "channels=1,samplerate=8000}:std{access=file,mux=raw,dst=" +
            sound + "}\",select=audio}",
        FileUri(input),
        "vlc://quit"};
    arguments.insert(arguments.end(), vlc.begin(), vlc.end());
    const auto run = RunProgram(root ? "setpriv" : "env", arguments, ".", kPlayTimeout);
    VlcPlay play;
    play.video = SizeOf(frames) / kPlanarFrame;
    play.audioMs = SizeOf(sound) / kSoundBytesPerMs;
    play.log = run.out + run.err;
    return play;
}

Probe ProbeFile(const std::string& path) {
    // "repeat" stops ffprobe from folding equal messages into one, which would lower errorLines.
    // -count_frames makes it decode the streams to fill nb_read_frames, and compact=p=0 prints
    // each section as one line of key=value parts without its name in front.
    const auto run = RunProgram(
        "ffprobe",
        {"-loglevel", "repeat+error", "-count_frames", "-show_entries",
         "format=format_name,start_time,duration:stream=codec_type,codec_name,nb_read_frames",
         "-of", "compact=p=0", path},
        ".", kPlayTimeout);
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
            // A set, so two mp2 tracks appear as a single "audio mp2".
            probe.streams.insert(fields["codec_type"] + " " + fields["codec_name"]);
            if (fields["codec_type"] == "video") {
                const double frames = Number(fields["nb_read_frames"]);
                // Sums over the video streams. The test for NAN comes first because converting it
                // to long is undefined.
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

std::string Sniff(const std::string& path) {
    const auto run = RunProgram("file", {"-b", path}, ".");
    // Without a line end, find gives npos and substr keeps the whole output.
    return run.out.substr(0, run.out.find('\n'));
}

// Workers draw indices from one shared counter, so each job is started once, by whichever thread
// is free. With 3 jobs and 2 threads the counter ends at 5, as each worker draws one index past
// the end before it stops. Zero threads run nothing. An exception that leaves a job ends the whole
// process, and jobs must guard whatever data they share.
void RunTogether(const std::vector<std::function<void()>>& jobs, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            for (std::size_t job = next++; job < jobs.size(); job = next++) {
                jobs[job]();
            }
        });
    }
    // The workers hold references to the counter and the job list, so they must end before this
    // function returns.
    for (auto& worker : workers) {
        worker.join();
    }
}

// Items come in the set's sorted order: "video mpeg2video" and "audio mp2" give "audio mp2, video
// mpeg2video", whatever the order of insertion.
std::string Join(const std::set<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

}  // namespace kestavo::test
