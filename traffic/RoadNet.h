#pragma once
// The road network: a view over one checked road-network block (traffic/RoadNetFormat.h).
// RoadNet::Open checks the whole block once (sizes, counts, offsets, indices, grid, floats) and
// refuses a block that fails; every accessor still resolves the stored offsets through the
// checked block view of core/Offset.h. The block is not owned by the view; it is writable
// because junction signals keep their run-time state in it.
#include <cstdint>
#include <span>

#include "core/Offset.h"
#include "traffic/RoadNetFormat.h"

class RoadNet {
public:
    RoadNet() = default;

    // Checks block and, when it holds a sound road network, makes *out a view of it. A refused
    // block leaves *out empty and says why on the debug output, naming source (its file).
    static bool Open(void* block, uint32_t size, RoadNet* out, const char* source = "a road network block");

    bool IsEmpty() const { return block_.Empty(); }
    const WritableBlockView& Block() const { return block_; }
    const RoadNetHeader& Header() const { return *reinterpret_cast<const RoadNetHeader*>(block_.Data()); }

    std::span<const LaneOffsetStep> OffsetSteps() const { return steps_; }
    std::span<const uint32_t> CurveLinks() const { return curveLinks_; }
    std::span<const RoadShape> Shapes() const { return shapes_; }
    std::span<const RoadCurve> Curves() const { return curves_; }
    std::span<const LanePath> LanePaths() const { return lanePaths_; }
    std::span<JunctionSignal> Signals() const { return signals_; }
    std::span<const SignalLamp> Lamps() const { return lamps_; }
    std::span<const LaneConnection> Connections() const { return connections_; }
    std::span<const RoadSection> Sections() const { return sections_; }
    std::span<const RoadLane> Lanes() const { return lanes_; }

    // Records by index, null when out of range.
    const RoadShape* Shape(uint32_t i) const { return i < shapes_.size() ? &shapes_[i] : nullptr; }
    const RoadCurve* Curve(uint32_t i) const { return i < curves_.size() ? &curves_[i] : nullptr; }
    const LanePath* GetLanePath(uint32_t i) const { return i < lanePaths_.size() ? &lanePaths_[i] : nullptr; }
    JunctionSignal* Signal(uint32_t i) const { return i < signals_.size() ? &signals_[i] : nullptr; }
    const SignalLamp* Lamp(uint32_t i) const { return i < lamps_.size() ? &lamps_[i] : nullptr; }
    const LaneConnection* Connection(uint32_t i) const { return i < connections_.size() ? &connections_[i] : nullptr; }
    const RoadSection* Section(uint32_t i) const { return i < sections_.size() ? &sections_[i] : nullptr; }
    const RoadLane* Lane(uint32_t i) const { return i < lanes_.size() ? &lanes_[i] : nullptr; }

    // Index of a record of this network, kNoIndex when it is not one.
    uint32_t IndexOf(const RoadShape* r) const { return IndexIn(shapes_, r); }
    uint32_t IndexOf(const RoadCurve* r) const { return IndexIn(curves_, r); }
    uint32_t IndexOf(const LanePath* r) const { return IndexIn(lanePaths_, r); }
    uint32_t IndexOf(const JunctionSignal* r) const { return IndexIn(std::span<const JunctionSignal>(signals_), r); }
    uint32_t IndexOf(const SignalLamp* r) const { return IndexIn(lamps_, r); }
    uint32_t IndexOf(const LaneConnection* r) const { return IndexIn(connections_, r); }
    uint32_t IndexOf(const RoadSection* r) const { return IndexIn(sections_, r); }
    uint32_t IndexOf(const RoadLane* r) const { return IndexIn(lanes_, r); }

    // Pointer-table entries resolved to the record they name (null for 0, kNoIndex, or anything
    // that is not the first byte of a record of that kind).
    const RoadLane* LaneAtEntry(const uint32_t* entry) const { return RecordAt(lanes_, ResolvePointerEntry(block_, entry)); }
    const RoadSection* SectionAtEntry(const uint32_t* entry) const { return RecordAt(sections_, ResolvePointerEntry(block_, entry)); }
    const SignalLamp* LampAtEntry(const uint32_t* entry) const { return RecordAt(lamps_, ResolvePointerEntry(block_, entry)); }
    // Target of entry i of the curve-links table (data owned by the rail vehicles), or null.
    const uint8_t* CurveLink(uint32_t i) const { return i < curveLinks_.size() ? ResolvePointerEntry(block_, &curveLinks_[i]) : nullptr; }

    // Entry i of the shared uint16 index table, kNoIndex when it lies outside the block.
    uint32_t IndexTableEntry(uint32_t i) const;
    // First byte of the shared index table (resolved even when its stored offset is 0).
    const uint16_t* IndexTable() const { return reinterpret_cast<const uint16_t*>(block_.Data() + indexTablePos_); }

    int32_t GridMinX() const { return Header().gridMinX; }
    int32_t GridMinZ() const { return Header().gridMinZ; }
    int32_t GridWidth() const { return Header().gridWidth; }
    int32_t GridHeight() const { return Header().gridHeight; }
    bool CellInGrid(int32_t cx, int32_t cz) const;
    // Pointer tables of grid cell `cell` (linear index), empty when out of range.
    std::span<const uint32_t> SectionCell(uint32_t cell) const;
    std::span<const uint32_t> LampCell(uint32_t cell) const;

    // The section of the looping train line, never a search result; null when absent.
    const RoadSection* TrainLineSection() const { return trainLine_; }
    // The seven path-vehicle blocks and three train-chase blocks, each null when absent.
    const uint8_t* PathVehicleData(int i) const;
    const uint8_t* TrainChaseData(int i) const;
    float ParkedOffsetBase() const { return Header().parkedOffsetBase; }
    float ParkedOffsetRange() const { return Header().parkedOffsetRange; }

private:
    WritableBlockView block_;
    std::span<const LaneOffsetStep> steps_;
    std::span<const uint32_t> curveLinks_;
    std::span<const RoadShape> shapes_;
    std::span<const RoadCurve> curves_;
    std::span<const LanePath> lanePaths_;
    std::span<JunctionSignal> signals_;
    std::span<const SignalLamp> lamps_;
    std::span<const LaneConnection> connections_;
    std::span<const RoadSection> sections_;
    std::span<const RoadLane> lanes_;
    std::span<const StoredArray<const uint32_t>> sectionGrid_;
    std::span<const StoredArray<const uint32_t>> lampGrid_;
    uint32_t indexTablePos_ = 0;
    const RoadSection* trainLine_ = nullptr;

    friend class RoadNetCheck;
};

// The current network: the one every road query reads. Null while none is loaded.
const RoadNet* RoadNet_Current();
// Makes net the current network (a copy of the view); null or an empty view clears it.
void RoadNet_SetCurrent(const RoadNet* net);
// Clears the current network when it views block (the block is about to go away).
void RoadNet_ForgetBlock(const void* block);
