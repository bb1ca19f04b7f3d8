/*
 * Turns a raw memory block into a view of a road network and answers lookups on it. Open hands the
 * block to a temporary RoadNetCheck, whose Run first resolves the record arrays into its own
 * RoadNet and then walks them kind by kind, stopping at the first failure. The caller's view is
 * filled after the last check has passed, so it is either complete or empty. The lookups resolve
 * stored offsets against the block again at each call. One static RoadNet holds the current
 * network as a view, without owning the block, so it has to be cleared before that block is
 * released.
 */
#include "traffic/RoadNet.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/Debug.h"

// Checks a block once, record by record, before any query may read it.
class RoadNetCheck {
public:
    RoadNetCheck(void* block, uint32_t size, const char* source) : block_(block, size), source_(source) {}

    bool Run(RoadNet* net);

private:
    // The implicit this counts as argument 1, so the format string is argument 2 and the values
    // start at 3.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    template <class T>
    bool Array(const StoredArray<T>& pair, std::span<T>* out, const char* what);
    bool Finite(const float* values, int count, const char* what, uint32_t index);
    bool IndexEntries(uint32_t first, uint32_t count, uint32_t limit, const char* what, uint32_t index);
    bool LaneTable(const StoredArray<const uint32_t>& pair, const char* what, uint32_t index);
    bool Uint16List(const Offset32<const uint16_t>& field, uint32_t count, uint32_t limit, const char* what,
                    uint32_t index);
    bool Curves();
    bool Shapes();
    bool LanePaths();
    bool Signals();
    bool Lamps();
    bool Connections();
    bool Sections();
    bool Lanes();
    bool Grids();
    bool Extras();

    WritableBlockView block_;
    // Read only to build messages, so the string has to live no longer than the check itself.
    const char* source_;
    // The view under construction. Checks look up other records through it, and Grids and Extras
    // add the last fields to it, so it is not complete until both have run.
    RoadNet net_;
};

// Returns false in every case, so that a check can print its reason and give up in one return
// statement. A message longer than 191 characters is cut off by vsnprintf, which keeps the
// terminating zero.
bool RoadNetCheck::Fail(const char* format, ...) {
    char text[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    platform::DebugPrintf("RoadNet: block of %s refused: %s\n", source_, text);
    return false;
}

// Resolves a stored count and offset into a span. The pair is taken by reference so that it is
// resolved where it lies in the block and not from a copy.
template <class T>
bool RoadNetCheck::Array(const StoredArray<T>& pair, std::span<T>* out, const char* what) {
    *out = pair.Resolve(block_);
    // An empty span is an error only when the pair claims elements: a count of 0 passes and leaves
    // *out empty, while a count of 5 with an empty span means that the five elements did not
    // resolve.
    if (pair.count != 0 && out->empty())
        return Fail("%u %s at offset %d do not fit in the block", pair.count, what, pair.offset);
    return true;
}

// Tests count floats that lie one after another from values on. Callers pass the address of one
// member and rely on the record layout for the rest: &curve.length with 2 covers length and the
// float behind it. Reordering such fields changes what gets tested.
bool RoadNetCheck::Finite(const float* values, int count, const char* what, uint32_t index) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return Fail("%s %u holds a value that is not a finite number", what, index);
    return true;
}

// Entries first .. first + count - 1 of the shared index table, each below limit.
bool RoadNetCheck::IndexEntries(uint32_t first, uint32_t count, uint32_t limit, const char* what, uint32_t index) {
    // With a count of 0 the table is not read, so first may then hold any value.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = net_.IndexTableEntry(first + i);
        if (entry == kNoIndex) return Fail("%s %u reads index-table entry %u outside the block", what, index, first + i);
        if (entry >= limit) return Fail("%s %u lists connection %u of %u", what, index, entry, limit);
    }
    return true;
}

