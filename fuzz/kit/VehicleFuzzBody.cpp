/*
 * Turns fuzz input into the tables a vehicle is set up from, then drives that vehicle's part
 * states. Read fills the tables first; FuzzBindVehicle then hands the body to the vehicle, and
 * FuzzWalkPartStates works on the result. Answers point into the body's own tables, so another
 * Read can invalidate them.
 */
#include "kit/VehicleFuzzBody.h"

#include <cstring>
#include <string>

#include "physics/PhysShape.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehiclePart.h"

void FuzzVehicleBody::Read(FuzzInput& input) {
    for (int t = 0; t < kTableCount; ++t) {
        const uint32_t n = input.U32();
        const std::string bytes = input.Bytes(n > (1u << 20) ? (1u << 20) : n);
        Aligned& table = tables[t];
        // Rounds up to whole 16-byte elements with zero padding: 17 bytes take two elements, while
        // size stays 17.
        table.words.assign((bytes.size() + 15) / 16, Vec4(0, 0, 0, 0));
        if (!bytes.empty()) std::memcpy(table.Data(), bytes.data(), bytes.size());
        table.size = static_cast<uint32_t>(bytes.size());
    }
    // A table too short for the PdlBlob struct is not resolved; while blob is null,
    // RootCollisionObject answers null.
    if (tables[kBlob].size >= sizeof(PdlBlob)) PdlBlob::Resolve(tables[kBlob].Data(), tables[kBlob].size, &blob);
}

VehicleBodyTable FuzzVehicleBody::NodeList(int32_t kind) {
    switch (kind) {
        case 1: return Answer(kList1);
        case 2: return Answer(kList2);
        case 8: return Answer(kList8);
        case 31: return Answer(kList31);
        default: return VehicleBodyTable{nullptr, 0};
    }
}

const PhysShape* FuzzVehicleBody::RootCollisionObject() { return blob ? PdlBlob::GetEntry(blob, 0) : nullptr; }

void FuzzBindVehicle(CoreVehicle& vehicle, FuzzVehicleBody& body, VehicleManager& manager, FuzzRingBuffer& buffer,
                     const void* configuration, int32_t size) {
    manager.InitDeformStores(&buffer, &buffer);
    vehicle.AttachServices(&manager, nullptr);
    vehicle.SetupSized(configuration, size, nullptr, &body);
}

void FuzzWalkPartStates(CoreVehicle& vehicle, uint64_t states, uint64_t how) {
    const Mat44 identity = Mat44::Identity();
    for (int32_t p = 0; p < CoreVehicle::kMaxParts; ++p) {
        // With states 13 (binary 1101), part 0 gets 1 and part 1 gets 3. The two bit ranges of how
        // stay apart only while kMaxParts is at most 20.
        const int32_t state = static_cast<int32_t>((states >> (2 * p)) & 3);
        if ((how >> p) & 1)
            vehicle.DetachPart(p, state);
        else
            vehicle.SetPartState(p, state, identity, ((how >> (20 + p)) & 1) != 0);
    }
    // A separate pass, so propagation starts only after every part has been given its state.
    for (int32_t p = 0; p < CoreVehicle::kMaxParts; ++p) vehicle.PropagatePartState(p, identity);
    for (int32_t p = 0; p < CoreVehicle::kMaxParts; ++p) {
        const VehiclePart* part = vehicle.GetPart(p);
        FUZZ_CHECK(part == nullptr || (part->state >= VehiclePart::PartAttached && part->state <= VehiclePart::PartDetached));
    }
}
