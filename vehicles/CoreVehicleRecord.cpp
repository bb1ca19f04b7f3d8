// The vehicle's appearance record (colour, damage, missing parts and wheels, marks, glass),
// the replay snapshot around it, and the configuration record that restores it.
#include <cstring>
#include <initializer_list>

#include "dynamics/VehicleBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"

namespace {

// Condenses the vehicle's state into a small byte record and applies such a record to a vehicle.
// BuildSummaries gathers damage and marks into scratch blocks; the size and write methods both run
// it, so they agree as long as the vehicle does not change between the calls. A main block comes
// first, followed by a damage and a mark block, each present only when its header bit is set.
// ApplyConfiguration lays the stored blocks over defaults, so short or null input still gives
// usable values.
constexpr uint32_t kMainHeader = 0x2005;
constexpr uint32_t kDamageHeader = 0x2402;
constexpr uint32_t kMarkHeader = 0x1c01;
// Each size repeats the second byte of its header: 0x20 is 32, 0x24 is 36 and 0x1c is 28.
// ReadBlock takes the stated length from that byte, so header and size have to change together.
constexpr int32_t kMainSize = 32;
constexpr int32_t kDamageSize = 36;
constexpr int32_t kMarkSize = 28;

template <class T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

template <class T>
T Get(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// NaN (from stored bytes) reads as 0.
float CoreVehicleRecordClamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// One block of the appearance section: out holds the defaults; the stored bytes overlay them
// within the block's stated length, its known size and the record. Answers the stated length
// (0 when the block lies outside the record).
int32_t ReadBlock(const uint8_t* record, int32_t recordSize, int32_t offset, int32_t known, uint8_t* out) {
    if (!record || offset < 0 || offset >= recordSize) return 0;
    const int32_t available = recordSize - offset;
    const int32_t stated = available >= 2 ? record[offset + 1] : 0;
    int32_t take = stated < known ? stated : known;
    if (take < 4) take = 4;  // the header itself is always read
    if (take > available) take = available;
    std::memcpy(out, record + offset, static_cast<size_t>(take));
    // The stated length, not the copied one, so the caller steps over bytes a longer block carries
    // beyond the known size: stated 40 with known 32 copies 32 and moves on by 40.
    return stated;
}

}  // namespace

// ---- Replay record ----

struct CoreVehicleRecordScratch {
    // Header at 0, four corner values at 4 to 19, the effect part's hitStrength at 20, the
    // detached mask at 24, wheel masks at 28 and 30, the sum of hitStrength at 32.
    uint8_t damage[kDamageSize];
    // Header at 0, one mark count byte per part from 4, the glass mask at 24; kParts therefore has
    // to stay at 20 or below.
    uint8_t marks[kMarkSize];
    bool hasDamage;
    bool hasMarks;
};

static void BuildSummaries(CoreVehicle& v, CoreVehicleRecordScratch* s) {
    std::memset(s, 0, sizeof(*s));
    Put<uint32_t>(s->damage, kDamageHeader);
    Put<uint32_t>(s->marks, kMarkHeader);
    uint16_t knocked = 0;
    uint16_t burst = 0;
    for (int32_t w = 0; w < 6; ++w) {
        if (v.wheelHits[w].flagB) knocked |= static_cast<uint16_t>(1u << w);
        if (v.wheelHits[w].flagA) burst |= static_cast<uint16_t>(1u << w);
    }
    Put<uint16_t>(s->damage + 28, knocked);
    Put<uint16_t>(s->damage + 30, burst);
    float corners[4] = {};
    float fireStrength = 0.0f;
    float hitSum = 0.0f;
    uint32_t detached = 0;
    const int32_t count = v.model.partCount;
    if (v.parts && count > 0) {
        float sumA = 0.0f, sumB = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const VehiclePart& p = v.parts[i];
            // Parts past the hinged state count as fully deformed and with a hitStrength of at
            // least 1, whatever values they still hold.
            const bool gone = p.state > VehiclePart::PartHinged;
            sumA += gone ? 1.0f : p.deformA;
            sumB += gone ? 1.0f : p.deformB;
            hitSum += gone && p.hitStrength < 1.0f ? 1.0f : p.hitStrength;
            if (gone && i < 32) detached |= 1u << i;
        }
        const float meanA = sumA / static_cast<float>(count);
        const float meanB = sumB / static_cast<float>(count);
        corners[0] = v.zoneDamage[0] > meanA ? v.zoneDamage[0] : meanA;
        corners[1] = v.zoneDamage[1] > meanB ? v.zoneDamage[1] : meanB;
        corners[2] = v.zoneDamage[2] > meanA ? v.zoneDamage[2] : meanA;
        corners[3] = v.zoneDamage[3] > meanB ? v.zoneDamage[3] : meanB;
        if (v.effectPart >= 0 && v.effectPart < count) fireStrength = v.parts[v.effectPart].hitStrength;
        for (int32_t c = 0; c < 4; ++c) Put<float>(s->damage + 4 + 4 * c, corners[c]);
        Put<float>(s->damage + 20, fireStrength);
        Put<uint32_t>(s->damage + 24, detached);
        Put<float>(s->damage + 32, hitSum);
    }
    // Slight damage is left out of the record: a lone corner of 0.1 writes no block and is
    // restored as 0.
    bool worth = detached != 0 || knocked != 0 || burst != 0 || fireStrength >= 0.03125f || hitSum >= 0.03125f;
    for (float c : corners) worth = worth || c >= 0.125f;
    s->hasDamage = worth;

