/*
 * Assembles road network blocks in memory for tests. The Add and Set calls collect records in
 * vectors, and the index an Add call returns is what later calls use to refer to that record.
 * Build then reserves a place for every table, turns the references that are stored as offsets
 * into distances between those places, and copies everything into one byte vector. Shapes must be
 * added before the curve that uses them, and the grid must be set before its cells are filled.
 * Ready-made straight and junction roads are built on top, and TestRoadNet keeps a block's bytes
 * alive while the network opened on them is in use.
 */
#include "traffic/kit/RoadNetWriter.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "kit/TempFolder.h"

uint32_t RoadNetWriter::AddStep(float lateral, float vertical) {
    steps_.push_back({lateral, vertical});
    return uint32_t(steps_.size() - 1);
}

// Turns the points after start into pieces, each a unit direction and a length measured from the
// previous point. From {0, 0, 0} to {70, 0, 0} gives one piece (1, 0, 0) of length 70.
// Neighbouring points must differ and the list must not be empty, because the lengths are
// divisors.
uint32_t RoadNetWriter::AddShape(RoadPoint start, const std::vector<RoadPoint>& points, uint32_t kind) {
    ShapeEntry e{};
    e.record.start[0] = start.x;
    e.record.start[1] = start.y;
    e.record.start[2] = start.z;
    e.record.kind = kind;
    RoadPoint at = start;
    float length = 0.0f;
    for (const RoadPoint& p : points) {
        double dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
        double l = std::sqrt(dx * dx + dy * dy + dz * dz);
        e.pieces.push_back({float(dx / l), float(dy / l), float(dz / l), float(l)});
        length += float(l);
        at = p;
    }
    e.record.length = length;
    e.record.invLength = 1.0f / length;
    shapes_.push_back(e);
    return uint32_t(shapes_.size() - 1);
}

// Takes shapeCount consecutive shapes that already exist and writes each one's share of the curve
// length back into it. Three shapes of 100 give a curve of 300 and a span of 1/3 each. A shape
// should belong to one curve, since a second curve would overwrite its span.
uint32_t RoadNetWriter::AddCurve(uint32_t firstShape, uint32_t shapeCount, uint8_t flags) {
    CurveEntry e{};
    RoadCurve& c = e.record;
    c.firstShape = uint16_t(firstShape);
    c.shapeCount = uint8_t(shapeCount);
    c.startSignal = c.endSignal = RoadCurve::kNoSignal;
    c.flags = flags;
    float length = 0.0f;
    for (uint32_t i = 0; i < shapeCount; ++i) length += shapes_[firstShape + i].record.length;
    c.length = length;
    c.invLength = 1.0f / length;
    for (uint32_t i = 0; i < shapeCount; ++i) {
        RoadShape& s = shapes_[firstShape + i].record;
        s.span = s.length / length;
        s.invSpan = 1.0f / s.span;
    }
    curves_.push_back(e);
    return uint32_t(curves_.size() - 1);
}

// End 0 selects the start of the curve and any other value selects its end. Only the signal's
// index is stored, so the signal itself may be added later.
void RoadNetWriter::SetCurveSignal(uint32_t curve, int end, uint8_t signal, uint8_t phase) {
    RoadCurve& c = curves_[curve].record;
    (end == 0 ? c.startSignal : c.endSignal) = signal;
    (end == 0 ? c.startPhase : c.endPhase) = phase;
}

// Appends one run to the shared link table and notes where it begins. Targets are kept as curve
// index plus one, which Build undoes when it writes the offset.
void RoadNetWriter::SetCurveLinks(uint32_t curve, int end, const std::vector<uint32_t>& linkedCurves) {
    RoadCurve& c = curves_[curve].record;
    (end == 0 ? c.startLinkFirst : c.endLinkFirst) = uint16_t(rawLinks_.size());
    (end == 0 ? c.startLinkCount : c.endLinkCount) = uint8_t(linkedCurves.size());
    for (uint32_t target : linkedCurves) rawLinks_.push_back(target + 1);
}

// The top bit marks a value that Build writes literally, without that bit, instead of as an offset
// to a curve. No curve's link count is changed here.
void RoadNetWriter::AddRawCurveLink(uint32_t value) { rawLinks_.push_back(0x80000000u | value); }

