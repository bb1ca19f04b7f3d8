/*
 * Checks the binary layout of a road network block: how its self-relative offsets, index ranges
 * and counts are resolved, and which blocks Open must refuse. The fixtures come from a writer as
 * plain byte vectors, and the helpers at the top reach into those bytes so that a test can change
 * one field before opening. A RoadNet is only a view, so its vector must stay alive and keep its
 * size while the view or its records are in use. The accepted cases fix what null, empty and
 * out-of-range lookups return. The refusal table damages one valid junction in one way per case
 * and expects an empty view and a log message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "platform/Debug.h"
#include "traffic/RoadNet.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

RoadNetHeader* HeaderOf(std::vector<uint8_t>& block) { return reinterpret_cast<RoadNetHeader*>(block.data()); }

// Mutable first element of a pair's array inside a test block.
template <class T>
std::remove_const_t<T>* Target(const StoredArray<T>& pair) {
    // The offset counts from the address of the pair itself, not from the start of the block, so
    // the pair must be passed by reference. A copy on the stack would resolve to unrelated memory.
    return reinterpret_cast<std::remove_const_t<T>*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&pair)) + pair.offset);
}

// These helpers return pointers into the vector's own storage, so they must be fetched again after
// anything that resizes it. The constant and the record type belong together: a wrong pairing
// would edit the bytes of another table.
RoadSection* SectionOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<RoadSection>(b, 0x48, i); }
RoadLane* LaneOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<RoadLane>(b, 0x50, i); }
RoadCurve* CurveOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<RoadCurve>(b, 0x18, i); }
RoadShape* ShapeOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<RoadShape>(b, 0x10, i); }
LanePath* PathOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<LanePath>(b, 0x20, i); }
JunctionSignal* SignalOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<JunctionSignal>(b, 0x28, i); }
SignalLamp* LampOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<SignalLamp>(b, 0x38, i); }
LaneConnection* ConnectionOf(std::vector<uint8_t>& b, uint32_t i) { return RecordInBlock<LaneConnection>(b, 0x40, i); }

bool Opens(std::vector<uint8_t>& block, RoadNet* net) {
    return RoadNet::Open(block.data(), uint32_t(block.size()), net);
}

// Opens both fixtures and then follows the same relations by different routes. A record reached
// through a pointer table must be the very object that the index gives, so the checks compare
// addresses.
TEST(RoadNetFormat, FixturesOpenWithTheirRecords) {
    std::vector<uint8_t> straight = WriteStraightRoad(), junction = WriteJunction();
    RoadNet a, b;
    ASSERT_TRUE(Opens(straight, &a));
    ASSERT_TRUE(Opens(junction, &b));
    EXPECT_EQ(a.Shapes().size(), 3u);
    EXPECT_EQ(a.Curves().size(), 1u);
    EXPECT_EQ(a.Lanes().size(), 2u);
    EXPECT_EQ(b.Curves().size(), 4u);
    EXPECT_EQ(b.Lanes().size(), 8u);
    EXPECT_EQ(b.Connections().size(), 12u);
    EXPECT_EQ(b.Signals().size(), 1u);
    EXPECT_EQ(b.Lamps().size(), 5u);
    EXPECT_EQ(b.GridWidth() * b.GridHeight(), 9);
    EXPECT_FLOAT_EQ(b.ParkedOffsetBase(), 2.5f);
    EXPECT_FLOAT_EQ(b.ParkedOffsetRange(), 1.0f);
    // Records reached through indices and pointer tables agree.
    const RoadSection& east = b.Sections()[0];
    EXPECT_EQ(east.GetLane(b, 0, 0), b.Lane(0));
    EXPECT_EQ(east.GetLane(b, 1, 0), b.Lane(1));
    // Positions past the end of a list answer null. The direction has one lane, so position 1 is
    // already outside.
    EXPECT_EQ(east.GetLane(b, 1, 1), nullptr);
    EXPECT_EQ(east.LaneIndexIn(b, b.Lane(1), 1), 0u);
    // Lane 1 is listed for direction 1 only, so looking it up under direction 0 gives the
    // not-listed marker and not an index.
    EXPECT_EQ(east.LaneIndexIn(b, b.Lane(1), 0), RoadSection::kNotListed);
    EXPECT_EQ(b.Lane(1)->GetSection(b), &east);
    EXPECT_EQ(b.Lane(1)->ConnectionCount(), 3u);
    EXPECT_EQ(b.Lane(1)->GetConnection(b, 2), b.Connection(2));
    EXPECT_EQ(b.Lane(1)->GetConnection(b, 3), nullptr);
    EXPECT_EQ(b.Connection(1)->GetConflict(b, 1), b.Connection(10));
    EXPECT_EQ(b.Connection(4)->Class(), 2);
    EXPECT_EQ(b.Connection(7)->Class(), 1);
    EXPECT_EQ(b.Connection(0)->Class(), 0);
    EXPECT_EQ(b.Connection(0)->GetFromLane(b), b.Lane(1));
    EXPECT_EQ(b.Connection(0)->GetToLane(b), b.Lane(2));
    EXPECT_EQ(east.GetListedSection(b, 0, 2), b.Section(3));
    EXPECT_EQ(east.GetListedSection(b, 1, 0), nullptr);
    EXPECT_EQ(b.Curve(0)->GetSignal(b, 0), b.Signal(0));
    EXPECT_EQ(b.Curve(0)->GetSignal(b, 1), nullptr);
    EXPECT_TRUE(b.Curve(0)->IsFast());
    EXPECT_FALSE(b.Curve(1)->IsFast());
    // A successor is a lane index together with a flag for the direction of travel. Lane 0
    // continues into lane 1 backwards, while lane 1 leads to lane 0 forwards, so the flag is not
    // simply copied from one side to the other.
    EXPECT_EQ(a.Lane(0)->Successor(a, 1, 0).lane, 1u);
    EXPECT_TRUE(a.Lane(0)->Successor(a, 1, 0).backwards);
    EXPECT_EQ(a.Lane(0)->GetListedLane(a, 1, 0), a.Lane(1));
    EXPECT_EQ(a.Lane(0)->GetListedLane(a, 0, 0), nullptr);
    EXPECT_EQ(a.Lane(1)->Successor(a, 0, 0).lane, 0u);
    EXPECT_FALSE(a.Lane(1)->Successor(a, 0, 0).backwards);
}

// An offset without elements has no meaning and must not be checked. Both offsets here point far
// outside the block, so a check that ignored the count would refuse a valid network.
TEST(RoadNetFormat, PairWithCountZeroIsEmptyWhateverItsOffset) {
    std::vector<uint8_t> block = WriteJunction();
    SectionOf(block, 0)->extraLanes1.offset = 0x12345678;  // count stays 0
    HeaderOf(block)->spare.offset = -0x100000;
    RoadNet net;
    ASSERT_TRUE(Opens(block, &net));
    EXPECT_TRUE(net.Section(0)->ExtraLaneList(net, 1).empty());
    EXPECT_EQ(net.Section(0)->ExtraLane(net, 1, 0), nullptr);
}

// Two values stand for null in the curve link table: 0 and kNoIndex. Any other value is added to
// the address of its own entry, so the same number in two places leads to two different targets.
TEST(RoadNetFormat, PointerEntriesZeroAndNoIndexAreNull) {
    RoadNetWriter w = JunctionWriter();
    // The existing links take entries 0 to 11, the two raw ones become 12 and 13, and the link to
    // curve 2 added afterwards is entry 14.
    const uint32_t first = 12;  // four arms with three start links each come first
    w.AddRawCurveLink(0);
    w.AddRawCurveLink(kNoIndex);
    w.SetCurveLinks(3, 1, {2});
    // Widens curve 3's range by hand to entries 12 to 14. SetCurveLinks covers only the link it
    // added, so the two null entries would otherwise stay out of reach.
    w.Curve(3).endLinkFirst = uint16_t(first);
    w.Curve(3).endLinkCount = 3;
    std::vector<uint8_t> block = w.Build();
    RoadNet net;
    ASSERT_TRUE(Opens(block, &net));
    const RoadCurve& curve = *net.Curve(3);
    EXPECT_EQ(curve.EndLink(net, 1, 0), nullptr);
    EXPECT_EQ(curve.EndLink(net, 1, 1), nullptr);
    // Any other entry is the entry's own address plus its value.
    const uint32_t* entry = &net.CurveLinks()[first + 2];
    EXPECT_EQ(curve.EndLink(net, 1, 2), reinterpret_cast<const uint8_t*>(entry) + *entry);
    EXPECT_EQ(curve.EndLink(net, 1, 2), reinterpret_cast<const uint8_t*>(net.Curve(2)));
    // Position 3 lies past the count and is null for that reason, not because of a stored value.
    EXPECT_EQ(curve.EndLink(net, 1, 3), nullptr);
    EXPECT_EQ(net.Curve(0)->EndLink(net, 0, 1), reinterpret_cast<const uint8_t*>(net.Curve(2)));
    EXPECT_EQ(net.Curve(0)->EndLink(net, 1, 0), nullptr);  // no end links
}

// Unlike the pairs and the link table, the references inside a lamp count from the first byte of
// the lamp and not from the field that holds them.
TEST(RoadNetFormat, LampReferencesCountFromTheLampsFirstByte) {
    std::vector<uint8_t> block = WriteJunction();
    RoadNet net;
    ASSERT_TRUE(Opens(block, &net));
    const SignalLamp& lamp = *net.Lamp(1);
    const uint8_t* lampStart = reinterpret_cast<const uint8_t*>(&lamp);
    EXPECT_EQ(lamp.GetSignal(net), net.Signal(0));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(net.Signal(0)), lampStart + lamp.signal.value);
    // Rules out a base 28 bytes further into the lamp, which a reader using the self-relative rule
    // might pick.
    EXPECT_NE(reinterpret_cast<const uint8_t*>(net.Signal(0)), lampStart + 28 + lamp.signal.value);
    const uint16_t* models = lamp.Models(net);
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(models), lampStart + lamp.models.value);
    EXPECT_EQ(models[0], 101);
    EXPECT_EQ(models[1], 201);
    EXPECT_EQ(models[2], 301);
    EXPECT_EQ(lamp.phase, 1u);
    // A lamp may belong to no signal. Its phase is then kNoIndex, so code must test for that
    // before using the phase as an index.
    EXPECT_EQ(net.Lamp(4)->GetSignal(net), nullptr);
    EXPECT_EQ(net.Lamp(4)->phase, kNoIndex);
    ASSERT_EQ(net.LampCell(4).size(), 5u);
    // The call gets the address of the entry inside the table, not a copy of its value.
    EXPECT_EQ(net.LampAtEntry(&net.LampCell(4)[3]), net.Lamp(3));
}

// Zero means absent for the train line and for the vehicle data, but not for the index table.
// There it resolves like any other offset and leads to the offset field itself, at 0x78.
TEST(RoadNetFormat, IndexTableOffsetIsResolvedEvenWhenZero) {
    std::vector<uint8_t> block = WriteStraightRoad();  // no connections read the table
    HeaderOf(block)->indexTable.value = 0;
    RoadNet net;
    ASSERT_TRUE(Opens(block, &net));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(net.IndexTable()), block.data() + 0x78);
    EXPECT_EQ(net.IndexTableEntry(0), 0u);  // the low half of the offset word itself
    EXPECT_EQ(net.TrainLineSection(), nullptr);
    EXPECT_EQ(net.PathVehicleData(0), nullptr);
}

// The writer numbers its extra blocks in one sequence, while the network exposes them as separate
// arrays: block 2 is PathVehicleData(2) and block 14 is TrainChaseData(1). A slot that was not
// set, such as 3, answers null.
TEST(RoadNetFormat, ExtraHeaderOffsetsResolveFromTheirField) {
    RoadNetWriter w = StraightRoadWriter();
    w.SetTrainLine(0);
    w.SetExtraBlock(2, {1, 2, 3, 4});
    w.SetExtraBlock(14, {9, 9, 9, 9});
    std::vector<uint8_t> block = w.Build();
    RoadNet net;
    ASSERT_TRUE(Opens(block, &net));
    EXPECT_EQ(net.TrainLineSection(), net.Section(0));
    ASSERT_NE(net.PathVehicleData(2), nullptr);
    EXPECT_EQ(net.PathVehicleData(2)[2], 3);
    EXPECT_EQ(net.PathVehicleData(3), nullptr);
    ASSERT_NE(net.TrainChaseData(1), nullptr);
    EXPECT_EQ(net.TrainChaseData(1)[0], 9);
}

// One way to damage a valid block. The name also becomes part of the test's name, so it may hold
// only letters, digits and underscores and must be unique in the table.
struct Corruption {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
};

class RoadNetRefusal : public testing::TestWithParam<Corruption> {};

TEST_P(RoadNetRefusal, BlockIsRefusedAndTheViewStaysEmpty) {
    // The unchanged junction opens in FixturesOpenWithTheirRecords, so a refusal here comes from
    // the one change applied to it.
    std::vector<uint8_t> block = WriteJunction();
    GetParam().apply(block);
    // Cleared first, because otherwise a message from an earlier refusal could satisfy the check
    // below.
    platform::headless::ClearDebugLog();
    RoadNet net;
    EXPECT_FALSE(Opens(block, &net));
    EXPECT_TRUE(net.IsEmpty());
    EXPECT_NE(platform::headless::DebugLog().find("RoadNet: block of a road network block refused: "), std::string::npos);
}

// Comparisons with NaN are false, so a plain range test can let it through. The float cases need a
// validator that asks for finite values explicitly.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Most index cases use the first value that is out of range, to catch a check that is off by one:
// the junction has lanes 0 to 7, so toLane is set to 8. Ranges are tested by their end: a curve
// with three links starting at entry 11 would need entries 11 to 13 of a table with 12.
INSTANTIATE_TEST_SUITE_P(
    Validation, RoadNetRefusal,
    testing::Values(
        Corruption{"ShortHeader", [](auto& b) { b.resize(199); }},
        Corruption{"CountPastTheEnd", [](auto& b) { HeaderOf(b)->shapes.count = 100000; }},
        Corruption{"OffsetOutside", [](auto& b) { HeaderOf(b)->lanes.offset = 0x7FFFFFF0; }},
        Corruption{"NegativeOffset", [](auto& b) { HeaderOf(b)->connections.offset = -0x60; }},
        Corruption{"MisalignedArray", [](auto& b) { HeaderOf(b)->curves.offset += 2; }},
        Corruption{"LaneEntryOffRecordBoundary", [](auto& b) { Target(SectionOf(b, 2)->backwardLanes)[0] += 4; }},
        Corruption{"LaneEntryNull", [](auto& b) { Target(SectionOf(b, 1)->forwardLanes)[0] = kNoIndex; }},
        Corruption{"GridEntryNull", [](auto& b) {
                       // Two steps lead to an entry: the header's pair gives the cells, and the
                       // pair in cell 4, the middle one, gives that cell's list.
                       auto* cells = Target(HeaderOf(b)->sectionGrid);
                       // A null entry is allowed among the curve links but not in a grid cell,
                       // where each entry must lead to a section.
                       Target(cells[4])[0] = 0;
                   }},
        Corruption{"GridEntryNotASection", [](auto& b) {
                       auto* cells = Target(HeaderOf(b)->sectionGrid);
                       // The changed entry still points into the block, but between two record
                       // starts. A check of the block's bounds alone would accept it.
                       Target(cells[4])[0] += 8;
                   }},
        Corruption{"LampGridEntryNotALamp", [](auto& b) {
                       auto* cells = Target(HeaderOf(b)->lampGrid);
                       Target(cells[4])[1] += 16;
                   }},
        Corruption{"GridCellsNotWidthTimesHeight", [](auto& b) { HeaderOf(b)->gridWidth = 4; }},
        Corruption{"GridNegativeHeight", [](auto& b) { HeaderOf(b)->gridHeight = -3; }},
        Corruption{"LanePathCurveOutOfRange", [](auto& b) { PathOf(b, 3)->packed = uint16_t(0x1FF); }},
        Corruption{"LanePathStepsPastArray", [](auto& b) { PathOf(b, 0)->packed |= uint16_t(1u << 9); }},
        Corruption{"SectionCurveOutOfRange", [](auto& b) { SectionOf(b, 3)->curve = 4; }},
        Corruption{"SectionNeighbourOutOfRange", [](auto& b) {
                       auto* s = SectionOf(b, 0);
                       // Overwrites the second 16-bit value behind extraA, found from the address
                       // of that field. The junction has sections 0 to 3, so 4 is the first bad
                       // index.
                       const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(
                           reinterpret_cast<uint8_t*>(&s->extraA) + s->extraA.value))[1] = 4;
                   }},
        Corruption{"LaneSectionOutOfRange", [](auto& b) { LaneOf(b, 5)->packed = uint16_t((LaneOf(b, 5)->packed & 0xFC00) | 9); }},
        Corruption{"LanePathIndexOutOfRange", [](auto& b) { LaneOf(b, 0)->lanePath = 8; }},
        Corruption{"LaneConnectionsPastTable", [](auto& b) { LaneOf(b, 1)->firstConnection = 0x7000; }},
        Corruption{"IndexTableEntryOutOfRange", [](auto& b) {
                       auto* h = HeaderOf(b);
                       // The table is found from its own header field at 0x78. With 12 connections
                       // the last valid index is 11, so 12 is one too many.
                       reinterpret_cast<uint16_t*>(b.data() + 0x78 + h->indexTable.value)[0] = 12;
                   }},
        Corruption{"ConnectionLaneOutOfRange", [](auto& b) { ConnectionOf(b, 6)->toLane = 8; }},
        Corruption{"ConflictCountPastTable", [](auto& b) { ConnectionOf(b, 11)->firstConflict = 0xFFF0; ConnectionOf(b, 11)->conflicts = 3; }},
        Corruption{"CurveShapesOutOfRange", [](auto& b) { CurveOf(b, 3)->firstShape = 7; }},
        Corruption{"CurveWithoutShapes", [](auto& b) { CurveOf(b, 1)->shapeCount = 0; }},
        Corruption{"CurveLinksPastTable", [](auto& b) { CurveOf(b, 2)->startLinkFirst = 11; }},
        Corruption{"CurveSignalOutOfRange", [](auto& b) { CurveOf(b, 1)->endSignal = 1; }},
        Corruption{"CurvePhaseOutOfRange", [](auto& b) { CurveOf(b, 1)->startPhase = 3; }},
        Corruption{"SignalWithoutPhases", [](auto& b) { SignalOf(b, 0)->phases.count = 0; }},
        Corruption{"SignalPhasesOutside", [](auto& b) { SignalOf(b, 0)->phases.count = 1u << 28; }},
        Corruption{"SignalCurrentPhaseOutOfRange", [](auto& b) { SignalOf(b, 0)->currentPhase = 3; }},
        Corruption{"LampPhaseOutOfRange", [](auto& b) { LampOf(b, 2)->phase = 3; }},
        Corruption{"LampSignalNotASignal", [](auto& b) { LampOf(b, 0)->signal.value += 4; }},
        Corruption{"LampModelsOutside", [](auto& b) { LampOf(b, 3)->models.value = int32_t(b.size()); }},
        Corruption{"ShapeWithoutPieces", [](auto& b) { ShapeOf(b, 5)->pieces.count = 0; }},
        Corruption{"ShapeTooManyPieces", [](auto& b) { ShapeOf(b, 5)->pieces.count = 65; }},
        Corruption{"NaNInPiece", [](auto& b) {
                       // Only the first piece of shape 2 is damaged, so the validator has to look
                       // at the floats of the pieces and not just at their count and position.
                       Target(ShapeOf(b, 2)->pieces)->length = kNaN;
                   }},
        Corruption{"InfiniteCurveLength", [](auto& b) { CurveOf(b, 0)->invLength = INFINITY; }},
        Corruption{"NaNControlPoint", [](auto& b) { ConnectionOf(b, 9)->control2[1] = kNaN; }},
        Corruption{"NaNParkedOffset", [](auto& b) { HeaderOf(b)->parkedOffsetRange = kNaN; }},
        Corruption{"TrainLineNotASection", [](auto& b) { HeaderOf(b)->trainLineSection.value = 4; }},
        Corruption{"ExtraOffsetOutside", [](auto& b) { HeaderOf(b)->trainChaseData[2].value = -0x1000; }},
        Corruption{"IndexTableOutside", [](auto& b) { HeaderOf(b)->indexTable.value = 0x10000000; }}),
    [](const testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

// Fixes the limit from both sides: 64 pieces open and 65 do not.
TEST(RoadNetFormat, ShapeOfSixtyFourPiecesIsAcceptedSixtyFiveRefused) {
    for (int pieces : {64, 65}) {
        RoadNetWriter w = StraightRoadWriter();
        std::vector<RoadPoint> points;
        // The start point is passed separately, so each further point adds exactly one piece and
        // the loop runs from 1 up to and including the wanted number.
        for (int i = 1; i <= pieces; ++i) points.push_back({300.0f + i, 0, 0});
        // No section uses the new curve, so this also shows that shapes are checked even when
        // nothing refers to them by way of a section.
        w.AddCurve(w.AddShape({300, 0, 0}, points), 1);
        std::vector<uint8_t> block = w.Build();
        RoadNet net;
        EXPECT_EQ(Opens(block, &net), pieces == 64) << pieces;
    }
}

TEST(RoadNetFormat, OpenRejectsNullAndMisalignedBlocks) {
    RoadNet net;
    EXPECT_FALSE(RoadNet::Open(nullptr, 4096, &net));
    std::vector<uint8_t> block = WriteStraightRoad();
    std::vector<uint8_t> shifted(block.size() + 1);
    // The bytes are the same as in the valid block and only the address differs, moved by one
    // byte. The refusal can therefore come from nothing but the alignment.
    std::memcpy(shifted.data() + 1, block.data(), block.size());
    EXPECT_FALSE(RoadNet::Open(shifted.data() + 1, uint32_t(block.size()), &net));
}

}  // namespace
