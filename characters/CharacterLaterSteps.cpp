// The shooting-pose step of the character's tick: neutral until the shooting pose is built.
#include "characters/Character.h"

void Character::ShootingPoseStep() {}
