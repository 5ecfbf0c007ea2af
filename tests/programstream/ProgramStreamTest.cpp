// Pack headers read and written, and the clean-pack test, against bytes
// laid out bit by bit by the test (StreamBytes.h) and known streams' bytes.
#include "programstream/ProgramStream.h"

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
using test::StreamMap;
using test::SystemHeader;

// The span does not own the bytes. A temporary may be passed when the reading call is in the same
// expression, but a view of one must not be kept in a variable.
std::span<const std::byte> View(const Bytes& bytes) {
    return std::as_bytes(std::span(bytes));
}

// A clock counts 27 MHz ticks as a 90 kHz base times 300 plus an extension of 0 to 299, so the
// largest base with extension 299 is the top of the range.
constexpr std::uint64_t kLargestClock = kLargestClockBase * 300 + 299;

struct ClockCase {
    std::string name;
    std::uint64_t clock;
};

void PrintTo(const ClockCase& c, std::ostream* out) {
    *out << c.name;
}

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

// Read from the test's own layout, written over another clock and read
// again: each field lands where the standard draws it, in both forms, and
// nothing beside the clock changes.
TEST_P(ClockTest, RoundTripsInBothForms) {
    const std::uint64_t clock = GetParam().clock;
    for (const bool mpeg2 : {true, false}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
        // MPEG-1 pack headers have no extension, so what is left below a multiple of 300 is lost:
        // 299 reads back as 0, while 300 stays 300.
        const std::uint64_t carried = mpeg2 ? clock : clock / 300 * 300;
        // All 22 bits of the mux rate are set, so a clock bit read from or written into the rate's
        // place would show. Stuffing is given to MPEG-2 alone, which makes the lengths 14 + 3 = 17
        // and 12.
        const Bytes laidOut = PackHeaderAt(mpeg2, clock, 0x3FFFFF, mpeg2 ? 3 : 0);
        PackHeader read;
        ASSERT_TRUE(ReadPackHeader(View(laidOut), read));
        EXPECT_EQ(read.clock, carried);
        EXPECT_EQ(read.muxRate, 0x3FFFFFU);
        EXPECT_EQ(read.form, mpeg2 ? PackForm::Mpeg2 : PackForm::Mpeg1);
        EXPECT_EQ(read.length, mpeg2 ? 17U : 12U);

        // Starting from a different, nonzero clock shows whether WriteClock clears old bits as
        // well as setting new ones; over a zero clock, a writer that only sets bits would pass.
        Bytes written = PackHeaderAt(mpeg2, 123456789, 0x3FFFFF, mpeg2 ? 3 : 0);
        // The full clock is passed, not the carried one, so for MPEG-1 WriteClock itself has to
        // drop the remainder below 300.
        WriteClock(std::as_writable_bytes(std::span(written)),
                   mpeg2 ? PackForm::Mpeg2 : PackForm::Mpeg1, clock);
        // Compares the whole header, so markers, mux rate and stuffing must come through unchanged
        // too.
        EXPECT_EQ(test::AsText(written), test::AsText(laidOut));
    }
}

// The base is split by marker bits into 3, 15 and 15 bits, and the values aim at those seams: 1 <<
// 32 sets the base's top bit, which 32-bit arithmetic would lose, and 0x155555555 alternates
// through all 33 bits.
INSTANTIATE_TEST_SUITE_P(Clocks, ClockTest,
                         ::testing::Values(ClockCase{"Zero", 0}, ClockCase{"OneTick", 1},
                                           ClockCase{"LargestExtension", 299},
                                           ClockCase{"OneBaseTick", 300},
                                           ClockCase{"TenSeconds", 270'000'000},
                                           ClockCase{"Base32BitsSet", (1ULL << 32) * 300 + 7},
                                           ClockCase{"AlternatingBits", 0x155555555ULL * 300 + 170},
                                           ClockCase{"Largest", kLargestClock}),
                         [](const ::testing::TestParamInfo<ClockCase>& row) {
                             // GoogleTest builds the test's name from this, so names must be
                             // unique within the suite and hold only letters, digits and
                             // underscores.
                             return row.param.name;
                         });

