/*
 * Turns one table of sample motions into animation description records, their section and a
 * complete image, and adds chain links to instance sections. AnimatedDescriptions copies the table
 * into records, AnimatedAnodSection serialises those, and AnimatedImage packs that section with
 * the collision boxes its shape indices refer to.
 */
#include "kit/city/AnimatedWriters.h"

#include "kit/ChunkWriter.h"

namespace citykit {

namespace {
struct DescRow {
    AnimatedModel model;
    float translation[3];
    float rotation[4];
    float translationPeriod, rotationPeriod;
    uint8_t mode, curves;
    uint32_t shape;
};
// Sine and cosine of 45 degrees. The rotations are quaternions in x, y, z, w order, which hold
// half the angle, so this pair makes a quarter turn.
constexpr float kS45 = 0.70710677f;
// Sin and cos of 30 degrees: a sixth of a turn.
constexpr float kS30 = 0.5f, kC30 = 0.86602540f;
// Rows stand in ascending model number, and AnimatedDescriptions keeps that order, which is what
// sorts its result by handle. In the curves byte the lift, which only translates, has 0x20, the
// door, which only rotates, has 0x02, and the chain part has both.
const DescRow kRows[] = {
    {kSlideOnce, {0, 0, 2}, {0, 0, 0, 1}, 1.0f, 0.0f, 0, 0x00, 0},
    {kLiftThereBack, {0, 3, 0}, {0, 0, 0, 1}, 2.0f, 0.0f, 1, 0x20, 0},
    {kTurnLoop, {0, 0, 0}, {0, kS45, 0, kS45}, 0.0f, 3.0f, 2, 0x00, 1},
    {kDoorOnce, {0, 0, 0}, {0, kS45, 0, kS45}, 0.0f, 1.0f, 0, 0x02, 0},
    {kTooShort, {5, 0, 0}, {kS45, 0, 0, kS45}, 0.0001f, 0.00005f, 1, 0x00, 0},
    {kChainPart, {1, 0, 0}, {kS30, 0, 0, kC30}, 0.5f, 0.5f, 0, 0x22, 0},
};
}  // namespace

std::vector<AnodRecord> AnimatedDescriptions() {
    std::vector<AnodRecord> out;
    for (const DescRow& row : kRows) {
        AnodRecord r;
        // The container goes above bit 10: model 1 in container 3 gives 3 * 1024 + 1 = 3073.
        r.handle = AnimatedHandle(row.model);
        for (int k = 0; k < 3; ++k) r.translation[k] = row.translation[k];
        for (int k = 0; k < 4; ++k) r.rotation[k] = row.rotation[k];
        r.translationPeriod = row.translationPeriod;
        r.rotationPeriod = row.rotationPeriod;
        r.mode = row.mode;
        r.curves = row.curves;
        r.shape = row.shape;
        out.push_back(r);
    }
    return out;
}

Bytes AnimatedAnodSection() { return AnodSection(AnimatedDescriptions()); }

Bytes AnimatedImage() {
    testkit::ChunkWriter w;
    w.Add("ANOD", AnimatedAnodSection(), 2);
    // Two boxes, because the rows use shape indices 0 and 1.
    w.Add("GEPM", GepmSection(kAnimatedContainer, BoxBlob(2, 0.5f)));
    return w.BuildImageV3();
}

Bytes ChainedInstanceSection(int32_t k0, int32_t k1, const std::vector<ChainedInstance>& instances,
                             InstanceRanges ranges) {
    std::vector<InstanceDesc> plain;
    for (const ChainedInstance& c : instances) plain.push_back(c.instance);
    Bytes b = InstanceSection(k0, k1, plain, ranges);
    // Patches the finished section, relying on 32-byte records that start at byte 64 in the order
    // given. Instance 1 has its word at 64 + 32 + 14 = 110; a next of -1 is stored as 0xFFFF.
    for (size_t i = 0; i < instances.size(); ++i) PutU16(b, 64 + 32 * i + 14, uint16_t(instances[i].next));
    return b;
}

}  // namespace citykit