    if (v.model.anchors.IsOpen() && v.deformData) {
        int32_t total = 0;
        uint32_t glassMask = 0;
        for (int32_t i = 0; i < DeformDataBlock::kParts; ++i) {
            int32_t n = 0;
            for (int32_t k = 0; k < DeformDataBlock::kKinds; ++k)
                for (int32_t slot = 0; slot < DeformDataBlock::kSlots; ++slot) n += v.deformData->parts[i].markCounts[k][slot];
            total += n;
            s->marks[4 + i] = static_cast<uint8_t>(n > 255 ? 255 : n);
            if (v.parts && i < count && v.parts[i].glassState > 0) glassMask |= 1u << i;
        }
        Put<uint32_t>(s->marks + 24, glassMask);
        // Sixteen marks or fewer with no glass state are dropped.
        s->hasMarks = total > 16 || glassMask != 0;
    }
}

int32_t CoreVehicle::ReplayRecordSize() {
    CoreVehicleRecordScratch s;
    BuildSummaries(*this, &s);
    return kMainSize + (s.hasDamage ? kDamageSize : 0) + (s.hasMarks ? kMarkSize : 0);
}

void CoreVehicle::WriteReplayRecord(void* out) { WriteReplayRecordAt(static_cast<uint8_t*>(out)); }

uint8_t* CoreVehicle::WriteReplayRecordAt(uint8_t* out) {
    CoreVehicleRecordScratch s;
    BuildSummaries(*this, &s);
    uint32_t header = kMainHeader;
    if (s.hasDamage) header |= 1u << 16;
    if (s.hasMarks) header |= 1u << 17;
    // Index 255 sets bit 22, which makes ApplyConfiguration call ResetColour; otherwise four bits
    // from 18 up carry the index.
    if (colourIndex == 255)
        header |= 1u << 22;
    else
        header |= static_cast<uint32_t>(colourIndex & 0xf) << 18;
    Put<uint32_t>(out, header);
    for (int32_t c = 0; c < 4; ++c) Put<float>(out + 4 + 4 * c, colour[c]);
    Put<float>(out + 20, appearanceValues[0]);
    Put<float>(out + 24, damage);
    Put<float>(out + 28, damageOffset);
    out += kMainSize;
    if (s.hasDamage) {
        std::memcpy(out, s.damage, kDamageSize);
        out += kDamageSize;
    }
    if (s.hasMarks) {
        std::memcpy(out, s.marks, kMarkSize);
        out += kMarkSize;
    }
    return out;
}

void CoreVehicle::GetRecordSize(int32_t* out) {
    const int32_t dynamicsSize = dynamics ? dynamics->StateRecordSize() : 0;
    out[0] = dynamicsSize + ReplayRecordSize() + 12;
    out[1] = 4;
}

void CoreVehicle::WriteRecord(void* out) {
    auto* bytes = static_cast<uint8_t*>(out);
    const int32_t dynamicsSize = dynamics ? dynamics->StateRecordSize() : 0;
    bytes[0] = 4;
    bytes[1] = 12;
    Put<uint16_t>(bytes + 4, 12);
    // Offset of the appearance section, which ApplyConfiguration reads back from here; 12 plus the
    // dynamics size has to fit in 16 bits.
    Put<uint16_t>(bytes + 6, static_cast<uint16_t>(12 + dynamicsSize));
    Put<uint32_t>(bytes + 8, 0);
    if (dynamics) dynamics->WriteStateRecord(bytes + 12, bytes);
    Put<uint16_t>(bytes + 2, static_cast<uint16_t>(Get<uint16_t>(bytes + 2) + 12));
    WriteReplayRecordAt(bytes + 12 + dynamicsSize);
}

