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

  private:
    explicit Folder(const NativeFolder& native) : native_(native) {}
    void Close() noexcept;

    NativeFolder native_;
};

}  // namespace kestavo::platform
