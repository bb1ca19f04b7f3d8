#pragma once
// Writes road-network blocks for tests: records are declared by index, the writer lays them
// out behind the 200-byte header and fills in every stored offset. Two ready fixtures: a
// straight road of three shapes, and a four-arm junction with one three-phase signal.
#include <cstdint>
#include <string>
#include <vector>

#include "traffic/RoadNet.h"

class TempFolder;

struct RoadPoint {
    float x, y, z;
};

class RoadNetWriter {
public:
    uint32_t AddStep(float lateral, float vertical);
    // A polyline from start through points (one straight piece per point).
    uint32_t AddShape(RoadPoint start, const std::vector<RoadPoint>& points, uint32_t kind = 0);
    // A curve over shapes first .. first + count - 1; lengths and spans are filled in.
    uint32_t AddCurve(uint32_t firstShape, uint32_t shapeCount, uint8_t flags = 0);
    void SetCurveSignal(uint32_t curve, int end, uint8_t signal, uint8_t phase);
    // Curve-link entries: each names a curve (raw entries 0 and kNoIndex go through AddRawCurveLink).
    void SetCurveLinks(uint32_t curve, int end, const std::vector<uint32_t>& linkedCurves);
    void AddRawCurveLink(uint32_t value);
    uint32_t AddLanePath(uint32_t curve, float lateral, float vertical = 0.0f, uint32_t firstStep = 0,
                         uint32_t stepCount = 0);
    uint32_t AddSection(uint32_t curve);
    // list: 0 forward, 1 backward, 2 kind-1 lanes, 3 kind-2 lanes.
    void AddSectionLane(uint32_t section, int list, uint32_t lane);
    void SetSectionNeighbours(uint32_t section, int end, const std::vector<uint16_t>& entries);
    // A lane on a lane path; it is not put into any section list.
    uint32_t AddLane(uint32_t lanePath, uint32_t section);
    void SetLaneSuccessors(uint32_t lane, int end, const std::vector<uint16_t>& entries);
    void SetLaneConnections(uint32_t lane, const std::vector<uint16_t>& connections);
    uint32_t AddConnection(uint32_t fromLane, uint32_t toLane, RoadPoint control1, RoadPoint control2,
                           uint8_t flags = 0);
    void SetConnectionConflicts(uint32_t connection, const std::vector<uint16_t>& conflicts, bool giveWay = false);
    uint32_t AddSignal(const std::vector<uint32_t>& phases, uint32_t currentPhase = 0, float timer = 0.0f);
    // A lamp at a position; signal < 0 leaves it without a signal.
    uint32_t AddLamp(RoadPoint position, int signal, uint32_t phase, uint16_t modelStop, uint16_t modelChanging,
                     uint16_t modelGo);
    void SetGrid(int32_t minX, int32_t minZ, int32_t width, int32_t height);
    void AddSectionToCell(int32_t cx, int32_t cz, uint32_t section);
    void AddLampToCell(int32_t cx, int32_t cz, uint32_t lamp);
    void SetTrainLine(uint32_t section);
    // Header words 0x80 .. 0xBC (index 0 .. 15) pointing at a small data block of the given bytes.
    void SetExtraBlock(int index, const std::vector<uint8_t>& bytes);
    void SetParkedOffsets(float base, float range);

    std::vector<uint8_t> Build() const;

    // Raw access to records already added (to set fields the helpers do not cover).
    RoadCurve& Curve(uint32_t i) { return curves_[i].record; }
    RoadShape& Shape(uint32_t i) { return shapes_[i].record; }
    LanePath& Path(uint32_t i) { return lanePaths_[i]; }
    RoadLane& Lane(uint32_t i) { return lanes_[i].record; }
    LaneConnection& Connection(uint32_t i) { return connections_[i].record; }
    uint32_t SectionCount() const { return uint32_t(sections_.size()); }
    uint32_t LaneCount() const { return uint32_t(lanes_.size()); }

private:
    struct ShapeEntry {
        RoadShape record;
        std::vector<RoadShapePiece> pieces;
    };
    struct CurveEntry {
        RoadCurve record;
        std::vector<uint32_t> links[2];
    };
    struct SectionEntry {
        RoadSection record;
        std::vector<uint32_t> lists[4];
        std::vector<uint16_t> neighbours[2];
    };
    struct LaneEntry {
        RoadLane record;
        std::vector<uint16_t> successors[2];
        std::vector<uint16_t> connections;
    };
    struct ConnectionEntry {
        LaneConnection record;
        std::vector<uint16_t> conflicts;
    };
    struct SignalEntry {
        JunctionSignal record;
        std::vector<uint32_t> phases;
    };
    struct LampEntry {
        SignalLamp record;
        int signal;
        uint16_t models[3];
    };