// A pointer table of lanes: every entry names a lane record.
bool RoadNetCheck::LaneTable(const StoredArray<const uint32_t>& pair, const char* what, uint32_t index) {
    std::span<const uint32_t> table;
    if (!Array(pair, &table, what)) return false;
    // The entry is bound by reference because LaneAtEntry needs its address inside the block; a
    // copy would pass the address of a local variable.
    for (const uint32_t& entry : table)
        if (net_.LaneAtEntry(&entry) == nullptr) return Fail("%s of section %u names no lane", what, index);
    return true;
}

// A uint16 list whose entries carry an index in bits 0-14.
bool RoadNetCheck::Uint16List(const Offset32<const uint16_t>& field, uint32_t count, uint32_t limit,
                              const char* what, uint32_t index) {
    // An empty list is accepted before its offset is looked at, so the offset of an unused list
    // does not matter.
    if (count == 0) return true;
    const uint16_t* list = field.ResolveAlways(block_, &field, count);
    if (list == nullptr) return Fail("%s of record %u lie outside the block", what, index);
    // Bit 15 is masked off before the comparison: 0x8005 counts as index 5 and passes with a limit
    // of 6. An index stored this way can be 32767 at most.
    for (uint32_t i = 0; i < count; ++i)
        if ((list[i] & 0x7FFFu) >= limit) return Fail("%s of record %u name %u of %u", what, index, list[i] & 0x7FFFu, limit);
    return true;
}

bool RoadNetCheck::Shapes() {
    for (uint32_t i = 0; i < net_.shapes_.size(); ++i) {
        const RoadShape& shape = net_.shapes_[i];
        if (!Finite(shape.start, 5, "shape", i) || !Finite(&shape.span, 2, "shape", i)) return false;
        // The piece count is held between 1 and kRoadShapeMaxPieces before the pieces are
        // resolved.
        if (shape.pieces.count == 0) return Fail("shape %u has no pieces", i);
        if (shape.pieces.count > kRoadShapeMaxPieces)
            return Fail("shape %u has %u pieces, more than %u", i, shape.pieces.count, kRoadShapeMaxPieces);
        std::span<const RoadShapePiece> pieces;
        if (!Array(shape.pieces, &pieces, "shape pieces")) return false;
        for (const RoadShapePiece& piece : pieces)
            if (!Finite(&piece.x, 4, "shape", i)) return false;
    }
    return true;
}

// Checks that each curve's runs of shapes and links stay inside their arrays and that the signal
// phases named at its two ends exist.
bool RoadNetCheck::Curves() {
    for (uint32_t i = 0; i < net_.curves_.size(); ++i) {
        const RoadCurve& curve = net_.curves_[i];
        if (!Finite(&curve.length, 2, "curve", i)) return false;
        // Besides refusing an empty curve, this keeps the "- 1" in the next message from wrapping
        // below zero.
        if (curve.shapeCount == 0) return Fail("curve %u has no shapes", i);
        // The sum is one past the last shape, so equality is allowed: first shape 10 with 3 shapes
        // uses 10 to 12 and fits an array of 13.
        if (curve.firstShape + curve.shapeCount > net_.shapes_.size())
            return Fail("curve %u takes shapes %u..%u of %zu", i, curve.firstShape,
                        curve.firstShape + curve.shapeCount - 1, net_.shapes_.size());
        // The first index counts only when there are links; a curve without links at this end may
        // hold anything there.
        if (curve.startLinkCount != 0 && curve.startLinkFirst + curve.startLinkCount > net_.curveLinks_.size())
            return Fail("curve %u start links lie past the link table", i);
        if (curve.endLinkCount != 0 && curve.endLinkFirst + curve.endLinkCount > net_.curveLinks_.size())
            return Fail("curve %u end links lie past the link table", i);
        // Both ends are put into small arrays so that one loop applies the same tests to each.
        const uint8_t signals[2] = {curve.startSignal, curve.endSignal};
        const uint8_t phases[2] = {curve.startPhase, curve.endPhase};
        for (int end = 0; end < 2; ++end) {
            // The no-signal marker is sorted out before the range test, which could otherwise
            // refuse it as an index. The phase of an end without a signal is not examined.
            if (signals[end] == RoadCurve::kNoSignal) continue;
            if (signals[end] >= net_.signals_.size())
                return Fail("curve %u names signal %u of %zu", i, signals[end], net_.signals_.size());
            if (phases[end] >= net_.signals_[signals[end]].phases.count)
                return Fail("curve %u names phase %u of signal %u", i, phases[end], signals[end]);
        }
    }
    // Links are checked once over the whole table, not per curve. 0 and kNoIndex both stand for no
    // target; other values must lead into the block, but need not name a record of a known kind.
    for (const uint32_t& entry : net_.curveLinks_)
        if (entry != 0 && entry != kNoIndex && ResolvePointerEntry(block_, &entry) == nullptr)
            return Fail("curve link %zu points outside the block", &entry - net_.curveLinks_.data());
    return true;
}

