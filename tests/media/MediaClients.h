#pragma once

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The players and sniffers that judge a repaired file, none of which shares
// code with the ffmpeg that made it (ffprobe and mpv aside): GStreamer's
// decodebin without its libav plugin, mplayer's and VLC's own program-stream
// demuxers, file(1). mpv reads program streams with ffmpeg's demuxer (libavformat), so
// it tells little that ffprobe does not; it judges all the same because it
// is what many users play a recording with, and its player core (its own
// timing, its handling of a stream that starts late) is not ffprobe's.
namespace kestavo::test {

// What GStreamer's playbin (its decodebin) made of a file: frames and milliseconds of
// sound decoded.
struct GstreamerPlay {
    long video = 0;
    long audioMs = 0;
    bool finished = false;  // ended by itself, neither hung nor failed
    std::string log;
};

// What mplayer with -demuxer mpegps decoded: frames and bytes of sound.
struct MplayerPlay {
    long video = 0;
    long audioBytes = 0;
    std::string log;
};

// What mpv decoded and played out: frames and milliseconds of sound.
struct MpvPlay {
    long video = 0;
    long audioMs = 0;
    std::string log;
};

// What VLC (its own program-stream demuxer, ffmpeg's video decoders)
// decoded: frames and milliseconds of sound.
struct VlcPlay {
    long video = 0;
    long audioMs = 0;
    std::string log;
};

struct Probe {
    std::string format;
    double start = NAN;
    double duration = NAN;
    std::set<std::string> streams;  // "video mpeg2video", "audio mp2"
    long videoFrames = 0;
    long errorLines = 0;
    std::string log;  // ffprobe's own words, for a failure message
};

// Makes sure every client is installed and GStreamer cannot use ffmpeg's
// decoders: when the libav plugin is installed, later runs see a plugin
// folder without it. Empty when all is ready; else what is missing.
std::string PrepareGstreamer();

// `scratch`: a folder for the decoded frames and sound.
GstreamerPlay PlayInGstreamer(const std::string& path, const std::string& scratch);
MplayerPlay PlayInMplayer(const std::string& path, const std::string& scratch);
MpvPlay PlayInMpv(const std::string& path, const std::string& scratch);
VlcPlay PlayInVlc(const std::string& path, const std::string& scratch);
// Decodes the whole file; every error ffprobe logs is one line.
Probe ProbeFile(const std::string& path);
// What file(1) says the file is.
std::string Sniff(const std::string& path);

// Runs the jobs on a few threads at once and returns when all are done.
void RunTogether(const std::vector<std::function<void()>>& jobs, unsigned threads);

std::string Join(const std::set<std::string>& items);

}  // namespace kestavo::test
