#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/FileIdentity.h"
#include "platform/Folder.h"
#include "platform/HoldAnswer.h"
#include "platform/NativeHandle.h"

namespace kestavo::platform {

// Result of one read or write call: whether the call succeeded, and how
// many bytes it moved. A failed call is {false, 0} on every system; a short
// count with ok set is possible and is the caller's to judge.
struct IoResult {
    bool ok = false;
    std::size_t count = 0;
};

// Why an open failed, so that callers can tell waiting from refusal. Every
// failure leaves the file unopened and unchanged; only the reason differs.
enum class OpenFailure {
    None,        // open, or never tried
    NotThere,    // no file of that name (yet)
    Held,        // Holding::Held: another opener was seen, it is still in use
    MaybeHeld,   // Holding::MaybeHeld: no look could tell (Causes says why)
    NotRegular,  // a folder, device, pipe, symbolic link or a name with a folder
    Refused,     // a regular file that is not to be written: no write bit or
                 // permission, a second name, an identity kept apart
    IoError,     // anything else the system reported
};

// A file that no other process had open when it was opened, or, for
// reading, that no other process had open for writing.
//
// The contract, on every system: an open for writing fails while any other
// handle or descriptor of the file is open anywhere, this process included;
// an open for reading fails while any is open for writing, and lets other
// readers share the file. No open ever creates, truncates or blocks. A file
// opened for writing keeps every other opener out until Unlock, Close or
// destruction; a file opened for reading keeps writers out until Close or
// destruction, and lets readers in.
//
// Where the systems differ, unavoidably:
// - Keeping others out. Windows: the share mode (none for writing, reading
//   only for reading); their opens fail at once. Linux: a write lease, or a
//   read lease for reading; their opens wait until it is released (a
//   non-blocking one fails at once), and a writer that waits longer than
//   the kernel's lease-break-time (45 s by default) is let in. Where Linux
//   grants no lease (a file of another user without CAP_LEASE, a
//   filesystem without leases) other openers, readers too, are looked for
//   in /proc instead and nothing keeps them out.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // An existing regular file, for reading, by a name relative to the
    // working directory; shared with other readers.
    static ExclusiveFile OpenForReading(const char* name);

    // An existing regular file in `folder`, for reading and writing, without
    // creating or truncating it. Never opens, and waits on as if another
    // program had it open: a name with a folder separator; a symbolic link,
    // folder, device or pipe; a file without any write permission bit or one
    // the user may not read and write; a file with more than one name (hard
    // link); a file whose identity is in `refused`. The decision is taken
    // before the file is opened for writing, so a refused attempt leaves no
    // sign of a write (no close-after-write event) for others to see.
    static ExclusiveFile OpenForWriting(const Folder& folder, const char* name,
                                        std::span<const FileIdentity> refused = {});

    [[nodiscard]] bool IsOpen() const { return native_.IsOpen(); }

    // Why the open that made this object failed; None while it is open.
    [[nodiscard]] OpenFailure Failure() const { return failure_; }

    // For MaybeHeld: what kept each look from telling; empty otherwise.
    [[nodiscard]] WaitCauses Causes() const { return causes_; }

    // The open file's identity; empty when closed or unknown.
    [[nodiscard]] FileIdentity Identity() const;

    // The whole size in bytes, or nothing when it cannot be determined.
    [[nodiscard]] std::optional<std::uint64_t> Size() const;

    // One call each, at the current position (offset 0 right after the open).
    IoResult Read(std::span<std::byte> into);
    IoResult Write(std::span<const std::byte> bytes);

    // One call each, at an absolute offset; the current position is not
    // what they use.
    IoResult ReadAt(std::uint64_t offset, std::span<std::byte> into);
    IoResult WriteAt(std::uint64_t offset, std::span<const std::byte> bytes);

    // Lets other openers in while the file stays open here, so that no other
    // program waits on it meanwhile (Linux: the lease is released). A no-op
    // on Windows, where share mode 0 lasts until Close but makes other opens
    // fail at once rather than wait.
    void Unlock() noexcept;

    void Close() noexcept;

  private:
    explicit ExclusiveFile(NativeFile native) : native_(native) {}
    explicit ExclusiveFile(OpenFailure failure, WaitCauses causes = {})
        : failure_(failure), causes_(causes) {}
    // Open when `file` is, else failed for `failure`.
    static ExclusiveFile FromAttempt(NativeFile file, OpenFailure failure);

    NativeFile native_;
    OpenFailure failure_ = OpenFailure::None;
    WaitCauses causes_;
};

}  // namespace kestavo::platform