// ---- Colour ----

void CoreVehicle::ResetColour() {
    colour[0] = colour[1] = colour[2] = 0.0f;
    colour[3] = 1.0f;
}

void CoreVehicle::SetColour(int32_t index) {
    const int32_t i = index & 7;
    float packedValue = model.handling ? model.Handling(142 + i) : 0.0f;
    uint32_t packed;
    // The handling entry holds four colour bytes in the bit pattern of a float, so the bits are
    // copied rather than the value converted. 0x40ff0080 gives 0.251, 1, 0 and 0.502.
    std::memcpy(&packed, &packedValue, 4);
    colour[0] = static_cast<float>((packed >> 24) & 0xff) / 255.0f;
    colour[1] = static_cast<float>((packed >> 16) & 0xff) / 255.0f;
    colour[2] = static_cast<float>((packed >> 8) & 0xff) / 255.0f;
    colour[3] = static_cast<float>(packed & 0xff) / 255.0f;
    colourIndex = static_cast<uint8_t>(i);
}

// ---- Configuration record ----

void CoreVehicle::ApplyConfiguration(const void* configuration, int32_t size) {
    const auto* record = static_cast<const uint8_t*>(configuration);
    if (!record || size < 0) size = 0;
    // A record too short to hold the offset puts section at its end, where ReadBlock finds nothing
    // and the defaults stand.
    const int32_t section = size >= 8 ? Get<uint16_t>(record + 6) : size;
    uint8_t block1[kMainSize] = {}, block2[kDamageSize] = {}, block3[kMarkSize] = {};
    Put<uint32_t>(block1, kMainHeader);
    for (int32_t offset : {4, 8, 12, 20}) Put<float>(block1 + offset, 1.0f);
    Put<uint32_t>(block2, kDamageHeader);
    Put<uint32_t>(block3, kMarkHeader);
    int32_t next = section + ReadBlock(record, size, section, kMainSize, block1);
    const uint32_t header = Get<uint32_t>(block1);
    const bool hasBlock2 = (header & (1u << 16)) != 0;
    const bool hasBlock3 = (header & (1u << 17)) != 0;
    if (hasBlock2) next += ReadBlock(record, size, next, kDamageSize, block2);
    if (hasBlock3) ReadBlock(record, size, next, kMarkSize, block3);

    float blockDamage = Get<float>(block1 + 24);
    // Headers with a low byte under 5 have the damage divided by the part count: 2.0 over eight
    // parts becomes 0.25.
    if ((header & 0xff) < 5 && model.partCount > 0) blockDamage /= static_cast<float>(model.partCount);

    // The colour comes from the header bits alone; the four floats written from offset 4 are not
    // read here.
    if (header & (1u << 22))
        ResetColour();
    else
        SetColour(static_cast<int32_t>((header >> 18) & 0xf));
    SetAppearanceValue0(Get<float>(block1 + 20));

    // Runs even without a damage block; the zeroed default then clears the deformation of the
    // parts. It comes before the marks because its EnsureParts call provides the parts that step
    // needs.
    ApplyCornerDamage(block2);

    if (hasBlock3 && model.anchors.IsOpen()) {
        if (!deformData) AcquireDeformData();
        if (deformData && parts) {
            const uint32_t glassMask = Get<uint32_t>(block3 + 24);
            const bool special = body && body->IsSpecialModel();
            for (int32_t i = 0; i < model.partCount; ++i) {
                VehiclePart& part = parts[i];
                // States above 2 are left as they are. The state is set after the
                // ShatterGlassPanes call, so a part without glass also ends at 2.
                if (i < 32 && (glassMask & (1u << i)) && !special && part.glassState <= 2) {
                    if (part.glassState != 2 && part.HasGlass()) ShatterGlassPanes(i);
                    if (part.crackCount < 3) part.crackCount = 3;
                    part.glassState = 2;
                }
                const int32_t group = model.partAnchorGroup[i];
                if (group < 0) continue;
                const uint32_t first = model.anchors.GroupFirst(static_cast<uint32_t>(group));
                const uint32_t n = model.anchors.GroupSize(static_cast<uint32_t>(group));
                if (n == 0) continue;
                for (uint32_t visit = 0; visit < block3[4 + i]; ++visit) {
                    // Walks the group round and round: 5 marks on 3 anchors visit 0, 1, 2, 0, 1. A
                    // glass anchor uses up its visit without getting a mark.
                    const uint32_t k = first + visit % n;
                    const AnchorRecord* anchor = model.anchors.Record(k);
                    if (!anchor || anchor->glass) continue;
                    AddMark(static_cast<int32_t>(k), i, nullptr);
                }
            }
        }
    }

    const uint16_t knocked = Get<uint16_t>(block2 + 28);
    const uint16_t burst = Get<uint16_t>(block2 + 30);
    for (int32_t w = 0; w < 6; ++w) {
        // Flags are only set here; a clear bit leaves the wheel's present flag as it is.
        if (knocked & (1u << w)) wheelHits[w].flagB = 1;
        if (burst & (1u << w)) wheelHits[w].flagA = 1;
    }
    UpdateDamageZones(true);
    // Written after the calls above so that the stored values are the ones that remain.
    damage = CoreVehicleRecordClamp01(blockDamage);
    damageOffset = CoreVehicleRecordClamp01(Get<float>(block1 + 28));
}