    std::vector<LaneOffsetStep> steps_;
    std::vector<ShapeEntry> shapes_;
    std::vector<CurveEntry> curves_;
    std::vector<uint32_t> rawLinks_;  // curve-link entries in order: curve index + 1, or raw value with the top bit
    std::vector<LanePath> lanePaths_;
    std::vector<SectionEntry> sections_;
    std::vector<LaneEntry> lanes_;
    std::vector<ConnectionEntry> connections_;
    std::vector<SignalEntry> signals_;
    std::vector<LampEntry> lamps_;
    int32_t gridMinX_ = 0, gridMinZ_ = 0, gridWidth_ = 0, gridHeight_ = 0;
    std::vector<std::vector<uint32_t>> sectionCells_, lampCells_;
    int trainLine_ = -1;
    std::vector<uint8_t> extraBlocks_[16];
    float parkedBase_ = 0.0f, parkedRange_ = 0.0f;
};

// A straight road along +x from (0, 0, 0) to (300, 0, 0): one curve of three shapes (the middle
// one of two pieces), one section with a forward lane at lateral -2 and a backward lane at +2,
// each the other's successor at the far end, in a 2 x 1 grid from cell (-1, -1).
RoadNetWriter StraightRoadWriter();
std::vector<uint8_t> WriteStraightRoad();
// The straight road with a parked offset base of mark, which tells which block or file a loaded
// network came from.
std::vector<uint8_t> MarkedRoad(float mark);
// A block as the bytes of a file.
std::string FileBytes(const std::vector<uint8_t>& block);
// The three cities' developer files in folder: marked roads 10 (Miami), 11 (Nice), 12 (Istanbul).
void WriteCityRoadFiles(const TempFolder& folder);

// A four-arm junction at the origin. Arm a (0 east, 1 north, 2 west, 3 south) is curve a from
// 10 units out to 200 units out (two shapes), section a, outbound lane 2a (forward, lateral -2)
// and inbound lane 2a + 1 (backward, lateral +2). Every inbound lane connects to the outbound
// lane of each other arm (12 connections, inbound arm a to arm b is connection 3a + k). Signal 0
// has phases {go, stop, changing}: east-west arms start on phase 0, north-south on phase 1; four
// lamps, one per arm, and a fifth lamp without a signal. Grid 3 x 3 cells from (-2, -2).
RoadNetWriter JunctionWriter();
std::vector<uint8_t> WriteJunction();

// Record i of the array whose pair sits at headerPair in a built block (for corrupting tests).
template <class T>
T* RecordInBlock(std::vector<uint8_t>& block, uint32_t headerPair, uint32_t i) {
    int32_t offset;
    __builtin_memcpy(&offset, block.data() + headerPair + 4, 4);
    return reinterpret_cast<T*>(block.data() + headerPair + offset + i * sizeof(T));
}

// A built block opened as a road network; optionally made the current network for its lifetime.
class TestRoadNet {
public:
    explicit TestRoadNet(std::vector<uint8_t> block, bool makeCurrent = false);
    ~TestRoadNet();
    TestRoadNet(const TestRoadNet&) = delete;
    TestRoadNet& operator=(const TestRoadNet&) = delete;

    bool IsOpen() const { return !net_.IsEmpty(); }
    const RoadNet& Net() const { return net_; }
    std::vector<uint8_t>& Block() { return block_; }

private:
    std::vector<uint8_t> block_;
    RoadNet net_;
};
