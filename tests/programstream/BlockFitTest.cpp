// Fitting a clean-pack block to the bytes that follow it in a file: where
// the next pack is found, the clock it is given and the padding's length,
// against values worked out by hand.
#include "programstream/BlockFit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/programstream/StreamBytes.h"

namespace kestavo {
namespace {

using test::Bytes;
using test::Join;
using test::Packet;
using test::PackHeaderAt;
using test::Padding;
using test::SystemHeader;

constexpr std::uint64_t kTenSeconds = 270'000'000;
constexpr std::uint32_t kDvdRate = 25200;  // 10.08 Mbit/s

// The tail of the packet a cut went through: no start code in it.
Bytes Tail(std::size_t length) {
    Bytes tail;
    tail.assign(length, 0x11);
    return tail;
}

// A pack of the file: header, then a video packet.
Bytes Pack(bool mpeg2, std::uint64_t clock, std::uint32_t rate = kDvdRate, unsigned stuffing = 0) {
    return Join({PackHeaderAt(mpeg2, clock, rate, stuffing), Packet(0xE0, 200)});
}

// A block as kestavo-header makes it: clock 0, a system header, padding.
Bytes Block(bool mpeg2, std::size_t size) {
    const Bytes header = PackHeaderAt(mpeg2, 0, mpeg2 ? kDvdRate : 3528);
    return Join(
        {header, SystemHeader(), Padding(static_cast<unsigned>(size - header.size() - 24))});
}

struct FitCase {
    std::string name;
    Bytes block;
    Bytes following;
    FitStatus status;
    std::uint64_t clock = 0;    // of the fitted block
    std::uint32_t padding = 0;  // the fitted padding packet's length field
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockFitTest : public ::testing::TestWithParam<FitCase> {};

// The fitted block differs from the block in its clock and its padding's
// length alone, and read back it is a clean pack whose padding ends where
// the file's next pack begins.
TEST_P(BlockFitTest, SetsTheClockAndThePaddingForTheFile) {
    const FitCase& c = GetParam();
    const auto block = std::as_bytes(std::span(c.block));
    CleanPack pack;
    ASSERT_TRUE(ReadCleanPack(block, pack));
    Bytes out(c.block.size(), 0xA5);
    const Bytes untouched = out;
    ASSERT_EQ(FitHeaderBlock(block, pack, std::as_bytes(std::span(c.following)),
                             std::as_writable_bytes(std::span(out))),
              c.status);
    if (c.status != FitStatus::Fitted) {
        EXPECT_EQ(out, untouched);
        return;
    }
    PackHeader fitted;
    ASSERT_TRUE(ReadPackHeader(std::as_bytes(std::span(out)), fitted));
    EXPECT_EQ(fitted.clock, c.clock);
    EXPECT_EQ(fitted.muxRate, pack.packHeader.muxRate);
    const std::size_t lengthAt = pack.padding + 4;
    EXPECT_EQ(std::size_t{out[lengthAt]} << 8 | out[lengthAt + 1], c.padding);
    const std::size_t clockEnd = fitted.form == PackForm::Mpeg2 ? 10 : 9;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((i < 4 || i >= clockEnd) && i != lengthAt && i != lengthAt + 1) {
            ASSERT_EQ(out[i], c.block[i]) << "byte " << i;
        }
    }
    // The file as it is written: the block, then what followed it.
    const Bytes file = Join({out, c.following});
    const std::size_t next = pack.padding + kPacketPrefix + c.padding;
    ASSERT_EQ(ReadPack(std::as_bytes(std::span(file))).end, next);
    ASSERT_EQ(StartCodeAt(std::as_bytes(std::span(file)), next), kPackStart);
}

Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes With(Bytes tail, std::size_t at, const Bytes& inside) {
    std::copy(inside.begin(), inside.end(), tail.begin() + static_cast<std::ptrdiff_t>(at));
    return tail;
}

const Bytes kBlock64 = Block(true, 64);  // its padding's length is 26
const Bytes kBlock2048 = Block(true, 2048);

INSTANTIATE_TEST_SUITE_P(
    Files, BlockFitTest,
    ::testing::Values(
        FitCase{"NextPackRightAfterTheBlock", kBlock64, Pack(true, kTenSeconds), FitStatus::Fitted,
                kTenSeconds - 1372, 26},
        FitCase{"NextPackAfterTheCutPacketsTail", kBlock64,
                Join({Tail(700), Pack(true, kTenSeconds)}), FitStatus::Fitted, kTenSeconds - 16372,
                726},
        FitCase{"NextPacksOwnMuxRate", kBlock64,
                Join({Tail(700), Pack(true, kTenSeconds, 2 * kDvdRate)}), FitStatus::Fitted,
                kTenSeconds - 8186, 726},
        FitCase{"NextPackWithStuffing", kBlock64, Pack(true, kTenSeconds, kDvdRate, 3),
                FitStatus::Fitted, kTenSeconds - 1372, 26},
        FitCase{"StartCodeInPayloadWithBrokenMarkers", kBlock64,
                Join({With(Tail(700), 100, {0, 0, 1, 0xBA, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8}),
                      Pack(true, kTenSeconds)}),
                FitStatus::Fitted, kTenSeconds - 16372, 726},
        FitCase{
            "PackHeaderInPayloadWithNoPacketAfterIt", kBlock64,
            Join({With(Tail(700), 100, PackHeaderAt(true, 5, kDvdRate)), Pack(true, kTenSeconds)}),
            FitStatus::Fitted, kTenSeconds - 16372, 726},
        FitCase{"OtherFormSkipped", kBlock64,
                Join({With(Tail(700), 100, Pack(false, std::uint64_t{5} * 300, 3528)),
                      Pack(true, kTenSeconds)}),
                FitStatus::Fitted, kTenSeconds - 16372, 726},
        FitCase{"OnlyTheOtherForm", kBlock64, Join({Tail(700), Pack(false, kTenSeconds, 3528)}),
                FitStatus::NoPackInReach},
        FitCase{"ClockNeverBelowZero", kBlock64, Join({Tail(700), Pack(true, 1000)}),
                FitStatus::Fitted, 0, 726},
        FitCase{"Mpeg1KeepsWhole90kHzTicks", Block(false, 64),
                Join({Tail(700), Pack(false, 27'000'000, 3528)}), FitStatus::Fitted, 26883000, 728},
        FitCase{"LongestPadding", kBlock64, Join({Tail(65509), Pack(true, kTenSeconds)}),
                FitStatus::Fitted, 268594864, 65535},
        FitCase{"PaddingOneByteTooLong", kBlock64, Join({Tail(65510), Pack(true, kTenSeconds)}),
                FitStatus::GapTooLong},
        FitCase{"LargestBlockLongestPadding", kBlock2048,
                Join({Tail(63525), Pack(true, kTenSeconds)}), FitStatus::Fitted, 268594864, 65535},
        FitCase{"LargestBlockPaddingOneByteTooLong", kBlock2048,
                Join({Tail(63526), Pack(true, kTenSeconds)}), FitStatus::GapTooLong},
        // The reach ends before the start code after the pack header.
        FitCase{"PacketAfterThePackBeyondReach", Block(true, 2048),
                Join({Tail(kFitReach - 16), Pack(true, kTenSeconds)}), FitStatus::NoPackInReach},
        FitCase{"PackBeyondReach", kBlock64, Join({Tail(kFitReach + 10), Pack(true, kTenSeconds)}),
                FitStatus::NoPackInReach},
        FitCase{"NothingFollows", kBlock64, {}, FitStatus::NoPackInReach},
        FitCase{"FileEndsInThePackHeader", kBlock64,
                Join({Tail(700), Cut(PackHeaderAt(true, kTenSeconds, kDvdRate), 10)}),
                FitStatus::NoPackInReach},
        FitCase{"FileEndsInThePackStuffing", kBlock64,
                Join({Tail(700), Cut(PackHeaderAt(true, kTenSeconds, kDvdRate, 5), 16)}),
                FitStatus::NoPackInReach}),
    [](const ::testing::TestParamInfo<FitCase>& row) { return row.param.name; });

// Where each clock would put the block: never after the pack it leads to.
struct ClockBeforeCase {
    std::string name;
    std::uint64_t clock;
    std::uint64_t distance;
    std::uint32_t muxRate;
    std::uint64_t before;
};

void PrintTo(const ClockBeforeCase& c, std::ostream* out) {
    *out << c.name;
}

class ClockBeforeTest : public ::testing::TestWithParam<ClockBeforeCase> {};

TEST_P(ClockBeforeTest, TakesOffTheTimeTheBytesTake) {
    const ClockBeforeCase& c = GetParam();
    EXPECT_EQ(ClockBefore(c.clock, c.distance, c.muxRate), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, ClockBeforeTest,
    ::testing::Values(ClockBeforeCase{"NoDistance", kTenSeconds, 0, kDvdRate, kTenSeconds},
                      // 50 bytes at a rate of 1 take one second.
                      ClockBeforeCase{"OneSecond", kTenSeconds, 50, 1, kTenSeconds - 27'000'000},
                      ClockBeforeCase{"RoundedEarlier", kTenSeconds, 1, 7, kTenSeconds - 77143},
                      ClockBeforeCase{"ExactlyToZero", 27'000'000, 50, 1, 0},
                      ClockBeforeCase{"BelowZero", 100, 2048, kDvdRate, 0},
                      ClockBeforeCase{"LongestReachAtLowestRate", kLargestClockBase * 300 + 299,
                                      kFitReach + 2048, 1,
                                      kLargestClockBase * 300 + 299 - (kFitReach + 2048) * 540000}),
    [](const ::testing::TestParamInfo<ClockBeforeCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