// Blends the corner values by each part's rest position, f along z from the c and d end to the a
// and bb end, g across x. With a at 0.8, c at 0.2 and f at 0.75, deformA is 0.25 * 0.2 + 0.75 *
// 0.8 = 0.65.
void CoreVehicle::ApplyCornerDamage(const void* block) {
    if (!EnsureParts()) return;
    const auto* b = static_cast<const uint8_t*>(block);
    const float a = Get<float>(b + 4), bb = Get<float>(b + 8), c = Get<float>(b + 12), d = Get<float>(b + 16);
    const uint32_t missing = Get<uint32_t>(b + 24);
    const float ac = a + c;
    const float bd = bb + d;
    // Each pair is scaled to add up to 2, so 0.8 and 0.2 become 1.6 and 0.4; a pair that sums to 0
    // gives 0 instead of a division by it.
    const float a2 = ac != 0.0f ? 2.0f * a / ac : 0.0f;
    const float c2 = ac != 0.0f ? 2.0f * c / ac : 0.0f;
    const float b2 = bd != 0.0f ? 2.0f * bb / bd : 0.0f;
    const float d2 = bd != 0.0f ? 2.0f * d / bd : 0.0f;
    const int32_t count = model.partCount;
    const float h = count > 0 ? Get<float>(b + 32) / static_cast<float>(count) : 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        VehiclePart& part = parts[i];
        if (i < 32 && (missing & (1u << i))) {
            // Only the state changes, with no DetachPart call; RenderParts leaves out a detached
            // part that has no body.
            part.state = VehiclePart::PartDetached;
            continue;
        }
        const Mat44* rest = model.PartRestMatrix(i);
        const Mat44 m = rest ? *rest : Mat44::Identity();
        const float* t = m.m[3];
        const float alongDot = m.m[2][0] * t[0] + m.m[2][1] * t[1] + m.m[2][2] * t[2];
        const float acrossDot = m.m[0][0] * t[0] + m.m[0][1] * t[1] + m.m[0][2] * t[2];
        // A zero size counts the ratio as 0.
        const float along = size.z != 0.0f ? alongDot / size.z : 0.0f;
        const float across = size.x != 0.0f ? acrossDot / size.x : 0.0f;
        const float f = CoreVehicleRecordClamp01(0.5f + along);
        const float g = 0.5f + across;
        part.deformA = (1.0f - f) * c + f * a;
        part.deformB = f * bb + (1.0f - f) * d;
        // h is the mean hitStrength, the stored sum over the count, and the weights share it out
        // by corner. At f and g of 0.5, with damage in both pairs, the part gets exactly h.
        part.hitStrength = ((f * a2 + (1.0f - f) * c2) * g + (1.0f - g) * (f * b2 + (1.0f - f) * d2)) * h;
    }
    if (effectPart >= 0 && effectPart < count) {
        // Replaces the blended values, also for an effect part that was skipped as missing.
        parts[effectPart].deformA = Get<float>(b + 20);
        parts[effectPart].deformB = Get<float>(b + 20);
    }
}
