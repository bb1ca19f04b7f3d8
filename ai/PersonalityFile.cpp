/*
 * Decodes a personality image from memory into fixed-size records, checking it as it goes. A
 * bounds-checked reader supplies words, counts are tested before they index an array, and each
 * entry is laid over its type's defaults so that omitted parameters still hold usable values. The
 * first broken rule prints a message and ends the parse with false. The output is filled along the
 * way, so after a failure the caller must discard it.
 */
#include "ai/PersonalityFile.h"

#include <cmath>
#include <cstring>

#include "platform/Debug.h"

// Copies the bits, since a pointer cast would break aliasing rules. The index is not checked: i
// must stay between -2 and 10 to remain inside words.
float AcpEntry::Float(int32_t i) const {
    float f;
    std::memcpy(&f, &words[2 + i], sizeof f);
    return f;
}

namespace acp {
namespace {
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
}  // namespace

uint32_t ImplicitLength(uint32_t type) {
    switch (type) {
        case kGoTo:
        case kFollowPath: return 16;
        case kAttack: return 12;
        default: return 8;
    }
}

// The longest record, 52 bytes, exactly fills the 13 words of AcpEntry. ReadEntry relies on this
// bound to keep its copy inside the array, so a longer record needs a larger kMaxWords.
uint32_t RecordLength(uint32_t type) {
    switch (type) {
        case kGoTo: return 24;
        case kFollowPath: return 52;
        case kAttack: return 48;
        case kFlee: return 16;
        default: return 12;
    }
}

// Parameter i lives in words[3 + i], so the attack times in words 6 and 7 are parameters 3 and 4.
// The weight defaults to 0, which remains when an explicit size of 8 supplies no weight.
AcpEntry DefaultEntry(uint32_t type) {
    AcpEntry e;
    e.words[1] = type;
    if (type == kGoTo) {
        e.words[3] = Bits(12.0f);  // arrive radius
        e.words[4] = Bits(12.0f);  // slow radius
    } else if (type == kFollowPath) {
        e.words[3] = Bits(1.0f);  // arrive distance squared
    } else if (type == kAttack) {
        e.words[3] = Bits(12.0f);  // kept, not read
        e.words[6] = Bits(1.5f);   // burst time
        e.words[7] = Bits(1.0f);   // pause time
    }
    return e;
}

bool KnownType(uint32_t type) { return type == 0 || (type >= 2 && type <= 9) || type == 11; }

bool IsFloatParam(uint32_t type, int32_t i) {
    switch (type) {
        case kGoTo: return i == 0 || i == 1;
        case kFollowPath: return i == 0 || i == 6 || i == 7 || i == 8;
        case kAttack: return i == 0 || i == 3 || i == 4;
        default: return false;
    }
}
}  // namespace acp

namespace {

// A failed read moves nothing, and pos_ advances only after its check, so it never passes size_
// and the unsigned subtraction cannot wrap.
class AcpReader {
public:
    AcpReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Word(uint32_t* out) {
        if (size_ - pos_ < 4 || pos_ > size_) return false;
        std::memcpy(out, data_ + pos_, 4);
        pos_ += 4;
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (pos_ > size_ || size_ - pos_ < n) return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    size_t Pos() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Returns false so that a caller can report and fail in one statement.
bool Refuse(const char* name, const char* why, uint32_t value) {
    platform::DebugPrintf("PersonalityLoader: %s refused: %s (%u)\n", name ? name : "image", why, unsigned(value));
    return false;
}

bool ReadEntry(AcpReader& in, bool explicitSizes, const char* name, AcpEntry* out) {
    uint32_t size = 0, type = 0;
    if (explicitSizes) {
        if (!in.Word(&size)) return Refuse(name, "entry past the end", 0);
        // The size counts its own word and the type word; anything smaller would make size - 8
        // below wrap to a huge count.
        if (size < 8) return Refuse(name, "explicit size under 8", size);
    }
    if (!in.Word(&type)) return Refuse(name, "entry past the end", 0);
    // The type has to be known before the size is judged, because the permitted length depends on
    // it.
    if (!acp::KnownType(type)) return Refuse(name, "type names no behaviour", type);
    AcpEntry e = acp::DefaultEntry(type);
    if (explicitSizes) {
        if (size > acp::RecordLength(type)) return Refuse(name, "explicit size over the record", size);
        e.words[0] = size;
        // Both header words are already consumed, so the rest lands from the weight onward. A
        // go-to entry of size 16 supplies the weight and arrive radius and keeps the default slow
        // radius of 12.
        if (!in.Bytes(reinterpret_cast<uint8_t*>(e.words) + 8, size - 8)) return Refuse(name, "entry past the end", size);
    } else {
        const uint32_t length = acp::ImplicitLength(type);
        // The implicit length leaves out the size word, so Size() is 16 for a go-to entry here but
        // 20 for the same contents with an explicit size.
        e.words[0] = length;
        if (!in.Bytes(reinterpret_cast<uint8_t*>(e.words) + 8, length - 4)) return Refuse(name, "entry past the end", length);
    }
    if (!std::isfinite(e.Weight())) return Refuse(name, "weight not finite", type);
    // Integer parameters are skipped, as their bits may happen to look like a NaN.
    for (int32_t i = 0; i < AcpEntry::kMaxWords - 3; ++i)
        if (acp::IsFloatParam(type, i) && !std::isfinite(e.Float(i + 1))) return Refuse(name, "parameter not finite", type);
    *out = e;
    return true;
}

}  // namespace

bool ParseAcpImage(const uint8_t* data, size_t size, const char* name, AcpImage* out) {
    if (data == nullptr || out == nullptr) return Refuse(name, "no data", 0);
    AcpReader in(data, size);
    uint32_t head = 0;
    if (!in.Word(&head)) return Refuse(name, "no count word", 0);
    out->count = head & ~acp::kExplicitBit;
    out->explicitSizes = (head & acp::kExplicitBit) != 0;
    if (out->count > acp::kMaxPersonalities) return Refuse(name, "too many personalities", out->count);
    for (uint32_t p = 0; p < out->count; ++p) {
        AcpPersonality& person = out->personalities[p];
        if (!in.Word(&person.instanceCount) || !in.Word(&person.groupCount))
            return Refuse(name, "personality past the end", p);
        if (person.instanceCount > acp::kMaxInstances) return Refuse(name, "too many instances", person.instanceCount);
        if (person.groupCount > acp::kMaxGroups) return Refuse(name, "too many groups", person.groupCount);
        // Counted across all groups of one personality: groups with 3 and 2 waypoint entries are
        // refused at the fifth.
        uint32_t waypoints = 0;
        for (uint32_t g = 0; g < person.groupCount; ++g) {
            AcpGroup& group = person.groups[g];
            if (!in.Word(&group.entryCount)) return Refuse(name, "group past the end", g);
            if (group.entryCount > acp::kMaxEntries) return Refuse(name, "too many entries", group.entryCount);
            for (uint32_t e = 0; e < group.entryCount; ++e) {
                if (!ReadEntry(in, out->explicitSizes, name, &group.entries[e])) return false;
                if (group.entries[e].Type() == acp::kWaypoint && ++waypoints > acp::kMaxWaypointEntries)
                    return Refuse(name, "too many waypoint entries", waypoints);
            }
        }
    }
    return true;
}
