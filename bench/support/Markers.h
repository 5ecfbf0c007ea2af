#pragma once

#include <string>
#include <string_view>

namespace kestavo::bench {

// Empty files that the recorder and the late reader create in a folder of
// their own at the moments that matter. The observer watches that folder
// and the series folder on one inotify queue, whose order is the kernel's,
// so a write to a file that comes after its marker was written by someone
// else. Kestavo's failed attempts open and close files too, so the
// recorder's own close cannot be told from theirs in the event stream.
enum class Marker {
    Closing,  // the recorder is done writing and closes the file now
    Free,     // the late reader has closed the file again
};

inline constexpr std::string_view kClosingSuffix = ".closing";
inline constexpr std::string_view kFreeSuffix = ".free";

std::string MarkerFileName(std::string_view fileName, Marker marker);

// Creates the marker in `markerFolder`; returns false when that fails.
bool PlaceMarker(const std::string& markerFolder, std::string_view fileName, Marker marker);

}  // namespace kestavo::bench
