#pragma once
// Writers of the world-data files of a synthetic city, for world, vehicle and game tests. Each
// writer builds the stored bytes field by field at the stored offsets (not through the engine's
// record declarations), so a loader cannot share a misreading with its fixture.
#include <cstdint>
#include <string>
#include <vector>

namespace citykit {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, size_t at, uint16_t v);
void PutU32(Bytes& b, size_t at, uint32_t v);
void PutF32(Bytes& b, size_t at, float v);
std::string AsString(const Bytes& b);

// ---- Mission file (".mpc") ----

struct MissionDesc {
    float startX = 0.0f;
    float startZ = 0.0f;
    int32_t cityId = 1;
    int32_t mood = 1;
    bool trafficMarker = true;
    uint8_t trafficPresent = 1;
    int32_t trafficCount = 12;
    int32_t trafficSwitch = 0;
    float trafficInner = 90.0f;
    float trafficOuter = 95.0f;
};
// The 40-byte "EMMS" record.
Bytes EmmsRecord(const MissionDesc& m);
// A streamed container: chunk 0 "MSCR" (filler), chunk 1 the tag given (normally "EMMS").
Bytes MissionFile(const Bytes& emms, const char* chunk1Tag = "EMMS");

// ---- Vehicle configuration (".BO3") ----

struct Bo3Record {
    int32_t model;
    uint16_t offset;  // into the record area
    Bytes bytes;
};
// Header, index table and record area of 14,336 bytes (or the length given: a longer file
// repeats 0xEE after it, a shorter one is cut).
Bytes Bo3File(const std::vector<Bo3Record>& records, size_t length = 14336, int32_t highestId = 103);

// ---- Mood text ----
Bytes MoodText(const std::vector<std::string>& lines);

// ---- THD terrain block ----

struct ThdPlane {
    float a, b, c, d;
    uint16_t surface;
    uint16_t extra;
};
struct ThdNode {
    int16_t a, b, c;
    int8_t front, back;
};
struct ThdTree {
    std::vector<ThdNode> nodes;
    std::vector<uint16_t> leaves;
};
// A cell: code 0 none, 15 one plane (entry = plane), 14 split (entry = split), 1-13 trees.
struct ThdCell {
    uint8_t code;
    uint16_t entry;
};
struct ThdSplit {
    int32_t first, second;
};
struct ThdDesc {
    int32_t cellsX = 1, cellsZ = 1;
    float originX = 0.0f, originZ = 0.0f;
    float cellX = 1.0f, cellZ = 1.0f;
    // The grid cells first (iz * cellsX + ix), then the cells made by splits.
    std::vector<ThdCell> cells;
    std::vector<ThdSplit> splits;
    std::vector<ThdTree> trees;
    std::vector<ThdPlane> planes;
    const char* magic = "THD v3.0";
};
Bytes ThdBlockBytes(const ThdDesc& d);

// ---- Level-data sub-chunks ----

// "JNR!": header; record A (countA records of 16 bytes) with its offsets, record B.
Bytes JnrSection(uint32_t countA, int32_t innerCount, uint32_t countB);
// "JNR!" of a sector's collision list: the header, then record A, the list (CollisionRecord).
Bytes JnrCollisionSection(const Bytes& recordA);
// "GEBI": 64-byte section head and a body of bodyBytes.
Bytes GebiSection(uint32_t bodyBytes, uint8_t fill);
// "GEPM": slot number and the blob behind the 8-byte head.
Bytes GepmSection(int32_t slot, const Bytes& blob);
// "GEBR": a section of the given bytes (kept as is).
Bytes GebrSection(uint32_t size, uint8_t fill);
// One "HRDT" sub-table: its id, its element entry indices (0xFFFF = none) and its blob.
struct HrdtSubTable {
    uint16_t id;
    std::vector<uint16_t> entries;
    Bytes blob;
    uint32_t arrayOffset = 32;  // from the blob start to the 80-byte entry array
};
Bytes HrdtTable(const std::vector<HrdtSubTable>& tables);
// A "GEPD" payload: a nested image with an "MDPC" render chunk (when withRender) and "HRDT".
Bytes GepdSection(const Bytes& hrdt, bool withRender = true);

// A collision blob of n unit boxes (physics layout), built by the physics kit.
Bytes BoxBlob(int n, float halfExtent = 1.0f);
// A collision blob of one shape: one box of half sizes (hx, hy, hz) whose part has the given type.
Bytes OneBoxBlob(float hx, float hy, float hz, uint8_t partType);

}  // namespace citykit
