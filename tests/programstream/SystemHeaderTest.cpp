// Uniting system headers: the streams another header names join the first,
// its bounds rise where the other's are higher, and anything that is not a
// whole system header changes nothing.
#include "programstream/SystemHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/programstream/StreamBytes.h"

namespace kestavo {
namespace {

using test::Bytes;

// A VCD's first two system headers as ffmpeg writes them: video alone
// (audio bound 0, video bound 1), then audio alone (audio bound 1, video
// bound 0).
const Bytes kVcdVideo{0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B,
                      0x91, 0x01, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E};
const Bytes kVcdAudio{0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B,
                      0x91, 0x05, 0xE0, 0xFF, 0xC0, 0xC0, 0x20};
// Rate bound 0x3FFFFF, three audio streams, two video streams.
const Bytes kWide{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0xFF, 0xFF, 0xFF,
                  0x0D, 0xE2, 0xFF, 0xE0, 0xE0, 0x2E, 0xC1, 0xC0, 0x20};

struct UniteCase {
    std::string name;
    Bytes own;
    Bytes other;
    std::size_t room;
    Bytes united;  // empty: refused, the header's own bytes unchanged
};

void PrintTo(const UniteCase& c, std::ostream* out) {
    *out << c.name;
}

class SystemHeaderTest : public ::testing::TestWithParam<UniteCase> {};

TEST_P(SystemHeaderTest, NamesEveryStreamOfBoth) {
    const UniteCase& c = GetParam();
    std::array<std::byte, 64> room{};
    room.fill(std::byte{0x5A});
    const auto own = std::as_bytes(std::span(c.own));
    std::copy(own.begin(), own.end(), room.begin());
    const std::uint32_t length =
        AddStreamsOf(std::span(room).first(c.room), static_cast<std::uint32_t>(c.own.size()),
                     std::as_bytes(std::span(c.other)));
    const auto bytes = std::as_bytes(std::span(c.united.empty() ? c.own : c.united));
    EXPECT_EQ(length, c.united.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), room.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SystemHeaderTest,
    ::testing::Values(
        UniteCase{"VcdAudioJoinsVideo", kVcdVideo, kVcdAudio, 64,
                  Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91, 0x05, 0xE1, 0xFF,
                        0xE0, 0xE0, 0x2E, 0xC0, 0xC0, 0x20}},
        UniteCase{"SameStreamsChangeNothing", kVcdVideo, kVcdVideo, 64, kVcdVideo},
        // E0 is named already: only C1 joins; every bound rises to the other's.
        UniteCase{"BoundsRise", kVcdVideo, kWide, 64,
                  Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0xFF, 0xFF, 0xFF, 0x0D, 0xE2, 0xFF,
                        0xE0, 0xE0, 0x2E, 0xC1, 0xC0, 0x20}},
        UniteCase{"HigherOwnBoundsStay", kWide, kVcdAudio,
                  64, Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0x0D, 0xE2,
                            0xFF, 0xE0, 0xE0, 0x2E, 0xC1, 0xC0, 0x20, 0xC0, 0xC0, 0x20}},
        UniteCase{"NoRoomForTheEntry", kVcdVideo, kVcdAudio, 17, {}},
        UniteCase{"OtherIsAPadding", kVcdVideo, test::Padding(9), 64, {}},
        UniteCase{
            "OtherCutShort", kVcdVideo, Bytes(kVcdAudio.begin(), kVcdAudio.end() - 1), 64, {}},
        UniteCase{"OtherEntryIsNoStream",
                  kVcdVideo,
                  Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x91, 0x05, 0xE0, 0xFF,
                        0x20, 0xC0, 0x20},
                  64,
                  {}},
        UniteCase{"OwnIsNoSystemHeader", test::Packet(0xE0, 9), kVcdAudio, 64, {}}),
    [](const ::testing::TestParamInfo<UniteCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
