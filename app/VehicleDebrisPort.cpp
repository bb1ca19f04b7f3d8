/*
 * Turns a part shed by a vehicle into a debris part: it picks a debris manager, copies the piece's
 * look into a fresh record and hands the body over with it.
 */
#include "app/VehicleDebrisPort.h"

#include "core/Factory.h"
#include "physics/PhysWorld.h"
#include "world/DebrisManager.h"

void VehicleDebrisPort::AdoptVehiclePart(PhysBody* body, const Mat44& rest, const VehiclePieceRecord& piece,
                                         bool deformable) {
    DebrisManager* debris = debris_ ? debris_ : ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager);
    if (debris == nullptr) {
        PhysWorld::DestroyBody(body);
        return;
    }
    DebrisPartRecord record;
    for (int c = 0; c < 4; ++c) record.colour[c] = piece.colour[c];
    record.glass = piece.glassState;
    // Narrowing keeps the low 16 bits of the model id.
    record.modelHandle = uint16_t(piece.modelId);
    debris->AdoptVehiclePart(body, rest, record, deformable);
}