// The curve index takes the low 9 bits of packed and the step count the bits above, so the curve
// must be below 512 and the count below 128. Curve 4 with 2 steps packs to 4 | 1024 = 1028.
uint32_t RoadNetWriter::AddLanePath(uint32_t curve, float lateral, float vertical, uint32_t firstStep,
                                    uint32_t stepCount) {
    LanePath p{};
    p.lateral = lateral;
    p.vertical = vertical;
    p.firstStep = uint16_t(firstStep);
    p.packed = uint16_t(curve | (stepCount << 9));
    lanePaths_.push_back(p);
    return uint32_t(lanePaths_.size() - 1);
}

uint32_t RoadNetWriter::AddSection(uint32_t curve) {
    SectionEntry e{};
    e.record.curve = uint16_t(curve);
    sections_.push_back(e);
    return uint32_t(sections_.size() - 1);
}

// Lists 0 to 3 become the section's forward, backward, first extra and second extra lanes, in the
// order Build uses.
void RoadNetWriter::AddSectionLane(uint32_t section, int list, uint32_t lane) {
    sections_[section].lists[list].push_back(lane);
}

void RoadNetWriter::SetSectionNeighbours(uint32_t section, int end, const std::vector<uint16_t>& entries) {
    sections_[section].neighbours[end] = entries;
}

// Only the section index goes into packed here. It must fit in 10 bits, because Build puts the
// connection count above it.
uint32_t RoadNetWriter::AddLane(uint32_t lanePath, uint32_t section) {
    LaneEntry e{};
    e.record.lanePath = uint16_t(lanePath);
    e.record.packed = uint16_t(section);
    lanes_.push_back(e);
    return uint32_t(lanes_.size() - 1);
}

// Replaces the successors at one end, 0 for the start and 1 for the end. Entries are written as
// given, including any flag in their top bit.
void RoadNetWriter::SetLaneSuccessors(uint32_t lane, int end, const std::vector<uint16_t>& entries) {
    lanes_[lane].successors[end] = entries;
}

void RoadNetWriter::SetLaneConnections(uint32_t lane, const std::vector<uint16_t>& connections) {
    lanes_[lane].connections = connections;
}

uint32_t RoadNetWriter::AddConnection(uint32_t fromLane, uint32_t toLane, RoadPoint control1, RoadPoint control2,
                                      uint8_t flags) {
    ConnectionEntry e{};
    LaneConnection& c = e.record;
    c.control1[0] = control1.x, c.control1[1] = control1.y, c.control1[2] = control1.z;
    c.control2[0] = control2.x, c.control2[1] = control2.y, c.control2[2] = control2.z;
    c.fromLane = uint16_t(fromLane);
    c.toLane = uint16_t(toLane);
    c.flags = flags;
    connections_.push_back(e);
    return uint32_t(connections_.size() - 1);
}

// The give-way flag shares a byte with the conflict count that Build fills in, which leaves 7 bits
// for the count. A later call without giveWay replaces the list but keeps a flag already set.
void RoadNetWriter::SetConnectionConflicts(uint32_t connection, const std::vector<uint16_t>& conflicts,
                                           bool giveWay) {
    connections_[connection].conflicts = conflicts;
    if (giveWay) connections_[connection].record.conflicts |= 0x80;
}

uint32_t RoadNetWriter::AddSignal(const std::vector<uint32_t>& phases, uint32_t currentPhase, float timer) {
    SignalEntry e{};
    e.phases = phases;
    e.record.currentPhase = currentPhase;
    e.record.timer = timer;
    signals_.push_back(e);
    return uint32_t(signals_.size() - 1);
}

// The three rows form an identity rotation, so the lamp stands unrotated at position. A negative
// signal means the lamp belongs to none, and Build then leaves its signal offset zero.
uint32_t RoadNetWriter::AddLamp(RoadPoint position, int signal, uint32_t phase, uint16_t modelStop,
                                uint16_t modelChanging, uint16_t modelGo) {
    LampEntry e{};
    e.record.row0[0] = 1.0f;
    e.record.row1[1] = 1.0f;
    e.record.row2[2] = 1.0f;
    e.record.position[0] = position.x, e.record.position[1] = position.y, e.record.position[2] = position.z;
    e.record.w = 1.0f;
    e.record.phase = phase;
    e.signal = signal;
    e.models[0] = modelStop, e.models[1] = modelChanging, e.models[2] = modelGo;
    lamps_.push_back(e);
    return uint32_t(lamps_.size() - 1);
}

