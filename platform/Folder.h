#pragma once

#include <string_view>

#include "platform/NativeHandle.h"

namespace kestavo::platform {

// A folder held open so that files can be opened by bare name inside it,
// whatever happens to the process's working directory or to the folder's
// path afterwards. On POSIX this is a directory descriptor for openat.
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

    [[nodiscard]] bool IsOpen() const { return handle_ != kNoHandle; }
    [[nodiscard]] NativeHandle Native() const { return handle_; }

  private:
    explicit Folder(NativeHandle handle) : handle_(handle) {}
    void Close() noexcept;

    NativeHandle handle_ = kNoHandle;
};

}  // namespace kestavo::platform
