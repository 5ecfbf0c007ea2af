/*
 * Builds header blocks from small synthetic recordings and checks them both as bytes and by
 * reading them back. Each recording goes through ReadPack, whose layout BuildHeaderBlock needs
 * along with the bytes, and the block that comes out is parsed by ReadPack again. The table of
 * sizes covers explicit sizes and their refusals, a second test covers the size chosen when none
 * is given, and the last covers system headers spread over several packs. The recurring question
 * is where the bytes left after the headers go: into a padding packet, which needs at least 6, or
 * into the pack header's stuffing, which MPEG-2 alone has and which ends at 7.
 */
#include "tools/header/HeaderBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/programstream/StreamBytes.h"

namespace kestavo::headertool {
namespace {

using test::Bytes;
using test::Join;
using test::Mpeg1PackHeader;
using test::Mpeg2PackHeader;
using test::Packet;
using test::StreamMap;
using test::SystemHeader;

constexpr std::uint8_t kVideo = 0xE0;

// One set of headers and one requested size. Rows that expect a refusal leave the last two fields
// at zero, as they are not looked at then.
struct BlockCase {
    std::string name;
    Bytes headers;  // a first pack's headers; a video packet follows them
    std::uint32_t size;
    BlockStatus status;
    std::uint32_t packHeader = 0;  // in the block
    std::uint32_t padding = 0;
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderBlockTest : public ::testing::TestWithParam<BlockCase> {};

// The block must be a whole sequence of packets: read back, it is one
// complete pack that ends exactly at the block's end, with the same
// headers, a clock reference of zero and nothing of the recording's
// packets in it.
TEST_P(HeaderBlockTest, IsTheHeadersAndOnePaddingPacketOfExactlyTheSize) {
    const BlockCase& c = GetParam();
    const Bytes recording = Join({c.headers, Packet(kVideo, 3000, 7)});
    const PackLayout pack = ReadPack(std::as_bytes(std::span(recording)));
    // A layout from an incomplete pack would make the checks below meaningless, so the input is
    // verified first.
    ASSERT_EQ(pack.status, PackStatus::Complete);

    HeaderBlock block;
    ASSERT_EQ(BuildHeaderBlock(recording, pack, c.size, block), c.status);
    if (c.status != BlockStatus::Built) {
        return;
    }
    ASSERT_EQ(block.size, c.size);
    EXPECT_EQ(block.packHeader, c.packHeader);
    // Equal because this recording has a single pack; with system headers in later packs the
    // block's can be longer, as the last test shows.
    EXPECT_EQ(block.systemHeaders, pack.systemHeaders);
    EXPECT_EQ(block.streamMap, pack.streamMap);
    EXPECT_EQ(block.padding, c.padding);
    EXPECT_EQ(block.packHeader + block.systemHeaders + block.streamMap + block.padding, c.size);

    const auto bytes = block.Bytes();
    // This also covers the length field of the padding packet, which is not compared directly: a
    // wrong one would move the end away from the requested size.
    const PackLayout reread = ReadPack(std::as_bytes(bytes));
    ASSERT_EQ(reread.status, PackStatus::Complete);
    EXPECT_EQ(reread.end, c.size);
    EXPECT_EQ(reread.form, pack.form);
    EXPECT_EQ(reread.packHeader, c.packHeader);
    EXPECT_EQ(reread.Headers(), c.size - c.padding);

    if (pack.form == PackForm::Mpeg2) {
        // The bits still set in these bytes are the fixed and marker bits of the clock field; all
        // bits of the value are zero.
        EXPECT_EQ(test::AsText(bytes.subspan(4, 6)), test::AsText(Bytes{0x44, 0, 4, 0, 4, 1}));
        EXPECT_EQ(test::AsText(bytes.subspan(10, 3)), test::AsText(Bytes{0x37, 0xA9, 0xEF}))
            << "mux rate";
        // Stuffing starts at byte 14 of an MPEG-2 pack header. With a header of 14 bytes the range
        // is empty and the check holds.
        EXPECT_TRUE(std::all_of(bytes.begin() + 14, bytes.begin() + c.packHeader,
                                [](std::uint8_t b) { return b == 0xFF; }));
    } else {
        EXPECT_EQ(test::AsText(bytes.subspan(4, 5)), test::AsText(Bytes{0x21, 0, 1, 0, 1}));
        EXPECT_EQ(test::AsText(bytes.subspan(9, 3)), test::AsText(Bytes{0x80, 0x1B, 0x59}))
            << "mux rate";
    }
    // Cut from the recording at its own pack header's length but looked for in the block at the
    // block's, because stuffing may have moved it: from 14 to 15 in OneByteGoesIntoStuffing.
    const auto headersAfterPackHeader =
        std::span(recording).subspan(pack.packHeader, pack.systemHeaders + pack.streamMap);
    EXPECT_EQ(test::AsText(bytes.subspan(c.packHeader, headersAfterPackHeader.size())),
              test::AsText(headersAfterPackHeader));
    // Four bytes of start code and two of length come first, then only 0xFF. For a packet of 6
    // bytes nothing follows.
    if (c.padding > 0) {
        const auto padding = bytes.last(c.padding);
        EXPECT_EQ(test::AsText(padding.first(4)), test::AsText(Bytes{0, 0, 1, kPaddingStream}));
        EXPECT_TRUE(std::all_of(padding.begin() + 6, padding.end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
    }
}

// Headers of exactly 64 bytes, so the sizes around them can be tried.
const Bytes kMpeg2Headers64 = Join({Mpeg2PackHeader(), SystemHeader(44)});
// 14 + 5 + 50 = 69 bytes, with only two more bytes of stuffing possible.
const Bytes kMpeg2Stuffed5Headers69 = Join({Mpeg2PackHeader(5), SystemHeader(44)});
const Bytes kMpeg1Headers64 = Join({Mpeg1PackHeader(), SystemHeader(46)});
// 14 + 18 + 206 = 238 bytes, one more than the size asked for in HeadersTooLarge.
const Bytes kWithStreamMap = Join({Mpeg2PackHeader(), SystemHeader(), StreamMap(200)});

// From 64 bytes of MPEG-2 headers, sizes 65 to 69 lengthen the stuffing and 70 is the first with a
// padding packet. With 5 stuffing bytes present, 71 reaches the limit of 7; 72 would need 8, while
// the 3 bytes left are too few for a packet. BelowSmallest has headers larger than its size as
// well, so it also fixes that the range is checked before the fit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HeaderBlockTest,
    ::testing::Values(
        BlockCase{"Largest", Join({Mpeg2PackHeader(), SystemHeader()}), 2048, BlockStatus::Built,
                  14, 2016},
        BlockCase{"Smallest", Join({Mpeg2PackHeader(), SystemHeader()}), 64, BlockStatus::Built, 14,
                  32},
        BlockCase{"Mpeg1", kMpeg1Headers64, 2048, BlockStatus::Built, 12, 1984},
        BlockCase{"StuffingKept", kMpeg2Stuffed5Headers69, 1000, BlockStatus::Built, 19, 931},
        BlockCase{"StreamMapKept", kWithStreamMap, 2048, BlockStatus::Built, 14, 1810},
        BlockCase{"HeadersFillItExactly", kMpeg2Headers64, 64, BlockStatus::Built, 14, 0},
        BlockCase{"EmptyPaddingPacket", kMpeg2Headers64, 70, BlockStatus::Built, 14, 6},
        BlockCase{"OneByteGoesIntoStuffing", kMpeg2Headers64, 65, BlockStatus::Built, 15, 0},
        BlockCase{"FiveBytesGoIntoStuffing", kMpeg2Headers64, 69, BlockStatus::Built, 19, 0},
        BlockCase{"StuffingUpToSeven", kMpeg2Stuffed5Headers69, 71, BlockStatus::Built, 21, 0},
        BlockCase{"StuffingBeyondSeven", kMpeg2Stuffed5Headers69, 72,
                  BlockStatus::NoRoomForPadding},
        BlockCase{"Mpeg1HasNoStuffing", kMpeg1Headers64, 67, BlockStatus::NoRoomForPadding},
        BlockCase{"Mpeg1HeadersFillItExactly", kMpeg1Headers64, 64, BlockStatus::Built, 12, 0},
        BlockCase{"HeadersTooLarge", kWithStreamMap, 237, BlockStatus::HeadersTooLarge},
        BlockCase{"BelowSmallest", kMpeg1Headers64, 63, BlockStatus::SizeOutOfRange},
        BlockCase{"BeyondLargest", kMpeg2Headers64, 2049, BlockStatus::SizeOutOfRange}),
    [](const ::testing::TestParamInfo<BlockCase>& row) { return row.param.name; });

// Without a size: the smallest block that holds the headers and a padding
// packet, at least 64 bytes.
TEST(HeaderBlockDefaultTest, IsTheSmallestThatHoldsTheHeadersAndAPadding) {
    // The first row needs only 32 + 6 = 38 bytes and is raised to 64. The second fills 64 exactly
    // yet gets 70, because a padding packet is wanted wherever it fits. The third is 14 + 18 +
    // 1906 + 6 = 1944.
    const struct {
        Bytes headers;
        std::uint32_t size;
        std::uint32_t padding;
    } cases[] = {
        {Join({Mpeg2PackHeader(), SystemHeader()}), 64, 32},
        {Join({Mpeg1PackHeader(), SystemHeader(46)}), 70, 6},
        {Join({Mpeg2PackHeader(), SystemHeader(), StreamMap(1900)}), 1944, 6},
        // 2045 bytes of headers: no room for a padding packet in the
        // largest block, whose last 3 bytes become pack stuffing.
        {Join({Mpeg2PackHeader(), SystemHeader(), StreamMap(2007)}), 2048, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes recording = Join({c.headers, Packet(kVideo, 3000, 7)});
        const PackLayout pack = ReadPack(std::as_bytes(std::span(recording)));
        HeaderBlock block;
        ASSERT_EQ(BuildHeaderBlock(recording, pack, kSmallestThatFits, block), BlockStatus::Built);
        // kSmallestThatFits is a request and not a size, so the block has to report the size that
        // was chosen.
        EXPECT_EQ(block.size, c.size);
        EXPECT_EQ(block.padding, c.padding);
        EXPECT_EQ(block.Headers() + block.padding, c.size);
    }
}

// A VCD names its video stream in its first pack's system header and its
// audio stream in a later pack's, whose audio sector ends in zeros that
// are no packet: the block's one system header names both.
TEST(HeaderBlockStreamsTest, NamesTheStreamsOfTheFirstPacks) {
    // Each of these headers is 6 + 9 = 15 bytes long and ends in one stream entry of 3 bytes. The
    // united one holds both entries, so its length field goes from 9 to 12 and its total to 18.
    const Bytes video{0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B,
                      0x91, 0x01, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E};
    const Bytes audio{0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B,
                      0x91, 0x05, 0xE0, 0xFF, 0xC0, 0xC0, 0x20};
    const Bytes united{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91,
                       0x05, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E, 0xC0, 0xC0, 0x20};
    // Four packs of 2324 bytes, the size of a VCD sector's data. The audio pack comes to 12 + 15 +
    // 2277 bytes, and 20 zeros fill the rest.
    const Bytes recording =
        Join({Mpeg1PackHeader(), video, test::Padding(2291), Mpeg1PackHeader(),
              Packet(kVideo, 2306), Mpeg1PackHeader(), audio, Packet(0xC0, 2271), Bytes(20, 0),
              Mpeg1PackHeader(), Packet(kVideo, 2306)});
    // This layout describes the first pack alone, so the audio entry can only come from the
    // recording's later bytes.
    const PackLayout pack = ReadPack(std::as_bytes(std::span(recording)));
    ASSERT_EQ(pack.status, PackStatus::Complete);
    HeaderBlock block;
    ASSERT_EQ(BuildHeaderBlock(recording, pack, kSmallestThatFits, block), BlockStatus::Built);
    EXPECT_EQ(block.size, 64U);
    // 18 bytes, although the first pack's own system header has 15. It starts at byte 12, right
    // after the MPEG-1 pack header, and padding fills the other 34 of the 64.
    EXPECT_EQ(block.systemHeaders, united.size());
    EXPECT_EQ(test::AsText(block.Bytes().subspan(12, united.size())), test::AsText(united));
    const PackLayout reread = ReadPack(std::as_bytes(block.Bytes()));
    EXPECT_EQ(reread.status, PackStatus::Complete);
    EXPECT_EQ(reread.end, 64U);
}

}  // namespace
}  // namespace kestavo::headertool