// Empties every cell, so sections and lamps must be put into cells after this call.
void RoadNetWriter::SetGrid(int32_t minX, int32_t minZ, int32_t width, int32_t height) {
    gridMinX_ = minX, gridMinZ_ = minZ, gridWidth_ = width, gridHeight_ = height;
    sectionCells_.assign(size_t(width) * height, {});
    lampCells_.assign(size_t(width) * height, {});
}

// Cells are stored row by row along x, and cx and cz must lie inside the grid. With a 3 by 3 grid
// starting at (-2, -2), cell (-1, 0) is 2 * 3 + 1 = 7.
void RoadNetWriter::AddSectionToCell(int32_t cx, int32_t cz, uint32_t section) {
    sectionCells_[size_t(cz - gridMinZ_) * gridWidth_ + (cx - gridMinX_)].push_back(section);
}

void RoadNetWriter::AddLampToCell(int32_t cx, int32_t cz, uint32_t lamp) {
    lampCells_[size_t(cz - gridMinZ_) * gridWidth_ + (cx - gridMinX_)].push_back(lamp);
}

void RoadNetWriter::SetTrainLine(uint32_t section) { trainLine_ = int(section); }

// Index runs from 0 to 15: 0 to 6 are the path vehicle blocks, 7 to 12 the spare ones and 13 to 15
// the train chase ones.
void RoadNetWriter::SetExtraBlock(int index, const std::vector<uint8_t>& bytes) { extraBlocks_[index] = bytes; }

void RoadNetWriter::SetParkedOffsets(float base, float range) { parkedBase_ = base, parkedRange_ = range; }

namespace {

// Hands out 4-aligned positions behind the header.
struct Layout {
    uint32_t end = sizeof(RoadNetHeader);
    // Sizes are rounded up to a multiple of 4, so 6 bytes take 8. Zero bytes take nothing, and an
    // empty table then shares its position with whatever comes next.
    uint32_t Take(size_t bytes) {
        uint32_t at = end;
        end += uint32_t((bytes + 3) & ~size_t(3));
        return at;
    }
};

// The offset is counted from the pair's own position in the block, so pairPos must be where the
// pair will finally be written. An empty array gets offset 0 and not the position of the table
// behind it.
template <class T>
void SetPair(StoredArray<T>& pair, uint32_t pairPos, uint32_t count, uint32_t targetPos) {
    pair.count = count;
    pair.offset = count == 0 ? 0 : int32_t(targetPos - pairPos);
}

}  // namespace

