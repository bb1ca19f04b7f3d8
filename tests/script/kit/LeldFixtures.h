#pragma once
// Hand-written "LELD" section bytes, straight from the stored layouts (not through the writer):
// the tests check LeldWriter against them and the loaders on them; the fuzz seeds use them.
#include <cstdint>
#include <vector>

#include "kit/ChunkWriter.h"

namespace testkit::leldraw {

using Bytes = std::vector<uint8_t>;

// "LESC": 3 strings "pFlags", "pWireCollection", "pBlob".
Bytes Strings();
// "LEWC": 2 blocks: {kind 1 -> node 1}, {kind 3 -> node 2, kind 11 -> node 0}.
Bytes Wires();
// "LECO": 2 counters, 32767 and -5.
Bytes Counters();
// "LESB": banks 3 and 9.
Bytes Banks();
// "LEND": 3 records of codes 1 (start relay), 9 (no class), 7 (plain node).
Bytes Nodes();
// "LEAD": 2 actors: type 7 (object 4, id words 1 and 0x80000002), type 1 (no class).
Bytes Actors();
// "LEPR" for the 3 nodes: block 0 {type 19 "pWireCollection" = 0}, block 1 {type 0 "pFlags" = 1
// (2 bytes)}, block 2 {type 22 "pBlob" length 3, alignment 8, payload 0xA1 0xA2 0xA3}.
Bytes NodeProperties();
// "LEPR" for the 2 actors: block 0 {"pFlags" = 6}, block 1 empty.
Bytes ActorProperties();
// All of them in one "LELD" container.
ChunkWriter Leld();

}  // namespace testkit::leldraw
