// Vehicle model data as a vehicle sets itself up from it. The input is 24 bytes of attachment poses and
// damage, then thirteen tables, each a 32-bit size and its bytes: the model record, part rest
// records, attachment pivots, the node lists of kinds 1, 2, 8 and 31, the part and attachment
// node arrays, glass bytes, part anchor groups, the anchor block and a collision blob. A vehicle
// is bound to them and runs its per-tick attachment, part matrix, damage-zone and animation work;
// every anchor is decoded and marked, and the marks are laid again after the parts deform. The
// tractor's coupling-point walk runs over the nodes (the pivot table standing in for vectors) and
// the variants look up their nodes. Last the parts walk through the states that 16 bytes after the
// tables choose (FuzzWalkPartStates). Everything must stay within the tables.
#include <cmath>
#include <cstring>
#include <vector>

#include "kit/FuzzKit.h"
#include "kit/VehicleFuzzBody.h"
#include "physics/PhysShape.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/VehicleAnchors.h"
#include "vehicles/VehicleManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CreateFuzzPhysWorld();
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const float angle = input.FloatIn(-3.2f, 3.2f);
    const uint32_t openMask = input.U32();
    const uint32_t drivenMask = input.U32();
    const float deformA = input.FloatIn(0, 1);
    const float deformB = input.FloatIn(0, 1);
    const uint32_t animationId = input.U32();

    FuzzVehicleBody body;
    body.handling[38] = 0.5f;
    body.handling[39] = 0.5f;
    body.Read(input);

    FuzzRingBuffer buffer;
    VehicleManager manager;
    CoreVehicle vehicle;
    FuzzBindVehicle(vehicle, body, manager, buffer);
    if (vehicle.model.nodes != nullptr) CountAccepted();
    // The part states (after the tables): parts hinged and detached take bodies in the world.
    const uint64_t states = input.U32() | uint64_t{input.U32()} << 32;
    const uint64_t how = input.U32() | uint64_t{input.U32()} << 32;
    FUZZ_CHECK(vehicle.model.partCount <= 20 && vehicle.model.attachmentCount <= 20);
    FUZZ_CHECK(vehicle.shapeSet.Count() <= VehicleShapeSet::kCapacity);
    for (int32_t a = 0; a < 20; ++a) {
        if (!(openMask & (1u << a))) continue;
        vehicle.SetAttachmentMatrix(a, CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), angle), 0,
                                    (drivenMask >> a) & 1u);
    }
    for (int32_t p = 0; p < 20; ++p) {
        vehicle.GetPart(p)->deformA = deformA;
        vehicle.GetPart(p)->deformB = deformB;
    }
    AttachmentAnimationRequest request{static_cast<int32_t>(animationId & 0x7f), 0.0f, 0.1f, 0.0f, 1.0f, 0,
                                       Mat44::Identity(), Mat44::Identity()};
    vehicle.StartAnimation(request);
    for (int tick = 0; tick < 3; ++tick) {
        vehicle.TickAnimations();
        vehicle.UpdateAttachments();
        vehicle.UpdateDamageZones(true);
        vehicle.BuildPartMatrices();
    }
    FUZZ_CHECK(vehicle.shapeSet.Count() <= VehicleShapeSet::kCapacity);
    uint8_t locked = 0;
    for (int32_t p = 0; p < 20; ++p) vehicle.GetAttachmentOpening(p, static_cast<int32_t>(animationId & 0x7f), &locked);

    Vec4 couplingPoint(0, 0, 0, 1);
    FindTractorCouplingPoint(vehicle.model.nodes, vehicle.model.nodeCount, body.Answer(FuzzVehicleBody::kPivots),
                             &couplingPoint);
    {
        // A variant's look-ups over this vehicle as its core (given back before it goes).
        SemiTrailer lookups;
        lookups.core = &vehicle;
        for (uint16_t type : {34, 45, 61, 62, 63, 64, 65, 66, 67, 68, 86, 87, 89}) {
            const int32_t part = lookups.FindPartIndex(1, type);
            const int32_t attachment = lookups.FindAttachmentIndex(1, type);
            FUZZ_CHECK(part < vehicle.model.partCount && attachment < vehicle.model.attachmentCount);
            lookups.FindNodeShape(1, type);
            lookups.NodePosition(&couplingPoint, 3, type);
        }
        lookups.core = nullptr;
    }

    const AnchorData& anchors = vehicle.model.anchors;
    FUZZ_CHECK(anchors.Total() <= AnchorData::kMaxAnchors);
    uint32_t counted = 0;
    for (uint32_t g = 0; g < anchors.GroupCount(); ++g) counted += anchors.GroupSize(g);
    FUZZ_CHECK(counted <= anchors.Total());
    for (uint32_t k = 0; k < anchors.Total(); ++k) {
        const AnchorRecord* r = anchors.Record(k);
        FUZZ_CHECK(r != nullptr);
        const Vec4 a = DecodePositionA(*r), b = DecodePositionB(*r), n = DecodeNormalA(*r), m = DecodeNormalB(*r);
        FUZZ_CHECK(std::fabs(a.x) <= 3.0f && std::fabs(b.z) <= 15.0f && std::fabs(n.y) <= 1.0f && std::fabs(m.z) <= 1.0f);
    }

    // A mark on every anchor of every part's group, then the marks laid again after the parts
    // deform further.
    vehicle.AcquireDeformData();
    if (vehicle.deformData) {
        for (int32_t p = 0; p < vehicle.model.partCount; ++p) {
            const int32_t group = vehicle.model.partAnchorGroup[p];
            if (group < 0) continue;
            const uint32_t first = anchors.GroupFirst(static_cast<uint32_t>(group));
            for (uint32_t k = first; k < first + anchors.GroupSize(static_cast<uint32_t>(group)); ++k)
                vehicle.AddMark(static_cast<int32_t>(k), p, nullptr);
        }
        for (int32_t p = 0; p < 20; ++p) {
            vehicle.GetPart(p)->deformA = 1.0f - deformA;
            vehicle.GetPart(p)->deformB = 1.0f - deformB;
            vehicle.RelayMarks(p);
            for (const auto& kind : vehicle.deformData->parts[p].markCounts)
                for (int32_t c : kind) FUZZ_CHECK(c >= 0 && c <= 16);
        }
        vehicle.ReleaseDeformData();
    }
    FuzzWalkPartStates(vehicle, states, how);
    vehicle.TickAnimations();
    vehicle.UpdateAttachments();
    vehicle.BuildPartMatrices();
    vehicle.TeardownParts();
    manager.ReleaseDeformStores();
    return 0;
}
