#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ExclusiveFile.h"
#include "programstream/HeaderLimits.h"

namespace kestavo {

// The header block written over the start of every follow-on file. Its
// bytes are read once and kept unchanged; the repair cycle fits a copy of
// them to each file where they are one clean pack (BlockFit.h).
struct HeaderTemplate {
    std::array<std::byte, kLargestHeader> bytes{};
    std::uint32_t size = 0;
    platform::ExclusiveFile file;  // held from the load to the release
    // The template file itself, which the repair cycle must never write.
    platform::FileIdentity identity;

    [[nodiscard]] std::span<const std::byte> Bytes() const { return {bytes.data(), size}; }
};

enum class LoadStatus { Loaded, NotFound, TooSmall, TooBig, ReadFailed };

// The user-facing text of a failed load; empty for Loaded.
std::string_view MessageOf(LoadStatus status);

// Opens "header.mpeg" in the working directory, shared with other readers
// and kept from writers until the release, and reads it.
// The file stays open after a failure too; ReleaseHeaderTemplate closes it.
LoadStatus LoadHeaderTemplate(HeaderTemplate& header);

void ReleaseHeaderTemplate(HeaderTemplate& header);

}  // namespace kestavo
