// Steps of the character's tick that belong to the air, water, crouch, ladder, button, door and
// shooting-pose code: neutral until that code is built.
#include "characters/Character.h"

void Character::WaterStep() {}
void Character::LadderStep() {}
void Character::DoorShoveStep() {}
void Character::CrouchStep() {}
void Character::ButtonStep() {}
void Character::ShootingPoseStep() {}
void Character::AirStep() {}
void Character::StartFall() {}
void Character::LandingDamage() {}
bool Character::KnockDownTest(const Vec4&, PhysBody*) { return false; }
// Neutral: so high that no ground under it ends a swim.
float Character::WaterSurfaceHeight() { return 3.0e38f; }
