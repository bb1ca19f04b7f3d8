#pragma once
// Writes a mission's "LELD" logic container from the documented layouts, on ChunkWriter:
// "LESB" sound banks, "LEAC" {"LEAD" actor records, "LEPR"}, "LENC" {"LEND" node records,
// "LEPR"}, "LESC" holding every property name used (and any extra strings), "LEWC" wire blocks
// and "LECO" counters. Property records of any type; every count, record size and string
// offset can be overridden and sections left out or reordered, so that bad data is as easy
// to write as good. Build() goes into an "EM__" writer with AddContainer("LELD", ...), as the
// session's MissionFileWriter expects.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/ChunkWriter.h"

namespace testkit {

using LeldBytes = std::vector<uint8_t>;

struct PropertyRecord {
    uint8_t type = 0;
    int16_t nameId = 0;
    LeldBytes data;
    // The stored data size, when it should lie.
    std::optional<uint32_t> sizeField;
};

class LeldWriter;

// One node's or actor's property block.
class PropertyBlock {
public:
    PropertyBlock(LeldWriter* owner) : owner_(owner) {}
    PropertyBlock& Raw(uint8_t type, const std::string& name, LeldBytes data);
    PropertyBlock& Word(const std::string& name, uint32_t value, uint8_t type = 0);
    PropertyBlock& Float(const std::string& name, float value);
    PropertyBlock& Wires(const std::string& name, uint32_t blockIndex) { return Word(name, blockIndex, 19); }
    PropertyBlock& Counter(const std::string& name, uint32_t counterIndex) { return Word(name, counterIndex, 1); }
    PropertyBlock& Actor(const std::string& name, int32_t actorIndex) { return Word(name, uint32_t(actorIndex), 7); }
    // Type 22: {length, alignment}, alignment bytes of room, the payload.
    PropertyBlock& Blob(const std::string& name, const LeldBytes& payload, uint16_t alignment);

    std::vector<PropertyRecord> records;
    std::optional<uint32_t> countField;

private:
    LeldWriter* owner_;
};

struct NodeRecord {
    uint8_t code = 0;
    PropertyBlock properties;
};

struct ActorRecord {
    uint8_t type = 0;
    uint32_t emobIndex = 0;
    uint32_t idA = 0;
    uint32_t idB = 0;
    PropertyBlock properties;
};

class LeldWriter {
public:
    // The id of a string in "LESC" (added once).
    int16_t Name(const std::string& text);
    // Appends a node record; its block follows.
    PropertyBlock& Node(uint8_t code);
    PropertyBlock& Actor(uint8_t type, uint32_t emobIndex = 0, uint32_t idA = 0, uint32_t idB = 0);
    // A wire block of {kind, target} wires; answers its index.
    uint32_t WireBlock(const std::vector<std::pair<uint8_t, uint16_t>>& wires);
    uint32_t Counter(int16_t value);
    void SoundBank(uint32_t id) { banks.push_back(id); }

    // The sections' bytes.
    LeldBytes Lesb() const;
    LeldBytes Lead() const;
    LeldBytes Lend() const;
    LeldBytes ActorProperties() const { return Lepr(actors_, actorBlockCount); }
    LeldBytes NodeProperties() const { return Lepr(nodes_, nodeBlockCount); }
    LeldBytes Lesc() const;
    LeldBytes Lewc() const;
    LeldBytes Leco() const;
    // The "LELD" container in `order` ("LESB", "LEAC", "LENC", "LESC", "LEWC", "LECO" by default;
    // a tag left out is not written).
    ChunkWriter Build() const;

    std::vector<std::string> strings;
    std::vector<uint32_t> banks;
    std::vector<std::string> order = {"LESB", "LEAC", "LENC", "LESC", "LEWC", "LECO"};
    // Stored counts, when they should lie.
    std::optional<uint32_t> nodeCount, actorCount, stringCount, wireBlockCount, counterCount, bankCount,
        nodeBlockCount, actorBlockCount;
    // Stored string offsets by string index, when they should lie.
    std::map<uint32_t, uint32_t> stringOffsets;
    std::deque<NodeRecord>& Nodes() { return nodes_; }
    std::deque<ActorRecord>& Actors() { return actors_; }

private:
    template <class Record>
    static LeldBytes Lepr(const std::deque<Record>& records, std::optional<uint32_t> count);

    std::deque<NodeRecord> nodes_;
    std::deque<ActorRecord> actors_;
    std::vector<std::vector<std::pair<uint8_t, uint16_t>>> wireBlocks_;
    std::vector<int16_t> counters_;
};

}  // namespace testkit
