#pragma once
// Target cameras built next to a subject: the action camera the camera modes ease to when the
// player's control asks for it (beside the vehicle, looking at the character), and the two
// thrill-camera set-ups (ahead of a vehicle, or near a character on foot). The caller owns the
// camera returned.
#include <cstdint>

#include "cameras/CameraInterface.h"

class CameraControlContext;
class FollowedCharacter;
class VehicleEntityBase;

// Eye 6 out and 1.2 up beside the context's vehicle at 2 radians from its heading (-2 for
// b = 1; the sides swap when the vehicle is upside down), pulled in to the first wall; looks at
// the character (mode 1), or at the vehicle with no request when there is no character. Null
// when the context has no vehicle.
CameraInterface* MakeActionCamera(CameraControlContext* context, int32_t b);
// Eye placed clear ahead of the vehicle, 6 |marker 17| out; looks at the vehicle (mode 1).
CameraInterface* MakeZoomTargetCamera(VehicleEntityBase* vehicle, float zoom, float blur, float timeScale,
                                      float heightOffset);
// Eye placed clear 8 out from the character; looks at the character (mode 1).
CameraInterface* MakeTargetCameraNear(FollowedCharacter* character, float zoom, float blur, float timeScale,
                                      float heightOffset);
