/*
 * Builds marker names by suffix and creates the empty files.
 */
#include "bench/support/Markers.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestavo::bench {

std::string MarkerFileName(std::string_view fileName, Marker marker) {
    std::string name(fileName);
    name += marker == Marker::Closing ? kClosingSuffix : kFreeSuffix;
    return name;
}

bool PlaceMarker(const std::string& markerFolder, std::string_view fileName, Marker marker) {
    const std::string path = markerFolder + "/" + MarkerFileName(fileName, marker);
    // Opening is all a marker needs, so nothing is written. One that already exists is truncated
    // and still counts as success.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace kestavo::bench
