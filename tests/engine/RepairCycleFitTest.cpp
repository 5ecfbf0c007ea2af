// Real ticks on real follow-on files cut from a program stream the test
// lays out: a clean-pack template is fitted to each file, so the file reads
// as a program stream from its first byte with its own clock; any other
// template, and a file with no pack within reach, get the template's bytes
// as they are. The same on both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "programstream/BlockFit.h"
#include "programstream/ProgramStream.h"
#include "tests/engine/CycleFixture.h"
#include "tests/programstream/StreamBytes.h"

namespace kestavo {
namespace {

using test::Bytes;
using test::Join;

constexpr std::uint32_t kDvdRate = 25200;
constexpr std::size_t kPackSize = 2048;
constexpr std::uint64_t kTicksPerPack = 43886;  // 2048 bytes at kDvdRate, rounded up
constexpr std::size_t kPacks = 60;

// A recording of kPacks packs of kPackSize bytes, each a pack header and one
// video packet, its clock running from 0 at the mux rate.
Bytes Recording(bool mpeg2) {
    Bytes stream;
    for (std::size_t k = 0; k < kPacks; ++k) {
        const Bytes header = test::PackHeaderAt(mpeg2, k * kTicksPerPack, kDvdRate);
        const auto body = static_cast<unsigned>(kPackSize - header.size() - 6);
        stream = Join({stream, header, test::Packet(0xE0, body, static_cast<std::uint8_t>(k))});
    }
    return stream;
}

Bytes Prefix(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes Block(bool mpeg2, std::size_t size) {
    const Bytes header = test::PackHeaderAt(mpeg2, 0, kDvdRate);
    return Join({header, test::SystemHeader(),
                 test::Padding(static_cast<unsigned>(size - header.size() - 24))});
}

enum class Expect { Fitted, AsItIs };

struct TickCase {
    std::string name;
    bool mpeg2;
    Bytes block;
    std::size_t from;    // where the follow-on file begins in the recording
    std::size_t length;  // how long it is
    Expect expect;
};

void PrintTo(const TickCase& c, std::ostream* out) {
    *out << c.name;
}

class RepairCycleFitTest : public test::CycleFixture,
                           public ::testing::WithParamInterface<TickCase> {
  protected:
    // A template of the case's own bytes instead of the fixture's.
    void LoadBlock(const Bytes& block) {
        ReleaseHeaderTemplate(header);
        work.Write(kHeaderFileName, test::AsText(block));
        const test::ScopedWorkingDirectory inWork(work.Path());
        ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    }
};

std::span<const std::byte> View(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

TEST_P(RepairCycleFitTest, WritesTheBlockFittedToTheFile) {
    const TickCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadBlock(c.block));
    const Bytes recording = Recording(c.mpeg2);
    const std::string piece = test::AsText(
        std::span(recording).subspan(c.from, std::min(c.length, recording.size() - c.from)));
    rec.Write("Film#1.mpg", piece);
    ChooseAndStart();
    // A lease is refused while anything else holds the file even for a
    // moment (the kernel's writeback does, under load): the cycle then tries
    // again on the next tick.
    for (int attempt = 0; attempt < 50 && cycle.Counter() == 1; ++attempt) {
        cycle.Tick();
    }
    ASSERT_EQ(display.events.front(), Restored("Film#1.mpg"));

    const std::string written = rec.Read("Film#1.mpg");
    const std::size_t size = c.block.size();
    ASSERT_EQ(written.size(), std::max(piece.size(), size));
    EXPECT_EQ(written.substr(size), piece.substr(std::min(size, piece.size())))
        << "a byte past the template changed";
    const auto loaded = header.Bytes();
    const auto block = std::as_bytes(std::span(c.block));
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), block.begin(), block.end()))
        << "the loaded template changed";

    if (c.expect == Expect::AsItIs) {
        EXPECT_EQ(written.substr(0, size), test::AsText(c.block));
        return;
    }
    // From its first byte on, the file is whole packs, one after the other,
    // and its clock never runs backwards.
    const auto file = View(written);
    std::size_t at = 0;
    std::uint64_t previous = 0;
    int packs = 0;
    while (at < file.size()) {
        PackHeader pack;
        ASSERT_TRUE(ReadPackHeader(file.subspan(at), pack)) << "no pack at " << at;
        const PackLayout layout = ReadPack(file.subspan(at));
        ASSERT_EQ(layout.status, PackStatus::Complete) << "the pack at " << at;
        ASSERT_GT(layout.end, 0U);
        EXPECT_GE(pack.clock, previous) << "the clock runs backwards at " << at;
        if (packs == 1) {
            // The block's clock is the next pack's less the bytes between
            // them at the mux rate, rounded to an earlier tick.
            const std::uint64_t ticks = (at * 540000 + kDvdRate - 1) / kDvdRate;
            const std::uint64_t expected = pack.clock > ticks ? pack.clock - ticks : 0;
            EXPECT_EQ(previous, c.mpeg2 ? expected : expected / 300 * 300);
            EXPECT_GE(at, size) << "the next pack lies inside the block";
            EXPECT_LT(at, size + kPackSize) << "the block leads past the file's next pack";
        }
        previous = pack.clock;
        at += layout.end;
        ++packs;
    }
    EXPECT_GT(packs, 1);
}

const Bytes kMpeg2Block2048 = Block(true, 2048);
const Bytes kMpeg2Block64 = Block(true, 64);
constexpr std::size_t kInsidePack = 20 * kPackSize + 1000;
constexpr std::size_t kAtPack = 20 * kPackSize;
constexpr std::size_t kWhole = kPacks * kPackSize;

INSTANTIATE_TEST_SUITE_P(
    Cuts, RepairCycleFitTest,
    ::testing::Values(
        TickCase{"InsidePackBlock2048", true, kMpeg2Block2048, kInsidePack, kWhole, Expect::Fitted},
        TickCase{"InsidePackBlock64", true, kMpeg2Block64, kInsidePack, kWhole, Expect::Fitted},
        TickCase{"AtPackBlock2048", true, kMpeg2Block2048, kAtPack, kWhole, Expect::Fitted},
        TickCase{"AtPackBlock64", true, kMpeg2Block64, kAtPack, kWhole, Expect::Fitted},
        TickCase{"Mpeg1InsidePack", false, Block(false, 64), kInsidePack, kWhole, Expect::Fitted},
        // The last piece: only the end of a pack.
        TickCase{"NoPackInReach", true, kMpeg2Block64, kWhole - 1500, kWhole, Expect::AsItIs},
        TickCase{"ShorterThanTheBlock", true, kMpeg2Block2048, kInsidePack, 300, Expect::AsItIs},
        TickCase{"OtherFormInTheFile", false, kMpeg2Block64, kInsidePack, kWhole, Expect::AsItIs},
        // The recording's first bytes as the template: written as they are.
        TickCase{"RawPrefix", true, Prefix(Recording(true), 2048), kInsidePack, kWhole,
                 Expect::AsItIs}),
    [](const ::testing::TestParamInfo<TickCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