bool RoadNetCheck::LanePaths() {
    for (uint32_t i = 0; i < net_.lanePaths_.size(); ++i) {
        const LanePath& path = net_.lanePaths_[i];
        if (!Finite(&path.lateral, 2, "lane path", i)) return false;
        // Must come before the step test below, which uses this index to read the curve's shape
        // count.
        if (path.CurveIndex() >= net_.curves_.size())
            return Fail("lane path %u names curve %u of %zu", i, path.CurveIndex(), net_.curves_.size());
        if (path.firstStep + path.StepCount() > net_.steps_.size())
            return Fail("lane path %u takes steps past the step array", i);
        // A path may have fewer steps than its curve has shapes, but not more: on a curve of 4
        // shapes, 0 to 4 steps pass.
        if (path.StepCount() > net_.curves_[path.CurveIndex()].shapeCount)
            return Fail("lane path %u has more steps than its curve has shapes", i);
    }
    // Goes over the whole step array, so steps that no path refers to have to be finite as well.
    for (uint32_t i = 0; i < net_.steps_.size(); ++i)
        if (!Finite(&net_.steps_[i].lateral, 2, "offset step", i)) return false;
    return true;
}

bool RoadNetCheck::Signals() {
    for (uint32_t i = 0; i < net_.signals_.size(); ++i) {
        const JunctionSignal& signal = net_.signals_[i];
        // A signal needs at least one phase, since otherwise no value of currentPhase could be in
        // range.
        if (signal.phases.count == 0) return Fail("signal %u has no phases", i);
        std::span<uint32_t> phases;
        if (!Array(signal.phases, &phases, "signal phases")) return false;
        if (signal.currentPhase >= signal.phases.count)
            return Fail("signal %u runs phase %u of %u", i, signal.currentPhase, signal.phases.count);
        if (!Finite(&signal.timer, 1, "signal", i)) return false;
    }
    return true;
}

bool RoadNetCheck::Lamps() {
    for (uint32_t i = 0; i < net_.lamps_.size(); ++i) {
        const SignalLamp& lamp = net_.lamps_[i];
        if (!Finite(lamp.row0, 3, "lamp", i) || !Finite(lamp.row1, 3, "lamp", i) || !Finite(lamp.row2, 3, "lamp", i) ||
            !Finite(lamp.position, 4, "lamp", i))
            return false;
        // The base address given here is the start of the lamp record, not the address of the
        // offset field. A zero offset means the lamp has no model handles; otherwise all three
        // must fit.
        if (!lamp.models.IsZero() && lamp.models.Resolve(block_, &lamp, 3) == nullptr)
            return Fail("lamp %u model handles lie outside the block", i);
        // A lamp without a signal is finished here, and its phase is left unchecked.
        if (lamp.signal.IsZero()) continue;
        // This offset too counts from the start of the lamp. RecordAt then accepts it only if it
        // hits the first byte of a signal, so an offset into the middle of one is refused.
        const JunctionSignal* signal = RecordAt(std::span<const JunctionSignal>(net_.signals_),
                                                block_.ResolveFrom<const uint8_t>(&lamp, lamp.signal.value));
        if (signal == nullptr) return Fail("lamp %u names no signal", i);
        // kNoIndex is allowed even when the lamp has a signal; any other phase must exist in that
        // signal.
        if (lamp.phase != kNoIndex && lamp.phase >= signal->phases.count)
            return Fail("lamp %u names phase %u of %u", i, lamp.phase, signal->phases.count);
    }
    return true;
}

