/*
 * Runs ReadPack over bytes joined from pack headers, system headers, stream maps and packets, and
 * checks where its walk stops and what it measures on the way. Each PackCase row pairs the bytes
 * with the expected status, form and byte counts, and one parameterised test compares them. The
 * rows cover whole packs, packs cut short at different places and bytes that open no pack. The
 * expected counts follow from the lengths of the joined parts, so changing a part means adding up
 * its row again.
 */
#include "programstream/ProgramStream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/programstream/StreamBytes.h"

namespace kestavo {
namespace {

using test::Bytes;
using test::EndCode;
using test::Join;
using test::Mpeg1PackHeader;
using test::Mpeg2PackHeader;
using test::Packet;
using test::StreamMap;
using test::SystemHeader;

constexpr std::uint8_t kVideo = 0xE0;
constexpr std::uint8_t kAudio = 0xC0;
constexpr std::uint8_t kPrivate2 = 0xBF;

struct PackCase {
    std::string name;
    Bytes data;
    PackStatus status;
    PackForm form = PackForm::Mpeg2;
    // Bytes in the pack header with its stuffing: 14 + 5 = 19 for MPEG-2 with five stuffing bytes.
    // If the data ends inside the stuffing, this is still the announced length: 20, though only 16
    // bytes are given.
    std::uint32_t packHeader = 0;
    // Total bytes of the system headers, not their number: one of 18 and one of 6 + 24 = 30 give
    // 48.
    std::uint32_t systemHeaders = 0;
    std::uint32_t streamMap = 0;
    // Offset just past the last whole header or packet; a following pack header or end code is not
    // counted. A part cut short does not move it: with the pack cut at 1000 it stays at 32, where
    // the video packet begins.
    std::uint32_t end = 0;
};

// Length fields inside the bytes keep their values, so the last part then announces more than is
// there.
Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// 14 + 18 + 6 + 2010 = 2048 bytes. The cut rows rely on these offsets: 9 falls in the pack header,
// 24 in the system header, 34 two bytes into the video packet's start code and 1000 in its
// payload.
const Bytes kVobPack = Join({Mpeg2PackHeader(), SystemHeader(), Packet(kVideo, 2010)});

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PackCase; a failing row then shows its name instead of a dump of the object's bytes.
void PrintTo(const PackCase& c, std::ostream* out) {
    *out << c.name;
}

class PackLayoutTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackLayoutTest, FindsTheHeadersAndWalksThePackets) {
    const PackCase& c = GetParam();
    const PackLayout pack = ReadPack(std::as_bytes(std::span(c.data)));
    ASSERT_EQ(pack.status, c.status);
    // Rows without a pack header expect nothing of the other fields. All other rows are compared
    // in full, defaults included: cut at 9 bytes, the form must be Mpeg2 and each count 0.
    if (c.status == PackStatus::NoPackHeader) {
        return;
    }
    EXPECT_EQ(pack.form, c.form);
    EXPECT_EQ(pack.packHeader, c.packHeader);
    EXPECT_EQ(pack.systemHeaders, c.systemHeaders);
    EXPECT_EQ(pack.streamMap, c.streamMap);
    EXPECT_EQ(pack.end, c.end);
}

// Data that stops right after whole headers is Complete, but other bytes there give NoPacket, even
// a valid start code such as B3 that belongs to video and not to a packet.
INSTANTIATE_TEST_SUITE_P(
    Packs, PackLayoutTest,
    ::testing::Values(
        PackCase{"Mpeg2WithSystemHeader", kVobPack, PackStatus::Complete, PackForm::Mpeg2, 14, 18,
                 0, 2048},
        PackCase{"Mpeg2StuffingBelongsToThePackHeader",
                 Join({Mpeg2PackHeader(5), SystemHeader(), Packet(kAudio, 100), EndCode()}),
                 PackStatus::Complete, PackForm::Mpeg2, 19, 18, 0, 19 + 18 + 106},
        PackCase{"Mpeg1EndsAtTheNextPack",
                 Join({Mpeg1PackHeader(), SystemHeader(), Packet(kAudio, 300), Mpeg1PackHeader(),
                       Packet(kVideo, 50)}),
                 PackStatus::Complete, PackForm::Mpeg1, 12, 18, 0, 12 + 18 + 306},
        PackCase{"SystemHeadersAndStreamMap",
                 Join({Mpeg2PackHeader(), SystemHeader(), SystemHeader(24), StreamMap(40),
                       Packet(kVideo, 10)}),
                 PackStatus::Complete, PackForm::Mpeg2, 14, 18 + 30, 46, 14 + 48 + 46 + 16},
        PackCase{"NoSystemHeader", Join({Mpeg2PackHeader(), Packet(kVideo, 60)}),
                 PackStatus::Complete, PackForm::Mpeg2, 14, 0, 0, 80},
        // A DVD navigation pack: its private packets carry the basic file's
        // navigation data and are not headers.
        PackCase{"NavigationPacketsAreNotHeaders",
                 Join({Mpeg2PackHeader(), SystemHeader(18), Packet(kPrivate2, 980),
                       Packet(kPrivate2, 1018)}),
                 PackStatus::Complete, PackForm::Mpeg2, 14, 24, 0, 2048},
        PackCase{
            "PaddingIsAPacket",
            Join({Mpeg2PackHeader(), SystemHeader(), Packet(kPaddingStream, 0), Packet(kVideo, 4)}),
            PackStatus::Complete, PackForm::Mpeg2, 14, 18, 0, 48},
        PackCase{"EndsInThePackHeader", Cut(kVobPack, 9), PackStatus::EndsInHeaders},
        PackCase{"EndsInThePackStuffing", Cut(Join({Mpeg2PackHeader(6), SystemHeader()}), 16),
                 PackStatus::EndsInHeaders, PackForm::Mpeg2, 20},
        PackCase{"EndsInTheSystemHeader", Cut(kVobPack, 14 + 10), PackStatus::EndsInHeaders,
                 PackForm::Mpeg2, 14, 0, 0, 14},
        PackCase{"EndsInAPacket", Cut(kVobPack, 1000), PackStatus::EndsInPackets, PackForm::Mpeg2,
                 14, 18, 0, 32},
        PackCase{"EndsInAStartCode", Cut(kVobPack, 34), PackStatus::EndsInPackets, PackForm::Mpeg2,
                 14, 18, 0, 32},
        PackCase{"HeadersAlone", Join({Mpeg1PackHeader(), SystemHeader()}), PackStatus::Complete,
                 PackForm::Mpeg1, 12, 18, 0, 30},
        PackCase{"NoPacketAfterTheHeaders",
                 Join({Mpeg2PackHeader(), SystemHeader(), Bytes{0x47, 0x40, 0x00, 0x10, 0, 0}}),
                 PackStatus::NoPacket, PackForm::Mpeg2, 14, 18, 0, 32},
        PackCase{"VideoStartCodeIsNoPacket",
                 Join({Mpeg2PackHeader(), Bytes{0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0}}),
                 PackStatus::NoPacket, PackForm::Mpeg2, 14, 0, 0, 14},
        PackCase{"Empty", {}, PackStatus::NoPackHeader},
        PackCase{"Text", Bytes{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'},
                 PackStatus::NoPackHeader},
        PackCase{"VideoElementaryStream", Bytes{0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13},
                 PackStatus::NoPackHeader},
        PackCase{"StartCodeAlone", Bytes{0x00, 0x00, 0x01}, PackStatus::NoPackHeader},
        PackCase{"UnknownPackForm",
                 Bytes{0x00, 0x00, 0x01, 0xBA, 0x80, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x59},
                 PackStatus::NoPackHeader}),
    [](const ::testing::TestParamInfo<PackCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo
