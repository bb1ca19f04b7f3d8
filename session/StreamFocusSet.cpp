/*
 * Keeps up to three stream regions alive and moves two of them after world objects. A new target
 * builds a fresh region through MakeRegion and drops the old one through ReleaseRegion, while
 * Update only shifts the centre of regions that exist. Each focus stores its own centre, which is
 * both what Centre reports and the starting point of the next leash step.
 */
#include "session/StreamFocusSet.h"

#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/LevelSetupQueries.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(StreamFocusSet, CreateOnHeap<StreamFocusSet>);

StreamFocusSet* StreamFocusSet::Instance() { return ServiceTable::Get<StreamFocusSet>(ServiceId::StreamFocusSet); }

StreamRegion* StreamFocusSet::MakeRegion(float x, float z, bool primaryFlag) {
    auto* region = static_cast<StreamRegion*>(ObjectFactory::Create(ObjectId::StreamRegion));
    if (region == nullptr) return nullptr;
    region->SetTarget(x, z);
    region->Register(x, z, kRegionSpeed, primaryFlag);
    return region;
}

// Takes the address of the owner's pointer so that it ends up null, and a second release then does
// nothing. Unregistering comes before the region is destroyed.
void StreamFocusSet::ReleaseRegion(StreamRegion** region) {
    if (*region == nullptr) return;
    if ((*region)->Registered()) (*region)->Unregister();
    DestroyPooled(static_cast<RootObject*>(*region));
    *region = nullptr;
}

bool StreamFocusSet::Focus::Centre(float* outX, float* outZ) const {
    if (region == nullptr) return false;
    *outX = x;
    *outZ = z;
    return true;
}

void StreamFocusSet::Focus::Replace(float atX, float atZ, bool primaryFlag) {
    ReleaseRegion(&region);
    // If no region can be made, the centre is still stored, but Centre answers false and Follow
    // does nothing.
    region = MakeRegion(atX, atZ, primaryFlag);
    x = atX;
    z = atZ;
}

void StreamFocusSet::Focus::Release() {
    ReleaseRegion(&region);
    target = nullptr;
    leash = 0.0f;
}

void StreamFocusSet::Focus::Follow() {
    if (region == nullptr || target == nullptr) return;
    Vec4 p;
    target->GetPosition(&p);
    if (leash == 0.0f) {
        x = p.x;
        z = p.z;
    } else {
        // With leash 10, centre (0, 0) and target (30, 40), the squared distance 2500 exceeds 100,
        // scale is 10 / 50 = 0.2 and the centre lands at (24, 32), exactly 10 from the target.
        const float dx = x - p.x, dz = z - p.z;
        const float squared = dx * dx + dz * dz;
        if (squared <= leash * leash) return;
        const float scale = leash / SqrtF(squared);
        x = p.x + dx * scale;
        z = p.z + dz * scale;
    }
    region->SetTarget(x, z);
}

StreamFocusSet::~StreamFocusSet() {
    // The secondary region is registered with the scheduler too: free it with the others.
    ReleaseRegion(&primary_.region);
    ReleaseRegion(&secondary_.region);
    ReleaseRegion(&fixedRegion_);
}

void StreamFocusSet::Init() {
    ReleaseRegion(&fixedRegion_);
    LevelSetupQueries* level = LevelSetupQueries::Live();
    if (level != nullptr && level->MissionNumber() == kFixedPointMission)
        fixedRegion_ = MakeRegion(kFixedPointX, kFixedPointZ, false);
    secondaryLeash_ = 0.0f;
}

void StreamFocusSet::SetFixedPoint(const Vec4& position) { primary_.Replace(position.x, position.z, true); }

void StreamFocusSet::SetTarget(AiPositionedObject* target) {
    if (target == nullptr) {
        // Follow skips a focus without a target, so the region stays at its last centre.
        primary_.target = nullptr;
        return;
    }
    Vec4 p;
    target->GetPosition(&p);
    primary_.Replace(p.x, p.z, secondary_.region == nullptr);
    primary_.target = target;
}

void StreamFocusSet::SetSecondTarget(AiPositionedObject* target) {
    if (target == nullptr) {
        secondary_.Release();
        return;
    }
    Vec4 p;
    target->GetPosition(&p);
    secondary_.Replace(p.x, p.z, true);
    secondary_.target = target;
    secondary_.leash = secondaryLeash_;
}

void StreamFocusSet::SetSecondaryLeash(float length) {
    secondaryLeash_ = length;
    // Without a region the length waits in secondaryLeash_ until SetSecondTarget copies it.
    if (secondary_.region != nullptr) secondary_.leash = length;
}

void StreamFocusSet::Update() {
    primary_.Follow();
    secondary_.Follow();
}

void StreamFocusSet::Clear() {
    primary_.Release();
    ReleaseRegion(&fixedRegion_);
    // Runs after the releases, so the scheduler works without those regions. The secondary focus
    // is not touched here.
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler)) {
        scheduler->Update();
        scheduler->RefreshProximity();
    }
}
