#pragma once

#ifndef _WIN32

#include <sys/types.h>
#include <string>

#include "tests/support/TempFolder.h"

namespace kestavo::test {

// Linux: a file whose size says 256 bytes of which every read delivers only
// the first 64, to any reader. It is a PCI device's configuration space as
// a FUSE mirror shows it (bindfs, read-only): the kernel gives an opener
// without CAP_SYS_ADMIN over the machine only the first 64 bytes, and the
// mirror's daemon is root in a user namespace of its own, so it opens the
// device's file as such a reader, while the mirror reports the real size.
// The reader itself keeps every privilege, so it sees every process and
// nothing it cannot look at stands in for an opener.
//
// The mirror is mounted in the daemon's own mount namespace, reached
// through /proc/<daemon>/root: no other process sees it, and it goes with
// the daemon, which ends with this object or with the test program.
class ShortReadFile {
  public:
    ShortReadFile();
    ~ShortReadFile();
    ShortReadFile(const ShortReadFile&) = delete;
    ShortReadFile& operator=(const ShortReadFile&) = delete;

    // Empty when this machine cannot show one; WhyNot says why.
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] const std::string& WhyNot() const { return whyNot_; }

  private:
    void Start(const std::string& device);
    void Check(const std::string& config);

    TempFolder folder_;
    pid_t daemon_ = -1;
    std::string path_;
    std::string whyNot_;
};

}  // namespace kestavo::test

#endif
