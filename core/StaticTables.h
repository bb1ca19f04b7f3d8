#pragma once
// Constants and small default tables set up by static initialisers before the process entry
// runs, each read by one subsystem, and the static chunk container of the level load
// sequencer. Only the character free list and the cleared road records are written later.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/Vec4.h"

// (0, 0.3, 0, 0): the offset vector of which many modules keep a private copy.
extern const Vec4 kModuleOffset;
// Three floats of 1,000,000: the physics' far bound.
extern const float kFarBound[3];
// Vehicle code constants.
extern const Vec4 kIdentityRotation;  // (0, 0, 0, 1)
extern const Vec4 kUpVector;          // (0, 1, 0, 0)
extern const Vec4 kLowOffset;         // (0, 0, -3.5, 0)

// Script-node offsets: four points (x, y, 0, 1), the cut-out's outline.
extern const Vec4 kScriptOffsets[4];

struct FloatPair {
    float first;
    float second;
};
// The streaming regions' five pairs: the bridge's replacement position, then the corners of the
// quadrilateral around it (Istanbul).
extern const FloatPair kRegionPairs[5];

// The road network's 64 cleared records of three words.
struct ClearedRoadRecord {
    uint32_t words[3];
};
extern ClearedRoadRecord g_clearedRoadRecords[64];

// The on-foot characters' free list: 32 nodes, each a zero word and the next node.
struct CharacterFreeNode {
    uint32_t word;
    CharacterFreeNode* next;
};
extern CharacterFreeNode g_characterFreeNodes[32];

// Route choice of the AI.
struct IntPair {
    int32_t first;
    int32_t second;
};
extern const IntPair kRouteRanges[6];
extern const IntPair kMoreRouteRanges[15];
struct RouteRecord {
    int32_t groups[3][6];
    int32_t flag;
    float values[3];
};
extern const RouteRecord kRouteRecords[3];

// Traffic and road-network positions, in world units.
extern const Vec4 kTrafficPathPoints[24];  // the traffic manager's fixed route (w 0)
extern const Vec4 kRoadProbesA[12];        // the traffic route node's points, excluded lanes A (w 1)
extern const Vec4 kRoadProbesB[40];        // excluded lanes B (w 1)

// The level load sequencer's container; destroyed at exit.
extern ChunkFile g_levelChunkFile;