// Works in two passes: all positions are reserved first, then the records are written, because
// records need the positions of tables that are filled later. Stored records are copied before
// offsets are put in, so the writer stays unchanged and can be altered and built again.
std::vector<uint8_t> RoadNetWriter::Build() const {
    Layout l;
    const uint32_t cells = uint32_t(sectionCells_.size());
    const uint32_t stepsAt = l.Take(steps_.size() * sizeof(LaneOffsetStep));
    const uint32_t linksAt = l.Take(rawLinks_.size() * 4);
    const uint32_t shapesAt = l.Take(shapes_.size() * sizeof(RoadShape));
    const uint32_t curvesAt = l.Take(curves_.size() * sizeof(RoadCurve));
    const uint32_t pathsAt = l.Take(lanePaths_.size() * sizeof(LanePath));
    const uint32_t signalsAt = l.Take(signals_.size() * sizeof(JunctionSignal));
    const uint32_t lampsAt = l.Take(lamps_.size() * sizeof(SignalLamp));
    const uint32_t connectionsAt = l.Take(connections_.size() * sizeof(LaneConnection));
    const uint32_t sectionsAt = l.Take(sections_.size() * sizeof(RoadSection));
    const uint32_t lanesAt = l.Take(lanes_.size() * sizeof(RoadLane));
    // Each cell has one 8-byte count and offset pair here; the tables the pairs lead to are
    // reserved further down.
    const uint32_t sectionGridAt = l.Take(cells * 8);
    const uint32_t lampGridAt = l.Take(cells * 8);

    std::vector<uint32_t> piecesAt, phasesAt, modelsAt, cellTablesAt[2];
    std::vector<std::vector<uint32_t>> sectionListsAt, neighboursAt, successorsAt;
    for (const ShapeEntry& s : shapes_) piecesAt.push_back(l.Take(s.pieces.size() * sizeof(RoadShapePiece)));
    for (const SignalEntry& s : signals_) phasesAt.push_back(l.Take(s.phases.size() * 4));
    for (size_t i = 0; i < lamps_.size(); ++i) modelsAt.push_back(l.Take(6));
    for (const SectionEntry& s : sections_) {
        sectionListsAt.push_back({});
        for (const auto& list : s.lists) sectionListsAt.back().push_back(l.Take(list.size() * 4));
        neighboursAt.push_back({l.Take(s.neighbours[0].size() * 2), l.Take(s.neighbours[1].size() * 2)});
    }
    for (const LaneEntry& e : lanes_)
        successorsAt.push_back({l.Take(e.successors[0].size() * 2), l.Take(e.successors[1].size() * 2)});
    for (uint32_t c = 0; c < cells; ++c) {
        cellTablesAt[0].push_back(l.Take(sectionCells_[c].size() * 4));
        cellTablesAt[1].push_back(l.Take(lampCells_[c].size() * 4));
    }
    // Lane connections and connection conflicts share one table of 16-bit indices, lanes first. In
    // the junction the four inbound lanes use entries 0 to 11, so the conflicts of connection 1
    // start at 12 and those of connection 4 at 14. Starting positions are 16-bit as well, which
    // limits the table's size.
    std::vector<uint16_t> indexTable;
    std::vector<uint16_t> laneFirst, connectionFirst;
    for (const LaneEntry& e : lanes_) {
        laneFirst.push_back(uint16_t(indexTable.size()));
        indexTable.insert(indexTable.end(), e.connections.begin(), e.connections.end());
    }
    for (const ConnectionEntry& e : connections_) {
        connectionFirst.push_back(uint16_t(indexTable.size()));
        indexTable.insert(indexTable.end(), e.conflicts.begin(), e.conflicts.end());
    }
    const uint32_t indexAt = l.Take(indexTable.size() * 2);
    uint32_t extraAt[16];
    for (int i = 0; i < 16; ++i) extraAt[i] = l.Take(extraBlocks_[i].size());

    // The last position must be reserved before this, since the output is sized once. Zero filling
    // also settles the padding bytes, so equal input gives equal blocks.
    std::vector<uint8_t> out(l.end, 0);
    auto put = [&](uint32_t at, const void* data, size_t bytes) {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (bytes) std::memcpy(out.data() + at, data, bytes);
    };
    // Writes a 4-byte distance from the entry itself to its target. A target that lies earlier
    // wraps round: from 1000 to 400 gives 0xFFFFFDA8, which is -600 when read as signed. Cell and
    // section lists depend on this, as their targets are placed before them.
    auto entry = [&](uint32_t at, uint32_t target) {
        uint32_t value = target - at;
        put(at, &value, 4);
    };

    RoadNetHeader h{};
    // The hexadecimal numbers are the byte positions of the fields in RoadNetHeader and must
    // change together with its layout, or the offsets would lead to the wrong place.
    SetPair(h.offsetSteps, 0x00, uint32_t(steps_.size()), stepsAt);
    SetPair(h.curveLinks, 0x08, uint32_t(rawLinks_.size()), linksAt);
    SetPair(h.shapes, 0x10, uint32_t(shapes_.size()), shapesAt);
    SetPair(h.curves, 0x18, uint32_t(curves_.size()), curvesAt);
    SetPair(h.lanePaths, 0x20, uint32_t(lanePaths_.size()), pathsAt);
    SetPair(h.signals, 0x28, uint32_t(signals_.size()), signalsAt);
    SetPair(h.lamps, 0x38, uint32_t(lamps_.size()), lampsAt);
    SetPair(h.connections, 0x40, uint32_t(connections_.size()), connectionsAt);
    SetPair(h.sections, 0x48, uint32_t(sections_.size()), sectionsAt);
    SetPair(h.lanes, 0x50, uint32_t(lanes_.size()), lanesAt);
    h.gridMinX = gridMinX_, h.gridMinZ = gridMinZ_, h.gridWidth = gridWidth_, h.gridHeight = gridHeight_;
    SetPair(h.sectionGrid, 0x68, cells, sectionGridAt);
    SetPair(h.lampGrid, 0x70, cells, lampGridAt);
    h.indexTable.value = int32_t(indexAt - 0x78);
    if (trainLine_ >= 0) h.trainLineSection.value = int32_t(sectionsAt + trainLine_ * sizeof(RoadSection) - 0x7C);
    // Lines up the three header arrays as 16 consecutive 4-byte slots starting at 0x80, so block 7
    // has its slot at 0x9C. The order must match their order in the header. Empty blocks keep
    // offset 0.
    Offset32<const uint8_t>* extras[16];
    for (int i = 0; i < 7; ++i) extras[i] = &h.pathVehicleData[i];
    for (int i = 0; i < 6; ++i) extras[7 + i] = &h.spareOffsets[i];
    for (int i = 0; i < 3; ++i) extras[13 + i] = &h.trainChaseData[i];
    for (int i = 0; i < 16; ++i) {
        if (extraBlocks_[i].empty()) continue;
        extras[i]->value = int32_t(extraAt[i] - (0x80 + 4 * i));
        put(extraAt[i], extraBlocks_[i].data(), extraBlocks_[i].size());
    }
    h.parkedOffsetBase = parkedBase_;
    h.parkedOffsetRange = parkedRange_;
    put(0, &h, sizeof(h));

    put(stepsAt, steps_.data(), steps_.size() * sizeof(LaneOffsetStep));
    for (size_t i = 0; i < rawLinks_.size(); ++i) {
        uint32_t at = linksAt + uint32_t(i) * 4, v = rawLinks_[i];
        // A literal value loses its marker bit here. Any other entry is a curve index plus one, so
        // a stored 3 leads to curve 2.
        if (v & 0x80000000u)
            put(at, &(v &= 0x7FFFFFFFu), 4);
        else
            entry(at, curvesAt + (v - 1) * uint32_t(sizeof(RoadCurve)));
    }
    for (size_t i = 0; i < shapes_.size(); ++i) {
        RoadShape r = shapes_[i].record;
        uint32_t at = shapesAt + uint32_t(i * sizeof(RoadShape));
        // The pieces pair sits 20 bytes into the shape record, and its offset counts from there.
        SetPair(r.pieces, at + 20, uint32_t(shapes_[i].pieces.size()), piecesAt[i]);
        put(at, &r, sizeof(r));
        put(piecesAt[i], shapes_[i].pieces.data(), shapes_[i].pieces.size() * sizeof(RoadShapePiece));
    }
    // Curves refer to shapes, links and signals by index, so their records are copied without any
    // adjustment.
    for (size_t i = 0; i < curves_.size(); ++i)
        put(curvesAt + uint32_t(i * sizeof(RoadCurve)), &curves_[i].record, sizeof(RoadCurve));
    put(pathsAt, lanePaths_.data(), lanePaths_.size() * sizeof(LanePath));
    for (size_t i = 0; i < signals_.size(); ++i) {
        JunctionSignal r = signals_[i].record;
        uint32_t at = signalsAt + uint32_t(i * sizeof(JunctionSignal));
        SetPair(r.phases, at, uint32_t(signals_[i].phases.size()), phasesAt[i]);
        put(at, &r, sizeof(r));
        put(phasesAt[i], signals_[i].phases.data(), signals_[i].phases.size() * 4);
    }
    for (size_t i = 0; i < lamps_.size(); ++i) {
        SignalLamp r = lamps_[i].record;
        uint32_t at = lampsAt + uint32_t(i * sizeof(SignalLamp));
        // Both lamp offsets count from the start of the lamp record and not from the field that
        // holds them.
        r.models.value = int32_t(modelsAt[i] - at);
        if (lamps_[i].signal >= 0)
            r.signal.value = int32_t(signalsAt + lamps_[i].signal * sizeof(JunctionSignal) - at);
        put(at, &r, sizeof(r));
        put(modelsAt[i], lamps_[i].models, 6);
    }
    for (size_t i = 0; i < connections_.size(); ++i) {
        LaneConnection r = connections_[i].record;
        r.firstConflict = connectionFirst[i];
        // Keeps the give-way bit set earlier and fills the low 7 bits with the count.
        r.conflicts = uint8_t((r.conflicts & 0x80) | connections_[i].conflicts.size());
        put(connectionsAt + uint32_t(i * sizeof(LaneConnection)), &r, sizeof(r));
    }
    for (size_t i = 0; i < sections_.size(); ++i) {
        const SectionEntry& e = sections_[i];
        RoadSection r = e.record;
        uint32_t at = sectionsAt + uint32_t(i * sizeof(RoadSection));
        StoredArray<const uint32_t>* lists[4] = {&r.forwardLanes, &r.backwardLanes, &r.extraLanes1, &r.extraLanes2};
        for (int k = 0; k < 4; ++k) {
            // The pair's place within the record is taken from the local copy's field address, so
            // it follows the layout of RoadSection.
            uint32_t pairAt = at + uint32_t(reinterpret_cast<uint8_t*>(lists[k]) - reinterpret_cast<uint8_t*>(&r));
            SetPair(*lists[k], pairAt, uint32_t(e.lists[k].size()), sectionListsAt[i][k]);
            for (size_t j = 0; j < e.lists[k].size(); ++j)
                entry(sectionListsAt[i][k] + uint32_t(j) * 4, lanesAt + e.lists[k][j] * uint32_t(sizeof(RoadLane)));
        }
        r.extraACount = uint8_t(e.neighbours[0].size());
        r.extraBCount = uint8_t(e.neighbours[1].size());
        if (r.extraACount) r.extraA.value = int32_t(neighboursAt[i][0] - at);
        // The second neighbour offset counts from 4 bytes into the record, the first from its
        // start. Lane successors below follow the same pattern.
        if (r.extraBCount) r.extraB.value = int32_t(neighboursAt[i][1] - (at + 4));
        put(neighboursAt[i][0], e.neighbours[0].data(), e.neighbours[0].size() * 2);
        put(neighboursAt[i][1], e.neighbours[1].data(), e.neighbours[1].size() * 2);
        put(at, &r, sizeof(r));
    }
    for (size_t i = 0; i < lanes_.size(); ++i) {
        const LaneEntry& e = lanes_[i];
        RoadLane r = e.record;
        uint32_t at = lanesAt + uint32_t(i * sizeof(RoadLane));
        r.startSuccessorCount = uint8_t(e.successors[0].size());
        r.endSuccessorCount = uint8_t(e.successors[1].size());
        if (r.startSuccessorCount) r.startSuccessors.value = int32_t(successorsAt[i][0] - at);
        if (r.endSuccessorCount) r.endSuccessors.value = int32_t(successorsAt[i][1] - (at + 4));
        r.firstConnection = laneFirst[i];
        // The low 10 bits keep the section and the upper 6 take the connection count, so a lane
        // can have at most 63. Section 3 with 3 connections gives 3 | 3072 = 3075.
        r.packed = uint16_t((r.packed & 0x3FF) | (e.connections.size() << 10));
        put(successorsAt[i][0], e.successors[0].data(), e.successors[0].size() * 2);
        put(successorsAt[i][1], e.successors[1].data(), e.successors[1].size() * 2);
        put(at, &r, sizeof(r));
    }
    for (uint32_t c = 0; c < cells; ++c) {
        const std::vector<uint32_t>* tables[2] = {&sectionCells_[c], &lampCells_[c]};
        const uint32_t gridAt[2] = {sectionGridAt, lampGridAt};
        const uint32_t recordsAt[2] = {sectionsAt, lampsAt};
        const uint32_t recordSize[2] = {sizeof(RoadSection), sizeof(SignalLamp)};
        // Sections and lamps go through the same steps: the cell's pair first, then one entry per
        // member leading to its record.
        for (int g = 0; g < 2; ++g) {
            StoredArray<const uint32_t> pair{};
            SetPair(pair, gridAt[g] + c * 8, uint32_t(tables[g]->size()), cellTablesAt[g][c]);
            put(gridAt[g] + c * 8, &pair, 8);
            for (size_t j = 0; j < tables[g]->size(); ++j)
                entry(cellTablesAt[g][c] + uint32_t(j) * 4, recordsAt[g] + (*tables[g])[j] * recordSize[g]);
        }
    }
    put(indexAt, indexTable.data(), indexTable.size() * 2);
    return out;
}

