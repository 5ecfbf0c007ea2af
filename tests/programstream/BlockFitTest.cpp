// Fitting a clean-pack block to the bytes that follow it in a file: where
// the next pack is found, the clock it is given and the padding's length,
// against values worked out by hand.
#include "programstream/BlockFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/programstream/StreamBytes.h"

namespace kestavo {
namespace {

using test::Bytes;
using test::EndCode;
using test::Join;
using test::Packet;
using test::PackHeaderAt;
using test::Padding;
using test::SystemHeader;
using test::TimedPacket;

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

// A file's bytes after the block; keeps how far it was asked to read.
class Following final : public FollowingBytes {
  public:
    explicit Following(const Bytes& bytes) : bytes_(bytes) {}

    bool ReadAt(std::uint64_t offset, std::span<std::byte> into, std::size_t& count) override {
        farthest = std::max(farthest, offset + into.size());
        const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
        count = std::min(into.size(), bytes_.size() - from);
        std::copy_n(std::as_bytes(std::span(bytes_)).begin() + static_cast<std::ptrdiff_t>(from),
                    count, into.begin());
        return !fails;
    }

    std::uint64_t farthest = 0;
    bool fails = false;

  private:
    const Bytes& bytes_;
};

FitStatus Fit(const Bytes& block, Following& file, Bytes& out) {
    CleanPack pack;
    EXPECT_TRUE(ReadCleanPack(std::as_bytes(std::span(block)), pack));
    std::vector<std::byte> window(kFitWindow);
    return FitHeaderBlock(std::as_bytes(std::span(block)), pack, file, window,
                          std::as_writable_bytes(std::span(out)));
}

class BlockFitTest : public ::testing::TestWithParam<FitCase> {};

// The fitted block differs from the block in its clock and its padding's
// length alone, and the file as written is one walk of packets from the
// block's pack header to the file's next pack (or its end code), the
// padding ending where the file's first whole packet begins.
TEST_P(BlockFitTest, SetsTheClockAndThePaddingForTheFile) {
    const FitCase& c = GetParam();
    CleanPack pack;
    ASSERT_TRUE(ReadCleanPack(std::as_bytes(std::span(c.block)), pack));
    Bytes out(c.block.size(), 0xA5);
    const Bytes untouched = out;
    Following file(c.following);
    ASSERT_EQ(Fit(c.block, file, out), c.status);
    EXPECT_LE(file.farthest, kFitBound + kFitWindow);
    if (c.status != FitStatus::Fitted && c.status != FitStatus::FittedByTimes) {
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
    const Bytes written = Join({out, c.following});
    const auto bytes = std::as_bytes(std::span(written));
    const std::size_t paddingEnd = pack.padding + kPacketPrefix + c.padding;
    const int first = StartCodeAt(bytes, paddingEnd);
    EXPECT_TRUE(first == kPackStart || first >= kStreamMap) << first;
    const PackLayout walk = ReadPack(bytes);
    EXPECT_EQ(walk.status, PackStatus::Complete);
    EXPECT_GE(walk.end, paddingEnd);
}

Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes With(Bytes tail, std::size_t at, const Bytes& inside) {
    std::copy(inside.begin(), inside.end(), tail.begin() + static_cast<std::ptrdiff_t>(at));
    return tail;
}

// `count` video packets of 60,006 bytes without time stamps.
Bytes VideoPackets(int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) {
        const Bytes one = Packet(0xE0, 60000, static_cast<std::uint8_t>(i));
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

const Bytes kBlock64 = Block(true, 64);  // its padding's length is 26
const Bytes kBlock2048 = Block(true, 2048);
// A second in 90 kHz ticks (time stamps), a millisecond in them and in
// 27 MHz ticks (clocks).
constexpr std::uint64_t kSecond90k = 90'000;
constexpr std::uint64_t kMs90k = 90;
constexpr std::uint64_t kMs27M = 27'000;

INSTANTIATE_TEST_SUITE_P(
    Files, BlockFitTest,
    ::testing::Values(
        FitCase{"NextPackRightAfterTheBlock", kBlock64, Pack(true, kTenSeconds), FitStatus::Fitted,
                kTenSeconds - 1372, 26},
        FitCase{"NextPackAfterTheCutPacketsTail", kBlock64,
                Join({Tail(700), Pack(true, kTenSeconds)}), FitStatus::Fitted, kTenSeconds - 16372,
                726},
        // The padding ends at the first whole packet; the two packets stay
        // in the block's pack: 976 bytes to the pack at 10.08 Mbit/s.
        FitCase{"CutInsideAPacketOfAPackOfSeveral", kBlock64,
                Join({Tail(300), Packet(0xE0, 500), Packet(0xC0, 100), Pack(true, kTenSeconds)}),
                FitStatus::Fitted, kTenSeconds - 20915, 326},
        FitCase{"CutBetweenPacketsOfAPack", kBlock64,
                Join({Packet(0xC0, 100), Packet(0xE0, 300), Pack(true, kTenSeconds)}),
                FitStatus::Fitted, kTenSeconds - 10200, 26},
        // 720,236 bytes to the pack: 15,433,628.6 ticks, rounded up.
        FitCase{"NextPackBeyond64KiB", kBlock64,
                Join({Tail(100), VideoPackets(12), Pack(true, kTenSeconds)}), FitStatus::Fitted,
                kTenSeconds - 15433629, 126},
        // A mux rate of 51,200 bytes a second (mpegpsmux writes it whatever
        // the rate) puts 720,236 bytes at 14 s: the clock is then a second
        // before the earliest DTS, 9.6 s.
        FitCase{"FarPackWithAnUnderstatedMuxRate", kBlock64,
                Join({Tail(100), TimedPacket(true, 0xE0, 60000, 9'700 * kMs90k, 9'600 * kMs90k),
                      VideoPackets(11), Pack(true, kTenSeconds, 1024)}),
                FitStatus::Fitted, 8'600 * kMs27M, 126},
        // A DTS of 12 s would put the clock at 11 s: never past the pack's.
        FitCase{"NeverLaterThanTheNextPack", kBlock64,
                Join({Tail(100), TimedPacket(true, 0xE0, 1000, 12 * kSecond90k),
                      Pack(true, kTenSeconds)}),
                FitStatus::Fitted, kTenSeconds, 126},
        FitCase{"PackInsideAPacketsPayload", kBlock64,
                Join({Tail(100), With(Packet(0xE0, 400), 50, Pack(true, 5 * kMs27M * 1000)),
                      Pack(true, kTenSeconds)}),
                FitStatus::Fitted, kTenSeconds - 12215, 126},
        // 18 packets take the next pack to 1,080,208 bytes, past the bound:
        // a second before the earliest time, the DTS of 19.9 s.
        FitCase{"NoPackWithinTheBound", kBlock64,
                Join({Tail(100), TimedPacket(true, 0xE0, 60000, 20 * kSecond90k),
                      TimedPacket(true, 0xC0, 60000, 19'950 * kMs90k, 19'900 * kMs90k),
                      VideoPackets(16), Pack(true, kTenSeconds)}),
                FitStatus::FittedByTimes, 18'900 * kMs27M, 126},
        FitCase{"NoPackNorTimesWithinTheBound", kBlock64,
                Join({Tail(100), VideoPackets(18), Pack(true, kTenSeconds)}), FitStatus::NoClock},
        FitCase{"FileEndsWithTimedPackets", kBlock64,
                Join({Tail(100), TimedPacket(true, 0xE0, 1000, 5 * kSecond90k),
                      TimedPacket(true, 0xC0, 200, 4'500 * kMs90k), EndCode()}),
                FitStatus::FittedByTimes, 3'500 * kMs27M, 126},
        FitCase{"TimesNearZero", kBlock64,
                Join({Tail(100), TimedPacket(true, 0xE0, 1000, 300 * kMs90k), EndCode()}),
                FitStatus::FittedByTimes, 0, 126},
        FitCase{"Mpeg1PacketTimes", Block(false, 64),
                Join({Tail(50), TimedPacket(false, 0xE0, 500, 3 * kSecond90k, 2'900 * kMs90k, 2),
                      EndCode()}),
                FitStatus::FittedByTimes, 1'900 * kMs27M, 78},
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
        FitCase{"WholePackOfTheOtherVersion", kBlock64,
                Join({With(Tail(700), 100, Pack(false, std::uint64_t{5} * 300, 3528)),
                      Pack(true, kTenSeconds)}),
                FitStatus::OtherVersion},
        FitCase{"OnlyTheOtherVersion", kBlock64, Join({Tail(700), Pack(false, kTenSeconds, 3528)}),
                FitStatus::OtherVersion},
        FitCase{"OtherVersionAfterAPacket", kBlock64,
                Join({Tail(100), Packet(0xE0, 300), Pack(false, kTenSeconds, 3528)}),
                FitStatus::OtherVersion},
        FitCase{"OtherVersionBeyondThePaddingsReach", kBlock64,
                Join({Tail(70'000), Pack(false, kTenSeconds, 3528)}), FitStatus::OtherVersion},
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
        FitCase{"FirstPacketBeyond64KiB", kBlock64, Join({Tail(65546), Pack(true, kTenSeconds)}),
                FitStatus::GapTooLong},
        FitCase{"NothingFollows", kBlock64, {}, FitStatus::NoPacket},
        FitCase{"NoStartCodeAtAll", kBlock64, Tail(200'000), FitStatus::NoPacket},
        FitCase{"FileEndsInThePackHeader", kBlock64,
                Join({Tail(700), Cut(PackHeaderAt(true, kTenSeconds, kDvdRate), 10)}),
                FitStatus::NoPacket},
        FitCase{"FileEndsInThePackStuffing", kBlock64,
                Join({Tail(700), Cut(PackHeaderAt(true, kTenSeconds, kDvdRate, 5), 16)}),
                FitStatus::NoPacket}),
    [](const ::testing::TestParamInfo<FitCase>& row) { return row.param.name; });

// A file that cannot be read is not fitted, whatever it holds.
TEST(BlockFitReadTest, AFailedReadLeavesTheBlockAlone) {
    const Bytes following = Join({Tail(100), Pack(true, kTenSeconds)});
    Following file(following);
    file.fails = true;
    Bytes out(kBlock64.size(), 0xA5);
    const Bytes untouched = out;
    EXPECT_EQ(Fit(kBlock64, file, out), FitStatus::ReadFailed);
    EXPECT_EQ(out, untouched);
}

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
                                      kFitBound + 2048, 1,
                                      kLargestClockBase * 300 + 299 - (kFitBound + 2048) * 540000}),
    [](const ::testing::TestParamInfo<ClockBeforeCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
