/*
 * Builds animation nodes for tests and compares the poses they produce. A derived fixture passes
 * its clip records to NodeTest, which turns them into a shelf that Make draws on by clip name. A
 * node from Make belongs to the test until a layer stack takes it over or Destroy returns it to
 * its pool, and NodesInUse shows whether any were left behind.
 */
#pragma once
// What the node, layer-stack and locomotion tests share: a shelf of clips on the kit's male
// skeleton, node creation with the shelf's skeleton, pose comparisons and a pose hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "animation/AnimInstance.h"
#include "animation/AnimNode.h"
#include "animation/ClipNode.h"
#include "animation/OverlayClipNode.h"
#include "animation/kit/LocomotionKit.h"
#include "core/MemoryPools.h"

namespace nodetest {

// A rotation of angle radians about z.
inline Quat TurnZ(float angle) { return Quat(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f)); }

// Equal up to sign, within tolerance.
inline ::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float tolerance = 2e-3f) {
    // For unit quaternions the dot product is the cosine of half the angle between them, and q and
    // -q are the same rotation, hence the absolute value. The default tolerance of 0.002 lets
    // through about 0.127 radians, or 7 degrees.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (std::fabs(std::fabs(dot) - 1.0f) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

inline bool Finite(const PoseBuffer& pose) {
    for (const PoseEntry& e : pose.entries)
        for (float v : {e.rotation.x, e.rotation.y, e.rotation.z, e.rotation.w, e.position.x, e.position.y,
                        e.position.z, e.position.w})
            if (!std::isfinite(v)) return false;
    return true;
}

// FNV-1a over the bits of every entry.
inline uint64_t PoseHash(const PoseBuffer& pose) {
    uint64_t h = 1469598103934665603ull;
    // Hashing raw bytes makes 0.0 and -0.0 differ. The size is right only while entries is a true
    // array, not a pointer.
    const auto* bytes = reinterpret_cast<const uint8_t*>(pose.entries);
    for (size_t i = 0; i < sizeof pose.entries; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

class NodeTest : public ::testing::Test {
protected:
    explicit NodeTest(std::vector<animkit::Ab3RecordDesc> records) : shelf(records) {}
    void SetUp() override { ASSERT_TRUE(shelf.Valid()); }

    AnimNode* Make(NodeKind kind, const std::string& clip, float blendIn = -1.0f, float blendOut = -1.0f,
                   AnimInstance* extra = nullptr) {
        AnimNode* node = CreateNode(kind, shelf.Clip(clip), PlayClock::kUpdateStep, blendIn, blendOut, nullptr,
                                    shelf.Male(), 1.0f, extra);
        EXPECT_NE(node, nullptr) << clip;
        return node;
    }
    template <class T>
    T* MakeAs(NodeKind kind, const std::string& clip, float blendIn = -1.0f, float blendOut = -1.0f,
              AnimInstance* extra = nullptr) {
        // The cast is unchecked, so T must be the class that the given kind creates.
        return static_cast<T*>(Make(kind, clip, blendIn, blendOut, extra));
    }
    static void Destroy(AnimNode* node) { DestroyPooled(static_cast<RootObject*>(node)); }
    static uint32_t NodesInUse() {
        uint32_t n = 0;
        for (int pool = 1; pool <= 5; ++pool) n += MemoryPools::Table().BlocksInUse(pool);
        return n;
    }

    animkit::ClipShelf shelf;
};

}  // namespace nodetest
