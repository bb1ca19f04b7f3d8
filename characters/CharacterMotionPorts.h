#pragma once
// What the characters' motion and ground code asks of the layers above it (audio, AI): faces
// registered per ServiceFactory slot (world/LevelServiceFaces.h), installed by app/ where the real
// service exists. A missing service or face skips the call.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class Character;
class VehicleEntityBase;

// CharacterVoiceManager (slot LevelSoundManager143): the landing sound (PlayGeneralB).
struct LandingSoundFace {
    void (*playLanding)(RootObject* voices, const Vec4& position);
};

// PursuitSystem (slot PursuitSystem): a character stood on a heavy body owned by the vehicle
// (OnStruckByUnitCar).
struct StoodOnFace {
    void (*onStoodOn)(RootObject* pursuit, VehicleEntityBase* owner, Character* character);
};

namespace charports {

// The landing sound at the position; nothing without the service or its face.
void PlayLanding(const Vec4& position);
// Tells the pursuit system; nothing without the service, its face or an owner vehicle.
void ReportStoodOn(VehicleEntityBase* owner, Character* character);

}  // namespace charports
