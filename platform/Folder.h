#pragma once

#include <optional>
#include <string_view>

#include "platform/FileIdentity.h"
#include "platform/NativeHandle.h"

namespace kestavo::platform {

// A folder held open so that files can be opened by bare name inside it,
// whatever happens to the process's working directory or to the folder's
// path afterwards. Linux holds a directory descriptor for openat; Windows
// holds the folder's absolute path and a handle that keeps the folder from
// being renamed or removed.
class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // An empty path means the working directory at the moment of the call.
    // Returns a folder that IsOpen() is false for when the path names no
    // folder that can be searched.
    static Folder Open(std::string_view path);

    [[nodiscard]] bool IsOpen() const { return native_.IsOpen(); }
    [[nodiscard]] const NativeFolder& Native() const { return native_; }

    // The identity of the file that the bare `name` in this folder leads to
    // (a link is followed), without opening it for reading or writing; empty
    // when there is none.
    [[nodiscard]] FileIdentity IdentityOf(const char* name) const;

    // From now on, follows the opens and closes of the files created in the
    // folder, so that ExclusiveFile::OpenForWriting can tell whether anyone
    // still has such a file open where nothing else can tell it (Linux: a
    // file of another user, for which no lease is granted; an inotify
    // watch). Windows needs no such evidence: share mode 0 is enough there,
    // and both calls do nothing.
    void FollowOpens();

    // Takes in what has happened in the folder since the last call, without
    // waiting; called on every tick, so that nothing piles up while the
    // cycle is stopped.
    void CatchUp() const;

  private:
    explicit Folder(const NativeFolder& native) : native_(native) {}
    void Close() noexcept;

    NativeFolder native_;
};

}  // namespace kestavo::platform