// One curve of 300 along x, made of three shapes of 100 with the middle one in two pieces, and a
// lane on each side. The writer is returned unbuilt so that a caller can still change it.
RoadNetWriter StraightRoadWriter() {
    RoadNetWriter w;
    w.AddShape({0, 0, 0}, {{100, 0, 0}});
    w.AddShape({100, 0, 0}, {{150, 0, 0}, {200, 0, 0}});
    w.AddShape({200, 0, 0}, {{300, 0, 0}});
    uint32_t curve = w.AddCurve(0, 3);
    uint32_t section = w.AddSection(curve);
    uint32_t forward = w.AddLane(w.AddLanePath(curve, -2.0f), section);
    uint32_t backward = w.AddLane(w.AddLanePath(curve, 2.0f), section);
    w.AddSectionLane(section, 0, forward);
    w.AddSectionLane(section, 1, backward);
    // The two lanes lead into each other: the forward lane's end to the backward lane, with the
    // entry's top bit set, and the backward lane's start to the forward lane, with it clear.
    w.SetLaneSuccessors(forward, 1, {uint16_t(backward | 0x8000)});
    w.SetLaneSuccessors(backward, 0, {uint16_t(forward)});
    w.SetGrid(-1, -1, 2, 1);
    w.AddSectionToCell(-1, -1, section);
    w.AddSectionToCell(0, -1, section);
    w.SetParkedOffsets(3.0f, 1.5f);
    return w;
}

