// Collision blobs. The input is 61 bytes of query (owner placement, a ray, a sweep radius),
// then one blob as a level chunk holds it. The blob is resolved; with an accepted blob every
// shape (up to 64) is bounded, ray- and sphere-tested and brought into contact with the
// others as static instances and bodies are. The blob is never written.
#include <cmath>
#include <cstring>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "kit/FuzzKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "platform/Memory.h"

namespace {

constexpr std::int32_t kMaxShapes = 64;
constexpr std::int32_t kMaxPairs = 16;

// A rotation about an axis taken from the input, then a translation in the city's range.
Mat44 Placement(FuzzInput& input) {
    Vec4 axis(input.FloatIn(-1, 1), input.FloatIn(-1, 1), input.FloatIn(-1, 1), 0.0f);
    float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(length > 1e-3f)) axis = Vec4(0, 1, 0, 0), length = 1.0f;
    float angle = input.FloatIn(-3.2f, 3.2f);
    float s = std::sin(angle * 0.5f) / length;
    Quat q(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    return Mat44::FromQuatTranslation(q, input.FloatIn(-100, 100), input.FloatIn(-100, 100), input.FloatIn(-100, 100));
}

PhysBodyHead Owner(PhysShape* shape, const Mat44& matrix) {
    PhysBodyHead head{};
    head.kind = kPhysKindStatic;
    head.shape = shape;
    head.matrix = matrix;
    head.flags = kPhysDefaultFlags;
    PhysShape::ComputeBounds(shape, matrix, &head.boxMin, &head.boxMax);
    return head;
}

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// True when every float a part holds is finite: only then are finite results owed.
bool AllFinite(const PhysShape* shape) {
    for (std::int32_t p = 0; p < shape->partCount; ++p) {
        const PhysPart* part = PhysShape::GetPart(shape, p);
        for (float d : part->dim) if (!std::isfinite(d) || d > 1e6f) return false;
        for (const auto& row : part->matrix)
            for (float v : row) if (!std::isfinite(v) || std::fabs(v) > 1e6f) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const Mat44 owner = Placement(input);
    Vec4 origin(input.FloatIn(-200, 200), input.FloatIn(-200, 200), input.FloatIn(-200, 200), 0.0f);
    Vec4 direction(input.FloatIn(-1, 1), input.FloatIn(-1, 1), input.FloatIn(-1, 1), 0.0f);
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    direction = length > 1e-3f ? Vec4(direction.x / length, direction.y / length, direction.z / length, 0.0f)
                               : Vec4(0, -1, 0, 0);
    const float maxDistance = input.FloatIn(0, 500);
    const std::uint8_t sweep = input.Byte();
    const float sphere = input.FloatIn(0, 5);
    const float radius = sweep & 1 ? sphere : 0.0f;
    const std::string bytes = input.Rest();

    // Level chunks are 16-byte aligned; the copy has exactly the blob's size.
    const std::uint32_t blobSize = static_cast<std::uint32_t>(bytes.size());
    auto* block = static_cast<std::uint8_t*>(platform::AlignedAlloc(blobSize ? blobSize : 1, 16));
    FUZZ_CHECK(block != nullptr);
    std::memcpy(block, bytes.data(), blobSize);
    PdlBlob* blob = nullptr;
    const int resolved = PdlBlob::Resolve(block, blobSize, &blob);
    FUZZ_CHECK((resolved == 1) == (blob != nullptr));
    if (blob != nullptr) {
        PdlBlob* again = nullptr;
        FUZZ_CHECK(PdlBlob::Resolve(block, blobSize, &again) == 1 && again == blob);
        const std::int32_t count = static_cast<std::int32_t>(PdlBlob::GetCount(blob) < kMaxShapes ? PdlBlob::GetCount(blob)
                                                                                                  : kMaxShapes);
        FUZZ_CHECK(PdlBlob::GetEntry(blob, -1) == nullptr);
        FUZZ_CHECK(PdlBlob::GetEntry(blob, static_cast<std::int32_t>(PdlBlob::GetCount(blob))) == nullptr);
        for (std::int32_t i = 0; i < count; ++i) {
            PhysShape* shape = PdlBlob::GetEntry(blob, i);
            FUZZ_CHECK(shape != nullptr);
            const bool finite = AllFinite(shape);
            Vec4 lo = kPhysEmptyBoxMin, hi = kPhysEmptyBoxMax;
            PhysShape::ComputeBounds(shape, owner, &lo, &hi);
            if (finite && shape->partCount > 0) FUZZ_CHECK(Finite(lo) && Finite(hi) && lo.x <= hi.x && lo.y <= hi.y);
            PhysShape::ComputeEnvelope(shape, owner, &lo, &hi);
            Vec4 axis;
            PhysShape::GetMainAxis(shape, &axis);

            std::int32_t surface = -1;
            Vec4 normal(0, 0, 0, 0);
            const float hit = PhysShape::RayTest(shape, owner, &origin, &direction, maxDistance, &surface, &normal, radius);
            if (finite) FUZZ_CHECK(hit >= 0.0f && hit <= maxDistance);

            // Contacts with the next shapes, one side placed by the owner and one by the ray.
            const Mat44 other = Mat44::FromQuatTranslation(Quat(0, 0, 0, 1), origin.x * 0.05f, origin.y * 0.05f,
                                                           origin.z * 0.05f);
            PhysBodyHead first = Owner(shape, owner);
            for (std::int32_t j = i; j < count && j < i + 4; ++j) {
                PhysBodyHead second = Owner(PdlBlob::GetEntry(blob, j), other);
                PhysContact* deepest = nullptr;
                PhysContact::FindDeepest(&deepest, &first, &second);
                FUZZ_CHECK(deepest != nullptr);
                if (finite && deepest->valid && AllFinite(second.shape)) FUZZ_CHECK(std::isfinite(deepest->depth));
                PhysContact all[kMaxPairs];
                std::int32_t found = -1;
                PhysContact::FindAll(&first, &second, all, kMaxPairs, &found);
                FUZZ_CHECK(found >= 0 && found <= kMaxPairs);
            }
        }
    }
    // Resolving and every query leave the blob as it was.
    FUZZ_CHECK(std::memcmp(block, bytes.data(), blobSize) == 0);
    platform::AlignedFree(block);
    return 0;
}
