// Real ticks on real follow-on files cut from a program stream the test
// lays out: a clean-pack template is fitted to each file, so the file reads
// as a program stream from its first byte with its own clock, however large
// its packs; any other template, a file with no whole packet, and one of the
// other MPEG version (which the display is told of) get the template's
// bytes as they are. The same on both systems.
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
// The packs of a recording with large ones: 300 KiB.
constexpr std::size_t kLargePack = 150;

// A recording of packs of `packets` times kPackSize bytes (kPacks of one
// such size, or fewer of larger ones, up to about 2.5 MB), each a pack
// header and `packets` video packets, its clock running from 0 at the mux
// rate.
Bytes Recording(bool mpeg2, std::size_t packets = 1) {
    Bytes stream;
    const std::size_t packs = packets == 1 ? kPacks : 2'500'000 / (packets * kPackSize);
    for (std::size_t k = 0; k < packs; ++k) {
        const Bytes header = test::PackHeaderAt(mpeg2, k * packets * kTicksPerPack, kDvdRate);
        stream.insert(stream.end(), header.begin(), header.end());
        for (std::size_t i = 0; i < packets; ++i) {
            const auto body = static_cast<unsigned>(kPackSize - (i == 0 ? header.size() : 0) - 6);
            const Bytes packet = test::Packet(0xE0, body, static_cast<std::uint8_t>(k + i));
            stream.insert(stream.end(), packet.begin(), packet.end());
        }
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

enum class Expect {
    Fitted,
    AsItIs,
    Mismatch,  // as it is, and the display told why
};

struct TickCase {
    std::string name;
    bool mpeg2;
    Bytes block;
    std::size_t from;    // where the follow-on file begins in the recording
    std::size_t length;  // how long it is
    Expect expect;
    std::size_t packets = 1;  // in each pack of the recording
};

void PrintTo(const TickCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockFixture : public test::CycleFixture {
  protected:
    // A template of the case's own bytes instead of the fixture's.
    void LoadBlock(const Bytes& block) {
        ReleaseHeaderTemplate(header);
        work.Write(kHeaderFileName, test::AsText(block));
        const test::ScopedWorkingDirectory inWork(work.Path());
        ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
    }
};

class RepairCycleFitTest : public BlockFixture, public ::testing::WithParamInterface<TickCase> {};

std::span<const std::byte> View(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

TEST_P(RepairCycleFitTest, WritesTheBlockFittedToTheFile) {
    const TickCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadBlock(c.block));
    const Bytes recording = Recording(c.mpeg2, c.packets);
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
    if (c.expect == Expect::Mismatch) {
        ASSERT_FALSE(display.events.empty());
        EXPECT_EQ(display.events.front(),
                  "warning: header.mpeg is MPEG-2 but \"Film#1.mpg\" is MPEG-1: the header goes "
                  "in as it is and players may show little of the files; make the header from "
                  "this recording with kestavo-header");
        display.events.erase(display.events.begin());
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

    if (c.expect != Expect::Fitted) {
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
            EXPECT_LT(at, size + c.packets * kPackSize)
                << "the block leads past the file's next pack";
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
        TickCase{"NoWholePacket", true, kMpeg2Block64, kWhole - 1500, kWhole, Expect::AsItIs},
        TickCase{"ShorterThanTheBlock", true, kMpeg2Block2048, kInsidePack, 300, Expect::AsItIs},
        TickCase{"OtherFormInTheFile", false, kMpeg2Block64, kInsidePack, kWhole, Expect::Mismatch},
        // Packs of 300 KiB: the next pack lies far past the padding's
        // reach, the padding ends at the next packet.
        TickCase{"LargePacksCutInsideAPacket", true, kMpeg2Block2048,
                 (3 * kLargePack + 5) * kPackSize + 700, kWhole * 100, Expect::Fitted, kLargePack},
        TickCase{"LargePacksCutBetweenPackets", true, kMpeg2Block64,
                 (2 * kLargePack + 100) * kPackSize, kWhole * 100, Expect::Fitted, kLargePack},
        // The recording's first bytes as the template: written as they are.
        TickCase{"RawPrefix", true, Prefix(Recording(true), 2048), kInsidePack, kWhole,
                 Expect::AsItIs}),
    [](const ::testing::TestParamInfo<TickCase>& row) { return row.param.name; });

// The warning of a template that does not fit comes once in a series,
// ahead of its file's status line, and once again in a newly chosen one.
struct WarningCase {
    std::string name;
    Bytes block;
    std::string piece;  // each follow-on file's bytes
    std::string line;
};

void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

class FitWarningTest : public BlockFixture, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(FitWarningTest, ComesOncePerSeries) {
    const WarningCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadBlock(c.block));
    const auto tickUntil = [&](std::uint16_t counter) {
        for (int attempt = 0; attempt < 50 && cycle.Counter() < counter; ++attempt) {
            cycle.Tick();
        }
    };
    rec.Write("Film#1.mpg", c.piece);
    rec.Write("Film#2.mpg", c.piece);
    ChooseAndStart();
    tickUntil(3);
    const auto warnings = [](const std::vector<std::string>& events) {
        return std::count_if(events.begin(), events.end(), [](const std::string& event) {
            return event.starts_with("warning:");
        });
    };
    const auto events = display.Take();
    ASSERT_EQ(warnings(events), 1);
    EXPECT_EQ(events.front(), "warning: " + c.line);
    EXPECT_EQ(events[1], Restored("Film#1.mpg"));
    EXPECT_EQ(std::count(events.begin(), events.end(), Restored("Film#2.mpg")), 1);
    for (const char* name : {"Film#1.mpg", "Film#2.mpg"}) {
        const std::string written = rec.Read(name);
        EXPECT_EQ(written.substr(0, c.block.size()), test::AsText(c.block)) << name;
        EXPECT_EQ(written.substr(c.block.size()), c.piece.substr(c.block.size())) << name;
    }

    rec.Write("Film#1.mpg", c.piece);
    ChooseAndStart();
    tickUntil(2);
    EXPECT_EQ(warnings(display.Take()), 1);
}

// A follow-on file from `from` in the recording, behind `zeros` zero bytes
// (a stretch the recorder never filled).
std::string FollowOn(bool mpeg2, std::size_t from, std::size_t zeros = 0) {
    const Bytes recording = Recording(mpeg2);
    return std::string(zeros, '\0') + test::AsText(std::span(recording).subspan(from));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FitWarningTest,
    ::testing::Values(
        WarningCase{"OtherVersion", kMpeg2Block64, FollowOn(false, kInsidePack),
                    "header.mpeg is MPEG-2 but \"Film#1.mpg\" is MPEG-1: the header goes in as "
                    "it is and players may show little of the files; make the header from this "
                    "recording with kestavo-header"},
        // A 64-byte block's padding reaches 65,509 bytes past the block;
        // the file's first whole packet (its first pack) lies 65,600 past it.
        WarningCase{"FirstPacketBeyondThePaddingsReach", kMpeg2Block64,
                    FollowOn(true, kAtPack, kMpeg2Block64.size() + 65'600),
                    "\"Film#1.mpg\" begins with a packet longer than the padding in header.mpeg "
                    "can cover: the header goes in as it is; make a smaller header from this "
                    "recording with kestavo-header (its default size)"}),
    [](const ::testing::TestParamInfo<WarningCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