// Checks the two lanes a connection joins and its conflict list. Conflicts are themselves
// connection numbers, which is why the limit is the connection count.
bool RoadNetCheck::Connections() {
    const uint32_t count = static_cast<uint32_t>(net_.connections_.size());
    for (uint32_t i = 0; i < count; ++i) {
        const LaneConnection& c = net_.connections_[i];
        if (!Finite(c.control1, 3, "connection", i) || !Finite(c.control2, 3, "connection", i)) return false;
        if (c.toLane >= net_.lanes_.size() || c.fromLane >= net_.lanes_.size())
            return Fail("connection %u joins lanes %u and %u of %zu", i, c.fromLane, c.toLane, net_.lanes_.size());
        if (!IndexEntries(c.firstConflict, c.ConflictCount(), count, "connection", i)) return false;
    }
    return true;
}

// The neighbour lists hold section numbers, while the four lane tables hold pointer entries that
// must each hit a lane record, so the two kinds go through different helpers.
bool RoadNetCheck::Sections() {
    for (uint32_t i = 0; i < net_.sections_.size(); ++i) {
        const RoadSection& s = net_.sections_[i];
        if (s.curve >= net_.curves_.size()) return Fail("section %u names curve %u of %zu", i, s.curve, net_.curves_.size());
        const uint32_t sections = static_cast<uint32_t>(net_.sections_.size());
        if (!Uint16List(s.extraA, s.extraACount, sections, "start neighbours", i) ||
            !Uint16List(s.extraB, s.extraBCount, sections, "end neighbours", i))
            return false;
        if (!LaneTable(s.forwardLanes, "forward lanes", i) || !LaneTable(s.backwardLanes, "backward lanes", i) ||
            !LaneTable(s.extraLanes1, "kind-1 lanes", i) || !LaneTable(s.extraLanes2, "kind-2 lanes", i))
            return false;
    }
    return true;
}

// Successors are lane numbers and are held against the lane count; the connection list comes from
// the shared index table and is held against the connection count.
bool RoadNetCheck::Lanes() {
    const uint32_t count = static_cast<uint32_t>(net_.lanes_.size());
    for (uint32_t i = 0; i < count; ++i) {
        const RoadLane& lane = net_.lanes_[i];
        if (lane.lanePath >= net_.lanePaths_.size())
            return Fail("lane %u names lane path %u of %zu", i, lane.lanePath, net_.lanePaths_.size());
        if (lane.SectionIndex() >= net_.sections_.size())
            return Fail("lane %u names section %u of %zu", i, lane.SectionIndex(), net_.sections_.size());
        if (!Uint16List(lane.startSuccessors, lane.startSuccessorCount, count, "start successors", i) ||
            !Uint16List(lane.endSuccessors, lane.endSuccessorCount, count, "end successors", i))
            return false;
        if (!IndexEntries(lane.firstConnection, lane.ConnectionCount(),
                          static_cast<uint32_t>(net_.connections_.size()), "lane", i))
            return false;
    }
    return true;
}

