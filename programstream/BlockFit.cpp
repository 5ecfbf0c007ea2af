#include "programstream/BlockFit.h"

#include <algorithm>

namespace kestavo {
namespace {

// 27 MHz ticks a byte takes at a mux rate of 1 (50 bytes a second).
constexpr std::uint64_t kTicksPerByteAtUnitRate = 27'000'000 / 50;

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
        // A pack goes on with a packet, another pack or the end code.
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
                         std::span<const std::byte> following, std::span<std::byte> out) {
    NextPack next;
    if (!FindNextPack(following.first(std::min(following.size(), kFitReach)), pack.packHeader.form,
                      next)) {
        return FitStatus::NoPackInReach;
    }
    const std::size_t padding = block.size() - pack.padding - kPacketPrefix + next.offset;
    if (padding > kLongestPacketBody) {
        return FitStatus::GapTooLong;
    }
    std::copy(block.begin(), block.end(), out.begin());
    WriteClock(out, pack.packHeader.form,
               ClockBefore(next.header.clock, block.size() + next.offset, next.header.muxRate));
    WritePacketPrefix(out.subspan(pack.padding), kPaddingStream,
                      static_cast<std::uint32_t>(padding));
    return FitStatus::Fitted;
}

}  // namespace kestavo
