/*
 * Supplies small, fixed section images of a mission's logic data, byte by byte in little-endian
 * order. Each function returns one section's contents, and Leld() nests them in containers under
 * their tags. The sections depend on each other: property records refer to names by their index in
 * Strings() and to wires by their block in Wires(), so a change in one can call for changes in
 * others.
 */
#include "LeldFixtures.h"

namespace testkit::leldraw {

// The offsets count from the section start: 4 + 3 * 4 = 16 for the first string, 16 + 7 = 23 for
// the second and 23 + 16 = 39 for the third, terminators included.
Bytes Strings() {
    return {3, 0, 0, 0,                          // count
            16, 0, 0, 0, 23, 0, 0, 0, 39, 0, 0, 0,  // offsets from the section start
            'p', 'F', 'l', 'a', 'g', 's', 0,
            'p', 'W', 'i', 'r', 'e', 'C', 'o', 'l', 'l', 'e', 'c', 't', 'i', 'o', 'n', 0,
            'p', 'B', 'l', 'o', 'b', 0};
}

Bytes Wires() {
    return {2, 0, 0, 0,              // blocks
            1, 0, 0, 0, 1, 0, 1, 0,  // 1 wire: kind 1, node 1
            2, 0, 0, 0, 3, 0, 2, 0, 11, 0, 0, 0};
}

// The value sits in the upper half of each word: 0xFFFB is -5.
Bytes Counters() { return {2, 0, 0, 0, 0, 0, 0xFF, 0x7F, 0, 0, 0xFB, 0xFF}; }

Bytes Banks() { return {2, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0}; }

Bytes Nodes() {
    return {3, 0, 0, 0,  //
            1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
            9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
            7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

Bytes Actors() {
    return {2, 0, 0, 0,  //
            7, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x80,  //
            1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Stored sizes leave out the padding: the blob counts 4 + 8 + 3 = 15 and fills 16.
Bytes NodeProperties() {
    return {3, 0, 0, 0,                            // blocks
            1, 0, 0, 0, 19, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0,  // "pWireCollection" -> wire block 0
            1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,   // "pFlags", 2 bytes + 2 padding
            1, 0, 0, 0, 22, 0, 2, 0, 15, 0, 0, 0,             // "pBlob", 15 bytes:
            3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0};  // {3, 8}, 8 of room, payload, pad
}

Bytes ActorProperties() {
    return {2, 0, 0, 0,  //
            1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 6, 0, 0, 0,  //
            0, 0, 0, 0};
}

ChunkWriter Leld() {
    ChunkWriter actors, nodes, leld;
    actors.Add("LEAD", Actors()).Add("LEPR", ActorProperties());
    nodes.Add("LEND", Nodes()).Add("LEPR", NodeProperties());
    leld.Add("LESB", Banks()).AddContainer("LEAC", actors).AddContainer("LENC", nodes);
    leld.Add("LESC", Strings()).Add("LEWC", Wires()).Add("LECO", Counters());
    return leld;
}

}  // namespace testkit::leldraw