bool RoadNetCheck::Grids() {
    const RoadNetHeader& h = net_.Header();
    // Negative sizes have to go first, because the casts to uint64_t below would turn them into
    // huge numbers.
    if (h.gridWidth < 0 || h.gridHeight < 0) return Fail("grid of %d x %d cells", h.gridWidth, h.gridHeight);
    // Cell numbers must stay far from the int32 limits so that cell arithmetic cannot overflow.
    const int64_t limit = int64_t(1) << 24;
    // std::llabs works on the widened value, so even the smallest int32 has a proper absolute
    // value here.
    if (std::llabs(h.gridMinX) > limit || std::llabs(h.gridMinZ) > limit || h.gridWidth > limit || h.gridHeight > limit)
        return Fail("grid origin (%d, %d) or size out of range", h.gridMinX, h.gridMinZ);
    // The product needs 64 bits: two sides at the limit of 2^24 give 2^48 cells.
    const uint64_t cells = uint64_t(h.gridWidth) * uint64_t(h.gridHeight);
    // Both grids must have exactly one element per cell, so a single cell number serves for
    // either. A grid with a side of 0 passes when both counts are 0.
    if (h.sectionGrid.count != cells || h.lampGrid.count != cells)
        return Fail("grid of %d x %d cells has %u section cells and %u lamp cells", h.gridWidth, h.gridHeight,
                    h.sectionGrid.count, h.lampGrid.count);
    if (!Array(h.sectionGrid, &net_.sectionGrid_, "section grid cells") ||
        !Array(h.lampGrid, &net_.lampGrid_, "lamp grid cells"))
        return false;
    // Each cell holds a pointer table of its own, which may be empty; its entries must hit the
    // start of a section or a lamp.
    for (uint32_t c = 0; c < cells; ++c) {
        std::span<const uint32_t> table;
        if (!Array(net_.sectionGrid_[c], &table, "section cell entries")) return false;
        for (const uint32_t& entry : table)
            if (net_.SectionAtEntry(&entry) == nullptr) return Fail("section grid cell %u names no section", c);
        if (!Array(net_.lampGrid_[c], &table, "lamp cell entries")) return false;
        for (const uint32_t& entry : table)
            if (net_.LampAtEntry(&entry) == nullptr) return Fail("lamp grid cell %u names no lamp", c);
    }
    return true;
}

// Checks what is left in the header and sets the train line. The index 0 passed to Finite only
// fills the message.
bool RoadNetCheck::Extras() {
    const RoadNetHeader& h = net_.Header();
    if (!Finite(&h.parkedOffsetBase, 2, "header", 0)) return false;
    if (!h.trainLineSection.IsZero()) {
        // Unlike the offsets in a lamp, this one counts from the address of the field itself. When
        // it is zero, trainLine_ stays null.
        net_.trainLine_ = RecordAt(net_.sections_, block_.ResolveFrom<const uint8_t>(&h.trainLineSection, h.trainLineSection.value));
        if (net_.trainLine_ == nullptr) return Fail("train line names no section");
    }
    // The spans refer to the header in place, which keeps each field's address valid both for
    // resolving it and for printing its position in the block.
    const std::span<const Offset32<const uint8_t>> groups[3] = {h.pathVehicleData, h.spareOffsets, h.trainChaseData};
    for (const auto& group : groups)
        for (const Offset32<const uint8_t>& field : group)
            if (!field.IsZero() && field.Resolve(block_, &field) == nullptr)
                return Fail("header offset 0x%X points outside the block",
                            unsigned(reinterpret_cast<const uint8_t*>(&field) - block_.Data()));
    return true;
}

// Clears *out before anything can fail, so a caller that reuses a view does not keep the old
// network after a refusal.
bool RoadNetCheck::Run(RoadNet* out) {
    *out = RoadNet();
    // These three tests come before the first use of Header(), which reads the block as a header
    // without any test of its own.
    if (block_.Data() == nullptr) return Fail("no block");
    if (block_.Size() < sizeof(RoadNetHeader)) return Fail("%zu bytes hold no 200-byte header", block_.Size());
    if (reinterpret_cast<uintptr_t>(block_.Data()) % alignof(RoadNetHeader) != 0) return Fail("block is not 4-byte aligned");
    // Header() and the entry lookups work through net_, so it needs the block before they are
    // called.
    net_.block_ = block_;
    const RoadNetHeader& h = net_.Header();
    // Resolved just to prove that the elements fit; the span is then dropped.
    std::span<const uint8_t> spare;
    // All these spans are set before any record check runs, because the checks refer across kinds:
    // Curves reads signals, Lamps looks up signals and Sections looks up lanes.
    if (!Array(h.offsetSteps, &net_.steps_, "offset steps") || !Array(h.curveLinks, &net_.curveLinks_, "curve links") ||
        !Array(h.shapes, &net_.shapes_, "shapes") || !Array(h.curves, &net_.curves_, "curves") ||
        !Array(h.lanePaths, &net_.lanePaths_, "lane paths") || !Array(h.signals, &net_.signals_, "signals") ||
        !Array(h.spare, &spare, "spare elements") || !Array(h.lamps, &net_.lamps_, "lamps") ||
        !Array(h.connections, &net_.connections_, "connections") || !Array(h.sections, &net_.sections_, "sections") ||
        !Array(h.lanes, &net_.lanes_, "lanes"))
        return false;
    // No count is passed for this table, so only its start is tested here. Its entries are tested
    // one at a time when a connection or lane lists them.
    const uint16_t* table = h.indexTable.ResolveAlways(block_, &h.indexTable, 0);
    if (table == nullptr) return Fail("index table at offset %d lies outside the block", h.indexTable.value);
    net_.indexTablePos_ = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(table) - block_.Data());
    if (!Shapes() || !Signals() || !Curves() || !LanePaths() || !Lamps() || !Connections() || !Sections() || !Lanes() ||
        !Grids() || !Extras())
        return false;
    *out = net_;
    return true;
}

