// The stores a CoreVehicle borrows from the vehicle manager: damage-mark rings and blocks, and
// the articulation chain its hinged parts hang on.
#include "dynamics/VehicleBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleManager.h"

// Counts the users that share the vehicle's articulation, and takes and returns the lent
// deformation block. The first successful AddUser asks the manager for the articulation and the
// last ReleaseUser destroys it, so every successful add needs one matching release. AddUser can
// succeed with articulation still null, for example without a manager, so callers must check the
// pointer themselves.
bool CoreVehicle::AddUser() {
    if (userCount >= kMaxUsers || !registered) return false;
    if (ownerKind == 3 && IsSpecialModelCode(model.modelCode)) return false;
    if (ownerKind == 2) return false;
    if (!dynamics || dynamics->GetBodyState() != DynamicsModel::kModeActive) return false;
    if (userCount++ == 0 && manager) articulation = manager->AcquireArticulation(this, dynamics->GetPhysBody());
    return true;
}

int32_t CoreVehicle::ReleaseUser() {
    --userCount;
    if (userCount == 0 && articulation) {
        PhysWorld::DestroyArticulation(articulation);
        articulation = nullptr;
        if (manager) manager->NoteArticulationReleased(this);
    }
    // An unmatched release takes the count to -1, which skips the destruction above and is put
    // back to zero here.
    if (userCount < 0) userCount = 0;
    return userCount;
}

bool CoreVehicle::Claim() {
    if (driveClaimed) return false;
    driveClaimed = 1;
    return true;
}

bool CoreVehicle::ReleaseDeformRing(const Vec4& point) {
    if (!deformData) return false;
    Mat44 matrix;
    AdjustedMatrix(&matrix);
    return deformData->GiveUpRing(model, manager, point, matrix);
}

int32_t CoreVehicle::DeformRingCount() { return deformData ? deformData->ringCount : 0; }

int32_t CoreVehicle::DeformVertexCount() { return deformData ? deformData->VertexCount() : 0; }

void CoreVehicle::ReleaseDeformData() {
    if (!deformData) return;
    // ReleaseAll has to run while the block is still held; after ReturnDeformData the vehicle must
    // not touch it, hence the cleared pointer.
    deformData->ReleaseAll(manager);
    if (manager) manager->ReturnDeformData(deformData);
    deformData = nullptr;
}

void CoreVehicle::AcquireDeformData() {
    if (!manager) return;
    Vec4 position;
    AdjustedPosition(&position);
    deformData = manager->TakeDeformData(position);
    if (!deformData) return;
    deformData->Reset();
    deformData->SetPartReferencePoints(model);
}
