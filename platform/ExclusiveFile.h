#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Folder.h"
#include "platform/NativeHandle.h"

namespace kestavo::platform {

// Result of one read or write call: whether the call succeeded, and how
// many bytes it moved. A short count with ok set is possible and is the
// caller's to judge.
struct IoResult {
    bool ok = false;
    std::size_t count = 0;
};

// A file opened so that no other process has it open at the same time.
// Opening fails while any other descriptor of the file is open anywhere;
// while the object lives, other openers are kept out as far as the
// platform allows. Closing (or destruction) ends that.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // An existing regular file, for reading, by a name relative to the
    // working directory. Never creates anything; never blocks.
    static ExclusiveFile OpenForReading(const char* name);

    // An existing regular file in `folder`, for writing at offset 0, without
    // creating or truncating it. `name` must be a bare file name; a name
    // with a folder separator, a symbolic link, anything but a regular file,
    // and a file without any write permission never open. Never blocks.
    static ExclusiveFile OpenForWriting(const Folder& folder, const char* name);

    [[nodiscard]] bool IsOpen() const { return handle_ != kNoHandle; }

    // The whole size in bytes, or nothing when it cannot be determined.
    [[nodiscard]] std::optional<std::uint64_t> Size() const;

    // One call each, at the current position (offset 0 right after the open).
    IoResult Read(std::span<std::byte> into);
    IoResult Write(std::span<const std::byte> bytes);

    void Close() noexcept;

  private:
    ExclusiveFile(NativeHandle handle, bool leased) : handle_(handle), leased_(leased) {}

    NativeHandle handle_ = kNoHandle;
    bool leased_ = false;  // POSIX: a write lease keeps other openers out
};

}  // namespace kestavo::platform