std::vector<uint8_t> WriteStraightRoad() { return StraightRoadWriter().Build(); }

// The same straight road with a chosen parked offset base, which lets a test tell which block was
// loaded.
std::vector<uint8_t> MarkedRoad(float mark) {
    RoadNetWriter w = StraightRoadWriter();
    w.SetParkedOffsets(mark, 0.0f);
    return w.Build();
}

// Building from the iterator range keeps zero bytes, which a C string conversion would stop at.
std::string FileBytes(const std::vector<uint8_t>& block) { return std::string(block.begin(), block.end()); }

void WriteCityRoadFiles(const TempFolder& folder) {
    folder.Write("DEV/AIEXPORTMIAMI", FileBytes(MarkedRoad(10.0f)));
    folder.Write("DEV/AIEXPORTNICE", FileBytes(MarkedRoad(11.0f)));
    folder.Write("DEV/AIEXPORTISTANBUL", FileBytes(MarkedRoad(12.0f)));
}

// Four arms run from 10 to 200 units out from the centre, along +x, +z, -x and -z. Arm a has curve
// a, section a, shapes 2a and 2a + 1, outbound lane 2a and inbound lane 2a + 1. Tests name lanes
// and connections by these numbers, so the order of the Add calls matters.
RoadNetWriter JunctionWriter() {
    RoadNetWriter w;
    const float dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int a = 0; a < 4; ++a) {
        const float dx = dir[a][0], dz = dir[a][1];
        uint32_t first = w.AddShape({10 * dx, 0, 10 * dz}, {{100 * dx, 0, 100 * dz}});
        w.AddShape({100 * dx, 0, 100 * dz}, {{200 * dx, 0, 200 * dz}});
        uint32_t curve = w.AddCurve(first, 2, a == 0 ? RoadCurve::kFastRoad : 0);
        // Signal 0 is added further down. Opposite arms get the same phase index, and so do their
        // lamps.
        w.SetCurveSignal(curve, 0, 0, uint8_t(a % 2));
        uint32_t section = w.AddSection(curve);
        uint32_t out = w.AddLane(w.AddLanePath(curve, -2.0f), section);
        uint32_t in = w.AddLane(w.AddLanePath(curve, 2.0f), section);
        w.AddSectionLane(section, 0, out);
        w.AddSectionLane(section, 1, in);
    }
    for (int a = 0; a < 4; ++a) {
        std::vector<uint32_t> others;
        for (int b = 1; b < 4; ++b) others.push_back(uint32_t((a + b) % 4));
        w.SetCurveLinks(uint32_t(a), 0, others);
        std::vector<uint16_t> neighbours;
        for (uint32_t b : others) neighbours.push_back(uint16_t(b));
        w.SetSectionNeighbours(uint32_t(a), 0, neighbours);
    }
    // Inbound lane of arm a (left at its start, t = 0) into the outbound lane of arm b (entered at t = 0).
    for (int a = 0; a < 4; ++a) {
        std::vector<uint16_t> leaving;
        for (int k = 1; k < 4; ++k) {
            int b = (a + k) % 4;
            RoadPoint c1{dir[a][0] * 5, 0, dir[a][1] * 5}, c2{dir[b][0] * 5, 0, dir[b][1] * 5};
            // Bits 4 and 5 hold the turn: 0x10 for the next arm, 0x20 for the opposite one and 0
            // for the third. Connections are numbered 3a + k - 1, so arm 1 to arm 3 is connection
            // 4.
            uint8_t turn = uint8_t(k == 2 ? 2 : (k == 1 ? 1 : 0)) << 4;
            leaving.push_back(uint16_t(w.AddConnection(uint32_t(2 * a + 1), uint32_t(2 * b), c1, c2, turn)));
        }
        w.SetLaneConnections(uint32_t(2 * a + 1), leaving);
    }
    // Straight-on east-west crosses straight-on north-south.
    w.SetConnectionConflicts(1, {4, 10});
    // Connection 4 is the one that carries the give-way bit. Connections 7 and 10 are named in
    // these lists but get none of their own.
    w.SetConnectionConflicts(4, {1, 7}, true);
    // The flag is added with an or, so the turn bits already stored are kept.
    w.Connection(7).flags |= LaneConnection::kYield;
    uint32_t signal = w.AddSignal({1, 0, 2}, 0, 1.5f);
    for (int a = 0; a < 4; ++a)
        w.AddLamp({12 * dir[a][0] + 3, 5, 12 * dir[a][1] + 3}, int(signal), uint32_t(a % 2), uint16_t(100 + a),
                  uint16_t(200 + a), uint16_t(300 + a));
    // The fifth lamp has neither a signal nor a phase, which covers the lamp without a signal
    // offset.
    w.AddLamp({-20, 5, -20}, -1, kNoIndex, 7, 8, 9);
    w.SetGrid(-2, -2, 3, 3);
    // Cells: x < 120 column -1 down to -2 below -120; arms run out to 200.
    w.AddSectionToCell(-1, -1, 0), w.AddSectionToCell(0, -1, 0);
    w.AddSectionToCell(-1, -1, 1), w.AddSectionToCell(-1, 0, 1);
    w.AddSectionToCell(-1, -1, 2), w.AddSectionToCell(-2, -1, 2);
    w.AddSectionToCell(-1, -1, 3), w.AddSectionToCell(-1, -2, 3);
    for (uint32_t lamp = 0; lamp < 5; ++lamp) w.AddLampToCell(-1, -1, lamp);
    w.SetParkedOffsets(2.5f, 1.0f);
    return w;
}

std::vector<uint8_t> WriteJunction() { return JunctionWriter().Build(); }

// The bytes are moved into block_ before Open, so the network is opened on memory this object
// owns. If Open fails, the current network is left as it was.
TestRoadNet::TestRoadNet(std::vector<uint8_t> block, bool makeCurrent) : block_(std::move(block)) {
    if (RoadNet::Open(block_.data(), uint32_t(block_.size()), &net_) && makeCurrent) RoadNet_SetCurrent(&net_);
}

// Runs before block_ is freed, so the block is forgotten while its address still belongs to this
// object, whether or not it was made current.
TestRoadNet::~TestRoadNet() { RoadNet_ForgetBlock(block_.data()); }
