#include "tools/header/FirstPack.h"

#include <cstddef>

namespace kestavo::headertool {
namespace {

// The id of the start code at `at`, or -1 when there is none (or the data
// ends first: `fits` tells which).
int StartCodeAt(std::span<const std::uint8_t> data, std::size_t at, bool& fits) {
    fits = data.size() >= at + 4;
    if (!fits || data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) {
        return -1;
    }
    return data[at + 3];
}

// The whole length of the packet at `at` (prefix included); 0 when its
// prefix runs past the data.
std::size_t PacketLengthAt(std::span<const std::uint8_t> data, std::size_t at) {
    if (data.size() < at + kPacketPrefix) {
        return 0;
    }
    return kPacketPrefix + ((std::size_t{data[at + 4]} << 8) | data[at + 5]);
}

}  // namespace

FirstPack ReadFirstPack(std::span<const std::uint8_t> data) {
    FirstPack pack;
    bool fits = false;
    if (StartCodeAt(data, 0, fits) != kPackStart) {
        return pack;
    }
    if (data.size() < 5) {
        pack.status = PackStatus::EndsInHeaders;
        return pack;
    }
    std::size_t at = 0;
    if ((data[4] & 0xC0) == 0x40) {
        // Stuffing length in the low three bits of the last fixed byte.
        pack.form = PackForm::Mpeg2;
        if (data.size() < kMpeg2PackHeader) {
            pack.status = PackStatus::EndsInHeaders;
            return pack;
        }
        at = kMpeg2PackHeader + (data[kMpeg2PackHeader - 1] & 0x07);
    } else if ((data[4] & 0xF0) == 0x20) {
        pack.form = PackForm::Mpeg1;
        at = kMpeg1PackHeader;
    } else {
        return pack;
    }
    pack.packHeader = static_cast<std::uint32_t>(at);
    if (data.size() < at) {
        pack.status = PackStatus::EndsInHeaders;
        return pack;
    }

    // The headers: system headers and a stream map right after the pack header.
    for (int id = StartCodeAt(data, at, fits); id == kSystemHeader || id == kStreamMap;
         id = StartCodeAt(data, at, fits)) {
        const std::size_t length = PacketLengthAt(data, at);
        if (length == 0 || data.size() < at + length) {
            pack.end = static_cast<std::uint32_t>(at);
            pack.status = PackStatus::EndsInHeaders;
            return pack;
        }
        (id == kSystemHeader ? pack.systemHeaders : pack.streamMap) +=
            static_cast<std::uint32_t>(length);
        at += length;
    }

    // The packets, up to the next pack or the end code.
    for (;;) {
        pack.end = static_cast<std::uint32_t>(at);
        if (at == data.size()) {
            pack.status = PackStatus::Complete;
            return pack;
        }
        const int id = StartCodeAt(data, at, fits);
        if (!fits) {
            pack.status = PackStatus::EndsInPackets;
            return pack;
        }
        if (id == kPackStart || id == kEndCode) {
            pack.status = PackStatus::Complete;
            return pack;
        }
        if (id < kStreamMap) {
            pack.status = PackStatus::NoPacket;
            return pack;
        }
        const std::size_t length = PacketLengthAt(data, at);
        if (length == 0 || data.size() < at + length) {
            pack.status = PackStatus::EndsInPackets;
            return pack;
        }
        at += length;
    }
}

}  // namespace kestavo::headertool
