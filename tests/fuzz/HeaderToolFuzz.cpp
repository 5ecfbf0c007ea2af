// libFuzzer target: arbitrary bytes as the start of a recording, through
// kestavo-header's reading and its block. Beside the sanitizers' findings,
// it stops on a block that is not one clean pack of the asked size, since
// the repair cycle fits only those.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "programstream/ProgramStream.h"
#include "tools/header/HeaderBlock.h"

namespace {

// Stops the run, naming the broken promise, when `holds` is false.
void Require(bool holds, const char* promise) {
    if (!holds) {
        (void)std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

#define REQUIRE(condition) Require(condition, #condition)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the size: 0 is the command's default.
    const std::uint32_t choice = (std::uint32_t{data[0]} << 8 | data[1]) % 2050;
    const std::uint32_t asked = choice < 64 ? kestavo::headertool::kSmallestThatFits : choice;
    const auto recording = std::span(data + 2, size - 2);
    const kestavo::PackLayout pack = kestavo::ReadPack(std::as_bytes(recording));
    if (pack.status != kestavo::PackStatus::Complete &&
        pack.status != kestavo::PackStatus::EndsInPackets) {
        return 0;
    }
    kestavo::headertool::HeaderBlock block;
    if (kestavo::headertool::BuildHeaderBlock(recording, pack, asked, block) !=
        kestavo::headertool::BlockStatus::Built) {
        return 0;
    }
    REQUIRE(asked == kestavo::headertool::kSmallestThatFits || block.size == asked);
    REQUIRE(block.size >= 64 && block.size <= 2048);
    REQUIRE(block.Headers() + block.padding == block.size);
    const auto bytes = std::as_bytes(block.Bytes());
    const kestavo::PackLayout reread = kestavo::ReadPack(bytes);
    REQUIRE(reread.status == kestavo::PackStatus::Complete && reread.end == block.size);
    REQUIRE(reread.form == pack.form);
    kestavo::PackHeader header;
    REQUIRE(kestavo::ReadPackHeader(bytes, header) && header.clock == 0);
    if (block.padding > 0) {
        kestavo::CleanPack clean;
        REQUIRE(kestavo::ReadCleanPack(bytes, clean));
        REQUIRE(clean.padding == block.size - block.padding);
    }
    return 0;
}
