#include "programstream/BlockFit.h"

#include <algorithm>
#include <limits>

namespace kestavo {
namespace {

// 27 MHz ticks a byte takes at a mux rate of 1 (50 bytes a second).
constexpr std::uint64_t kTicksPerByteAtUnitRate = 27'000'000 / 50;
// What a look at a start code needs: a pack header with all its stuffing
// and the start code after it, or an MPEG-1 packet header up to its DTS.
constexpr std::size_t kLookAhead = kPacketPrefix + 16 + 2 + 10;
constexpr std::uint64_t kNoTime = std::numeric_limits<std::uint64_t>::max();

// The file's bytes past the block as a window of the caller's storage
// onto them, moved on as the search goes. Offsets count from the block's
// end.
class Window {
  public:
    Window(FollowingBytes& file, std::span<std::byte> storage) : file_(file), storage_(storage) {}

    // Makes the `count` bytes from `at` on (no fewer than the last `at`
    // asked for) lie in the window, as far as the file has them. False on a
    // read failure.
    bool Hold(std::uint64_t at, std::size_t count) {
        const std::uint64_t end = base_ + filled_;
        if (at + count <= end || ended_) {
            return true;
        }
        const auto kept = static_cast<std::size_t>(end - std::min(at, end));
        if (kept > 0 && at > base_) {
            const auto from = storage_.begin() + static_cast<std::ptrdiff_t>(at - base_);
            std::copy(from, from + static_cast<std::ptrdiff_t>(kept), storage_.begin());
        }
        base_ = at;
        filled_ = kept;
        std::size_t read = 0;
        const auto into = storage_.subspan(filled_);
        if (!file_.ReadAt(base_ + filled_, into, read)) {
            return false;
        }
        filled_ += std::min(read, into.size());
        ended_ = read < into.size();
        return true;
    }

    // The window's bytes from `at` on.
    [[nodiscard]] std::span<const std::byte> From(std::uint64_t at) const {
        const std::uint64_t end = base_ + filled_;
        return std::span<const std::byte>(storage_).subspan(
            static_cast<std::size_t>(std::min(at, end) - base_),
            static_cast<std::size_t>(end - std::min(at, end)));
    }

  private:
    FollowingBytes& file_;
    std::span<std::byte> storage_;
    std::uint64_t base_ = 0;  // the file offset of storage_'s first byte
    std::size_t filled_ = 0;
    bool ended_ = false;
};

// A pack or packet found in the file: checked as a pack walk checks it,
// with a start code right after it.
struct Found {
    bool isPack = false;
    PackHeader pack;               // a pack's header
    std::size_t length = 0;        // the whole pack header, or the whole packet
    std::uint64_t time = kNoTime;  // a packet's decoding time, where it has one
};

// What starts at `at`, when it is a whole pack header or packet (a
// packet's time read from a packet header of `form`). The
// window holds from `at` on as much as it needs for that, where the file
// has it. False for anything else; `failed` on a read failure.
bool FindAt(Window& window, std::uint64_t at, PackForm form, Found& found, bool& failed) {
    auto here = window.From(at);
    const int id = StartCodeAt(here, 0);
    if (id == kPackStart) {
        if (!ReadPackHeader(here, found.pack)) {
            return false;
        }
        found.isPack = true;
        found.length = found.pack.length;
    } else if (id >= kStreamMap) {
        found.length = PacketLengthAt(here, 0);
        if (found.length == 0) {
            return false;
        }
        if (!window.Hold(at, found.length + kStartCode)) {
            failed = true;
            return false;
        }
        here = window.From(at);
        if (!ReadPacketTime(here.first(std::min(found.length, here.size())), form, found.time)) {
            found.time = kNoTime;
        }
    } else {
        return false;
    }
    // A pack or packet goes on with a packet, another pack or the end code.
    return StartCodeAt(here, found.length) >= kEndCode;
}

}  // namespace

bool FindNextPack(std::span<const std::byte> data, PackForm form, NextPack& next) {
    for (std::size_t at = 0; at + kStartCode <= data.size(); ++at) {
        if (StartCodeAt(data, at) != kPackStart) {
            continue;
        }
        PackHeader header;
        if (!ReadPackHeader(data.subspan(at), header) || header.form != form) {
            continue;
        }
        if (StartCodeAt(data, at + header.length) >= kEndCode) {
            next.offset = at;
            next.header = header;
            return true;
        }
    }
    return false;
}

std::uint64_t ClockBefore(std::uint64_t clock, std::uint64_t distance, std::uint32_t muxRate) {
    const std::uint64_t rate = std::max<std::uint64_t>(muxRate, 1);
    const std::uint64_t ticks = (distance * kTicksPerByteAtUnitRate + rate - 1) / rate;
    return ticks >= clock ? 0 : clock - ticks;
}

FitStatus FitHeaderBlock(std::span<const std::byte> block, const CleanPack& pack,
                         FollowingBytes& file, std::span<std::byte> window,
                         std::span<std::byte> out) {
    // The padding's length reaches at most this far past the block.
    const std::size_t paddingSoFar = block.size() - pack.padding - kPacketPrefix;
    const std::size_t reach =
        kLongestPacketBody - std::min<std::size_t>(paddingSoFar, kLongestPacketBody);

    Window view(file, window);
    bool packetFound = false;
    std::uint64_t packetStart = 0;
    std::uint64_t earliest = kNoTime;  // of the packets from the packet start on
    bool packFound = false;
    NextPack next;
    for (std::uint64_t at = 0; at < kFitBound; ++at) {
        if (!view.Hold(at, kLookAhead + kStartCode)) {
            return FitStatus::ReadFailed;
        }
        if (view.From(at).size() < kStartCode) {
            break;  // the file's end
        }
        Found found;
        bool failed = false;
        if (!FindAt(view, at, pack.packHeader.form, found, failed)) {
            if (failed) {
                return FitStatus::ReadFailed;
            }
            continue;
        }
        if (found.isPack && found.pack.form != pack.packHeader.form) {
            return FitStatus::OtherVersion;
        }
        if (!packetFound) {
            if (at > reach) {
                return FitStatus::GapTooLong;
            }
            packetFound = true;
            packetStart = at;
        }
        if (found.isPack) {
            packFound = true;
            next.offset = static_cast<std::size_t>(at);
            next.header = found.pack;
            break;
        }
        earliest = std::min(earliest, found.time);
        // The packet's payload is no place to look for the next start.
        at += found.length - 1;
    }
    if (!packetFound) {
        return FitStatus::NoPacket;
    }
    const std::uint64_t fromTimes =
        earliest == kNoTime ? 0 : earliest - std::min(earliest, kLongestBufferWait);
    std::uint64_t clock = fromTimes;
    if (packFound) {
        clock = std::max(
            ClockBefore(next.header.clock, block.size() + next.offset, next.header.muxRate),
            std::min(fromTimes, next.header.clock));
    } else if (earliest == kNoTime) {
        return FitStatus::NoClock;
    }

    std::copy(block.begin(), block.end(), out.begin());
    WriteClock(out, pack.packHeader.form, clock);
    WritePacketPrefix(out.subspan(pack.padding), kPaddingStream,
                      static_cast<std::uint32_t>(paddingSoFar + packetStart));
    return packFound ? FitStatus::Fitted : FitStatus::FittedByTimes;
}

}  // namespace kestavo
