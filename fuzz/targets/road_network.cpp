// Road networks. The input is 16 bytes of query (a point, a radius, a random seed), then the
// road-network block as the level's "AIEX" chunk holds it. The block is checked; an accepted
// network becomes the current one and is queried as traffic, spawning and pursuit do: every
// record's geometry and links, nearest sections and lanes, the roads crossing a circle, lane
// picks, and the grid cells and their tables.
#include <cmath>
#include <cstring>
#include <string>

#include "core/Random.h"
#include "kit/FuzzKit.h"
#include "platform/Memory.h"
#include "traffic/RoadGeometry.h"
#include "traffic/RoadGrid.h"
#include "traffic/RoadNet.h"

namespace {

// Larger networks only repeat the same record checks.
constexpr std::uint32_t kMaxRecords = 64;
constexpr std::uint32_t kCapacity = 16;

std::uint32_t Capped(std::size_t n) { return n < kMaxRecords ? static_cast<std::uint32_t>(n) : kMaxRecords; }

void CheckSection(const RoadNet& net, const RoadSection* section) {
    FUZZ_CHECK(section == nullptr || net.IndexOf(section) != kNoIndex);
}

void CheckLane(const RoadNet& net, const RoadLane* lane) { FUZZ_CHECK(lane == nullptr || net.IndexOf(lane) != kNoIndex); }

void QueryRecords(const RoadNet& net, const Vec4& point) {
    for (std::uint32_t i = 0; i < Capped(net.Curves().size()); ++i) {
        const RoadCurve& curve = net.Curves()[i];
        const float length = curve.Length();
        for (float t : {0.0f, length * 0.5f, length}) {
            curve.PositionAt(net, t);
            curve.FrameAt(net, t);
            curve.ClassifySpan(net, t, 1.0f);
        }
        curve.EndTangent(net, 0);
        curve.EndPosition(net, 1);
        float parameters[kRoadCrossingsPerSection];
        Vec4 points[kRoadCrossingsPerSection];
        FUZZ_CHECK(curve.CircleCrossings(net, point.x, point.z, 2500.0f, parameters, points,
                                         kRoadCrossingsPerSection) <= kRoadCrossingsPerSection);
        curve.NearestParameter(net, point);
        for (int end = 0; end < 2; ++end) curve.EndLink(net, end, 0);
    }
    for (std::uint32_t i = 0; i < Capped(net.LanePaths().size()); ++i) {
        const LanePath& path = net.LanePaths()[i];
        RoadNearest nearest = path.NearestPoint(net, point);
        FUZZ_CHECK(!(nearest.distanceSq < 0.0f));
        path.EndFrame(net, 0);
        path.ClassifySpan(net, 0.0f, path.CurveLength(net));
    }
    for (std::uint32_t i = 0; i < Capped(net.Sections().size()); ++i) {
        const RoadSection& section = net.Sections()[i];
        section.PositionAt(net, 0.0f);
        for (int direction = 0; direction < 2; ++direction) {
            for (std::uint32_t k = 0; k < section.LaneCount(direction) && k < kMaxRecords; ++k) {
                const RoadLane* lane = section.GetLane(net, direction, k);
                CheckLane(net, lane);
                if (lane) section.LaneIndexIn(net, lane, direction);
            }
            for (std::uint32_t k = 0; k < section.ListedSections(net, direction).size() && k < kMaxRecords; ++k)
                CheckSection(net, section.GetListedSection(net, direction, k));
        }
        for (int kind = 1; kind <= 2; ++kind) {
            for (std::uint32_t k = 0; k < section.ExtraLaneCount(kind) && k < kMaxRecords; ++k)
                CheckLane(net, section.ExtraLane(net, kind, k));
        }
    }
    for (std::uint32_t i = 0; i < Capped(net.Lanes().size()); ++i) {
        const RoadLane& lane = net.Lanes()[i];
        lane.PositionAt(net, 0.5f);
        lane.FrameAt(net, 0.0f);
        lane.EndPosition(net, 1);
        CheckSection(net, lane.GetSection(net));
        for (int end = 0; end < 2; ++end) {
            for (std::uint32_t k = 0; k < lane.SuccessorCount(end) && k < kMaxRecords; ++k) {
                lane.Successor(net, end, k);
                CheckLane(net, lane.GetListedLane(net, end, k));
            }
        }
        for (std::uint32_t k = 0; k < lane.ConnectionCount() && k < kMaxRecords; ++k) lane.GetConnection(net, k);
    }
    for (std::uint32_t i = 0; i < Capped(net.CurveLinks().size()); ++i) net.CurveLink(i);
    for (int i = 0; i < 7; ++i) net.PathVehicleData(i);
    for (int i = 0; i < 3; ++i) net.TrainChaseData(i);
    CheckSection(net, net.TrainLineSection());
}

void QueryGrid(const RoadNet& net, const Vec4& point, float radiusSq, std::uint32_t seed) {
    const RoadGridCell cell = RoadNet_GridCell(point.x, point.z);
    const std::uint32_t index = RoadNet_GridCellIndex(cell.x, cell.z);
    FUZZ_CHECK(index == kNoIndex || net.CellInGrid(cell.x, cell.z));
    if (index != kNoIndex) {
        for (const std::uint32_t& entry : net.SectionCell(index)) CheckSection(net, net.SectionAtEntry(&entry));
        for (const std::uint32_t& entry : net.LampCell(index)) net.LampAtEntry(&entry);
    }
    RoadSectionHit sectionHit{};
    if (RoadNet_FindNearestSectionGrowing(point, &sectionHit)) {
        FUZZ_CHECK(sectionHit.section != nullptr);
        CheckSection(net, sectionHit.section);
    }
    RoadLaneHit laneHit{};
    if (RoadNet_FindNearestLaneGrowing(point, RoadLaneLists{true, true, true}, &laneHit)) {
        FUZZ_CHECK(laneHit.lane != nullptr);
        CheckLane(net, laneHit.lane);
    }
    RoadNet_FindNearestSection(point, cell.x - 1, cell.z - 1, 3, 3, &sectionHit);

    RoadCrossing crossings[kCapacity];
    RoadSpan spans[kCapacity];
    std::uint32_t crossingCount = 0, spanCount = 0;
    CollectRoadItemsNear(point, radiusSq, 0.05f, crossings, kCapacity, &crossingCount, spans, kCapacity, &spanCount);
    FUZZ_CHECK(crossingCount <= kCapacity && spanCount <= kCapacity);
    for (std::uint32_t i = 0; i < crossingCount; ++i) CheckSection(net, crossings[i].section);
    for (std::uint32_t i = 0; i < spanCount; ++i) CheckSection(net, spans[i].section);
    FUZZ_CHECK(CollectCrossingsNear(point, radiusSq, 1.0f, crossings, kCapacity) <= kCapacity);

    LaggedFibRng rng;
    rng.Seed(seed);
    for (int kind = 0; kind < 3; ++kind) {
        RoadLanePick pick{};
        if (PickRandomSectionLane(spans, spanCount, kind, &pick, rng, {})) {
            CheckSection(net, pick.section);
            CheckLane(net, pick.lane);
        }
        if (PickWeightedCrossingLane(crossings, crossingCount, 2.0f, 1.0f, 0.0f, kind, &pick, rng, {})) {
            CheckSection(net, pick.section);
            CheckLane(net, pick.lane);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const Vec4 point(input.FloatIn(-2000, 2000), input.FloatIn(-50, 50), input.FloatIn(-2000, 2000), 1.0f);
    const float radiusSq = input.FloatIn(0, 250000);
    const std::uint32_t seed = input.U32();
    const std::string bytes = input.Rest();

    // Chunk data is at least 16-byte aligned; the copy has exactly the block's size.
    const std::uint32_t blockSize = static_cast<std::uint32_t>(bytes.size());
    auto* block = static_cast<std::uint8_t*>(platform::AlignedAlloc(blockSize ? blockSize : 1, 32));
    FUZZ_CHECK(block != nullptr);
    std::memcpy(block, bytes.data(), blockSize);
    RoadNet net;
    if (RoadNet::Open(block, blockSize, &net)) {
        FUZZ_CHECK(!net.IsEmpty());
        RoadNet_SetCurrent(&net);
        QueryRecords(net, point);
        QueryGrid(net, point, radiusSq, seed);
        RoadNet_ForgetBlock(block);
        FUZZ_CHECK(RoadNet_Current() == nullptr || RoadNet_Current()->IsEmpty());
    } else {
        FUZZ_CHECK(net.IsEmpty());
    }
    platform::AlignedFree(block);
    return 0;
}