// The view in *out points into block, so the block must outlive it and its copies.
bool RoadNet::Open(void* block, uint32_t size, RoadNet* out, const char* source) {
    return RoadNetCheck(block, size, source).Run(out);
}

uint32_t RoadNet::IndexTableEntry(uint32_t i) const {
    // Computed in 64 bits so that a large i cannot wrap back into the block. With the table at
    // byte 1000, entry 3 lies at 1006 and needs a block of at least 1008 bytes.
    uint64_t at = uint64_t(indexTablePos_) + 2 * uint64_t(i);
    if (block_.Empty() || at + 2 > block_.Size()) return kNoIndex;
    return *reinterpret_cast<const uint16_t*>(block_.Data() + at);
}

// The upper bounds are exclusive: a minimum of -4 and a width of 8 cover cells -4 to 3. The sums
// are widened to 64 bits before they are compared.
bool RoadNet::CellInGrid(int32_t cx, int32_t cz) const {
    if (IsEmpty()) return false;
    const RoadNetHeader& h = Header();
    return cx >= h.gridMinX && int64_t(cx) < int64_t(h.gridMinX) + h.gridWidth && cz >= h.gridMinZ &&
           int64_t(cz) < int64_t(h.gridMinZ) + h.gridHeight;
}

std::span<const uint32_t> RoadNet::SectionCell(uint32_t cell) const {
    return cell < sectionGrid_.size() ? sectionGrid_[cell].Resolve(block_) : std::span<const uint32_t>();
}

std::span<const uint32_t> RoadNet::LampCell(uint32_t cell) const {
    return cell < lampGrid_.size() ? lampGrid_[cell].Resolve(block_) : std::span<const uint32_t>();
}

const uint8_t* RoadNet::PathVehicleData(int i) const {
    // The emptiness test comes first because Header() would dereference a null block.
    if (IsEmpty() || i < 0 || i >= 7) return nullptr;
    const Offset32<const uint8_t>& field = Header().pathVehicleData[i];
    return field.Resolve(block_, &field);
}

const uint8_t* RoadNet::TrainChaseData(int i) const {
    if (IsEmpty() || i < 0 || i >= 3) return nullptr;
    const Offset32<const uint8_t>& field = Header().trainChaseData[i];
    return field.Resolve(block_, &field);
}

namespace {
// An empty view stands for no current network, so no separate flag is needed.
RoadNet g_currentNet;
}

// The address returned is the same for each network, so a kept pointer shows the new network after
// a change, while record pointers taken earlier still point into the old block.
const RoadNet* RoadNet_Current() { return g_currentNet.IsEmpty() ? nullptr : &g_currentNet; }

void RoadNet_SetCurrent(const RoadNet* net) { g_currentNet = net ? *net : RoadNet(); }

void RoadNet_ForgetBlock(const void* block) {
    // Compares the start address of the block, so a pointer into its middle clears nothing. Other
    // copies of the view are not touched.
    if (block != nullptr && g_currentNet.Block().Data() == block) g_currentNet = RoadNet();
}
