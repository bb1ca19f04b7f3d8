/*
 * Collects a mission's actors, nodes, wires, counters and names in memory and turns them into
 * section bytes. Callers add records first and chain properties onto the block they get back; each
 * property enters its name in the shared string list, so the names are complete by the time
 * Build() runs. The section methods only read this state, and each takes a stored override in
 * place of the true count, size or offset when one is set. An override changes the number written
 * and never the data that follows it.
 */
#include "LeldWriter.h"

#include <cstring>

namespace testkit {

namespace {

void Put32(LeldBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(LeldBytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

// The name becomes an index into the owner's strings, so the writer must outlive its blocks.
// Returning the block itself allows chaining.
PropertyBlock& PropertyBlock::Raw(uint8_t type, const std::string& name, LeldBytes data) {
    records.push_back({type, owner_->Name(name), std::move(data), std::nullopt});
    return *this;
}

PropertyBlock& PropertyBlock::Word(const std::string& name, uint32_t value, uint8_t type) {
    LeldBytes data;
    Put32(data, value);
    return Raw(type, name, data);
}

PropertyBlock& PropertyBlock::Float(const std::string& name, float value) {
    uint32_t bits;
    // Copies the bit pattern, so the float is stored as its raw 32 bits and not converted to an
    // integer.
    std::memcpy(&bits, &value, 4);
    return Word(name, bits);
}

// The stored size covers the header, the room and the payload: 3 bytes with alignment 8 give 4 + 8
// + 3 = 15. The room lets a reader move the payload up to an aligned address.
PropertyBlock& PropertyBlock::Blob(const std::string& name, const LeldBytes& payload, uint16_t alignment) {
    LeldBytes data;
    Put16(data, uint16_t(payload.size()));
    Put16(data, alignment);
    data.resize(data.size() + alignment, 0);
    data.insert(data.end(), payload.begin(), payload.end());
    return Raw(22, name, data);
}

// Ids follow the order of first use, and a repeated name gets its earlier id. The id is stored in
// 16 bits, which limits how many names fit.
int16_t LeldWriter::Name(const std::string& text) {
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == text) return int16_t(i);
    strings.push_back(text);
    return int16_t(strings.size() - 1);
}

PropertyBlock& LeldWriter::Node(uint8_t code) {
    nodes_.push_back({code, PropertyBlock(this)});
    // The records are kept in a deque, so this reference stays valid when further nodes are added
    // at the end; a vector could move them.
    return nodes_.back().properties;
}

PropertyBlock& LeldWriter::Actor(uint8_t type, uint32_t emobIndex, uint32_t idA, uint32_t idB) {
    actors_.push_back({type, emobIndex, idA, idB, PropertyBlock(this)});
    return actors_.back().properties;
}

uint32_t LeldWriter::WireBlock(const std::vector<std::pair<uint8_t, uint16_t>>& wires) {
    wireBlocks_.push_back(wires);
    return uint32_t(wireBlocks_.size() - 1);
}

uint32_t LeldWriter::Counter(int16_t value) {
    counters_.push_back(value);
    return uint32_t(counters_.size() - 1);
}

LeldBytes LeldWriter::Lesb() const {
    LeldBytes out;
    // A false count changes only this word; the ids below are still all written.
    Put32(out, bankCount.value_or(uint32_t(banks.size())));
    for (uint32_t id : banks) Put32(out, id);
    return out;
}

LeldBytes LeldWriter::Lead() const {
    LeldBytes out;
    Put32(out, actorCount.value_or(uint32_t(actors_.size())));
    for (const ActorRecord& a : actors_) {
        out.push_back(a.type);
        out.insert(out.end(), 3, 0);
        Put32(out, a.emobIndex);
        Put32(out, a.idA);
        Put32(out, a.idB);
    }
    return out;
}

LeldBytes LeldWriter::Lend() const {
    LeldBytes out;
    Put32(out, nodeCount.value_or(uint32_t(nodes_.size())));
    for (const NodeRecord& n : nodes_) {
        out.push_back(n.code);
        // Pads the record to 12 bytes after its one-byte code.
        out.insert(out.end(), 11, 0);
    }
    return out;
}

// Writes one block per record, in record order, which is what ties a block to its node or actor.
// An empty block still writes its count of 0, so later blocks keep their places.
template <class Record>
LeldBytes LeldWriter::Lepr(const std::deque<Record>& records, std::optional<uint32_t> count) {
    LeldBytes out;
    Put32(out, count.value_or(uint32_t(records.size())));
    for (const Record& r : records) {
        const PropertyBlock& block = r.properties;
        Put32(out, block.countField.value_or(uint32_t(block.records.size())));
        for (const PropertyRecord& p : block.records) {
            out.push_back(p.type);
            out.push_back(0);
            Put16(out, uint16_t(p.nameId));
            // The size is that of the data alone. The zeros added afterwards to reach a multiple
            // of 4 aren't counted: 15 bytes are stored as 15 and take up 16.
            Put32(out, p.sizeField.value_or(uint32_t(p.data.size())));
            out.insert(out.end(), p.data.begin(), p.data.end());
            while (out.size() % 4) out.push_back(0);
        }
    }
    return out;
}

// The header's inline accessors use these from other units.
template LeldBytes LeldWriter::Lepr<NodeRecord>(const std::deque<NodeRecord>&, std::optional<uint32_t>);
template LeldBytes LeldWriter::Lepr<ActorRecord>(const std::deque<ActorRecord>&, std::optional<uint32_t>);

LeldBytes LeldWriter::Lesc() const {
    LeldBytes out;
    Put32(out, stringCount.value_or(uint32_t(strings.size())));
    uint32_t at = 4 + 4 * uint32_t(strings.size());
    for (uint32_t i = 0; i < strings.size(); ++i) {
        auto lie = stringOffsets.find(i);
        Put32(out, lie != stringOffsets.end() ? lie->second : at);
        // The true position moves on even when a false offset was written, so the other strings'
        // offsets stay right.
        at += uint32_t(strings[i].size() + 1);
    }
    for (const std::string& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    return out;
}

LeldBytes LeldWriter::Lewc() const {
    LeldBytes out;
    Put32(out, wireBlockCount.value_or(uint32_t(wireBlocks_.size())));
    for (const auto& block : wireBlocks_) {
        Put32(out, uint32_t(block.size()));
        for (const auto& [kind, target] : block) {
            out.push_back(kind);
            out.push_back(0);
            Put16(out, target);
        }
    }
    return out;
}

LeldBytes LeldWriter::Leco() const {
    LeldBytes out;
    Put32(out, counterCount.value_or(uint32_t(counters_.size())));
    for (int16_t v : counters_) {
        // The low half is zero and the value fills the high half; -5 becomes the bytes 0, 0, 0xFB,
        // 0xFF.
        Put16(out, 0);
        Put16(out, uint16_t(v));
    }
    return out;
}

ChunkWriter LeldWriter::Build() const {
    ChunkWriter leld;
    // Sections come out in the caller's order. A tag listed twice is written twice, and one that
    // matches no branch is passed over without an error.
    for (const std::string& tag : order) {
        if (tag == "LESB") leld.Add("LESB", Lesb());
        else if (tag == "LESC") leld.Add("LESC", Lesc());
        else if (tag == "LEWC") leld.Add("LEWC", Lewc());
        else if (tag == "LECO") leld.Add("LECO", Leco());
        else if (tag == "LEAC") {
            ChunkWriter group;
            group.Add("LEAD", Lead()).Add("LEPR", ActorProperties());
            leld.AddContainer("LEAC", group);
        } else if (tag == "LENC") {
            ChunkWriter group;
            group.Add("LEND", Lend()).Add("LEPR", NodeProperties());
            leld.AddContainer("LENC", group);
        }
    }
    return leld;
}

}  // namespace testkit