// Streams' pack headers as muxers wrote them, decoded by hand.
TEST(PackHeaderTest, ReadsKnownPackHeaders) {
    PackHeader header;
    ASSERT_TRUE(ReadPackHeader(View(test::Mpeg2PackHeader(2)), header));
    // The ULL suffix matters: the product, 2,685,420,000, does not fit a 32-bit int.
    EXPECT_EQ(header.clock, 8951400ULL * 300);
    EXPECT_EQ(header.muxRate, 0x0DEA7BU);
    EXPECT_EQ(header.length, 16U);
    ASSERT_TRUE(ReadPackHeader(View(test::Mpeg1PackHeader()), header));
    EXPECT_EQ(header.clock, 2299168ULL * 300);
    EXPECT_EQ(header.muxRate, 3500U);
    // The first pack of a VCD that ffmpeg wrote: clock 0, the rate of 75
    // CD sectors of 2352 bytes a second.
    const Bytes vcd{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
    ASSERT_TRUE(ReadPackHeader(View(vcd), header));
    EXPECT_EQ(header.clock, 0U);
    // The rate is in units of 50 bytes a second: 3528 * 50 = 176,400 = 75 * 2352. In the last
    // three bytes, 80 1B 91, the first and last bits are markers, and the 22 between them are
    // 0x1B91 >> 1 = 3528.
    EXPECT_EQ(header.muxRate, 3528U);
}

struct BrokenCase {
    std::string name;
    bool mpeg2;
    // 99 lies past the end of the data: no byte is changed, and the header is laid out with a mux
    // rate of 0 instead.
    std::size_t at;      // the byte changed
    std::uint8_t flip;   // the bits flipped in it
    // 99 keeps everything; a smaller value cuts inside the header, such as 15 of the 16 bytes of
    // an MPEG-2 header with two stuffing bytes.
    std::size_t length;  // how much of the header is given
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class BrokenPackHeaderTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPackHeaderTest, IsNoPackHeader) {
    const BrokenCase& c = GetParam();
    Bytes bytes = Join({PackHeaderAt(c.mpeg2, 900'000, c.at == 99 ? 0 : 25200, c.mpeg2 ? 2 : 0),
                        Packet(0xE0, 10)});
    if (c.at < bytes.size()) {
        bytes[c.at] ^= c.flip;
    }
    // Without the minimum, a length of 99 would grow the data with zeros instead of leaving it
    // whole.
    bytes.resize(std::min(bytes.size(), c.length));
    PackHeader header;
    EXPECT_FALSE(ReadPackHeader(View(bytes), header));
}

// Apart from the cut and zero-rate rows, each row flips a single bit. NeitherForm turns the
// leading bits 01 of MPEG-2 into 11, which is not MPEG-1's 0010 either, and NotAPackStartCode
// turns BA into BB, the system header's code.
INSTANTIATE_TEST_SUITE_P(
    Broken, BrokenPackHeaderTest,
    ::testing::Values(BrokenCase{"Mpeg2FirstClockMarker", true, 4, 0x04, 99},
                      BrokenCase{"Mpeg2SecondClockMarker", true, 6, 0x04, 99},
                      BrokenCase{"Mpeg2ThirdClockMarker", true, 8, 0x04, 99},
                      BrokenCase{"Mpeg2ExtensionMarker", true, 9, 0x01, 99},
                      BrokenCase{"Mpeg2MuxRateMarkers", true, 12, 0x01, 99},
                      BrokenCase{"Mpeg2MuxRateZero", true, 99, 0, 99},
                      BrokenCase{"Mpeg2StuffingCutOff", true, 0, 0, 15},
                      BrokenCase{"Mpeg2FixedPartCutOff", true, 0, 0, 13},
                      BrokenCase{"Mpeg1FirstClockMarker", false, 4, 0x01, 99},
                      BrokenCase{"Mpeg1SecondClockMarker", false, 6, 0x01, 99},
                      BrokenCase{"Mpeg1ThirdClockMarker", false, 8, 0x01, 99},
                      BrokenCase{"Mpeg1MuxRateFirstMarker", false, 9, 0x80, 99},
                      BrokenCase{"Mpeg1MuxRateLastMarker", false, 11, 0x01, 99},
                      BrokenCase{"Mpeg1MuxRateZero", false, 99, 0, 99},
                      BrokenCase{"Mpeg1CutOff", false, 0, 0, 11},
                      BrokenCase{"NeitherForm", true, 4, 0x80, 99},
                      BrokenCase{"NotAPackStartCode", true, 3, 0x01, 99}),
    [](const ::testing::TestParamInfo<BrokenCase>& row) { return row.param.name; });

struct CleanCase {
    std::string name;
    Bytes block;
    bool clean;
    // Offset from the block's start, compared only when the block is clean: 14 + 18 = 32 after a
    // plain MPEG-2 header and one system header.
    std::uint32_t padding = 0;  // where the padding packet begins
};

void PrintTo(const CleanCase& c, std::ostream* out) {
    *out << c.name;
}

class CleanPackTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanPackTest, TellsTheFormKestavoHeaderMakes) {
    const CleanCase& c = GetParam();
    CleanPack pack;
    ASSERT_EQ(ReadCleanPack(View(c.block), pack), c.clean);
    if (c.clean) {
        EXPECT_EQ(pack.padding, c.padding);
    }
}

// 14 bytes without stuffing, against 12 for the MPEG-1 header below; the padding offsets in the
// rows build on these lengths.
const Bytes kMpeg2 = PackHeaderAt(true, 0, 25200);
const Bytes kMpeg1 = PackHeaderAt(false, 0, 3528);

// Announced lengths stay as they were: padding that starts at 32 and runs to 138 still claims 100
// bytes of payload after a cut at 120.
Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// A clean block is a pack header, then system headers and stream maps in any number, even none,
// then one padding packet that ends exactly at the block's last byte. A single byte after the
// padding, or a second padding packet, makes it not clean.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CleanPackTest,
    ::testing::
        Values(
            CleanCase{"Mpeg2", Join({kMpeg2, SystemHeader(), Padding(2010)}), true, 32},
            CleanCase{"Mpeg1", Join({kMpeg1, SystemHeader(), Padding(28)}), true, 30},
            CleanCase{"EmptyPadding", Join({kMpeg2, SystemHeader(44), Padding(0)}), true, 64},
            CleanCase{"StuffingAndStreamMap",
                      Join({PackHeaderAt(true, 0, 25200, 5), SystemHeader(), StreamMap(30),
                            SystemHeader(9), Padding(100)}),
                      true, 19 + 18 + 36 + 15},
            CleanCase{"NoSystemHeader", Join({kMpeg2, Padding(100)}), true, 14},
            CleanCase{"NoPadding", Join({kMpeg2, SystemHeader(50)}), false},
            CleanCase{"PaddingEndsBeforeTheBlock",
                      Join({kMpeg2, SystemHeader(), Padding(50), {0xFF}}), false},
            CleanCase{"PaddingRunsPastTheBlock",
                      Cut(Join({kMpeg2, SystemHeader(), Padding(100)}), 120), false},
            CleanCase{"TwoPaddings", Join({kMpeg2, SystemHeader(), Padding(20), Padding(20)}),
                      false},
            // A raw prefix: the recording's first bytes, its first video packet cut.
            CleanCase{"RawPrefix", Cut(Join({kMpeg2, SystemHeader(), Packet(0xE0, 2010)}), 2048),
                      false},
            CleanCase{"VideoBeforeThePadding",
                      Join({kMpeg2, SystemHeader(), Packet(0xE0, 10), Padding(20)}), false},
            CleanCase{"SystemHeaderCutOff", Cut(Join({kMpeg2, SystemHeader(60)}), 64), false},
            CleanCase{
                "BrokenMarker",
                [] {
                    Bytes b = Join({kMpeg2, SystemHeader(), Padding(26)});
                    // Flips the second clock marker. The block is otherwise a clean one of 14 + 18
                    // + 32 = 64 bytes, so only the marker can be why it is refused.
                    b[6] ^= 0x04;
                    return b;
                }(),
                false},
            CleanCase{"NotAStream", test::Packet(0xE0, 58), false}),
    [](const ::testing::TestParamInfo<CleanCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
