#pragma once
// The player-camera kinds a mission asks for by number: each kind is one of the player's ways of
// looking at an object, built for a vehicle when the object has one, else for the character on
// foot. The caller owns the camera returned; an unknown kind, or an object with neither, makes
// none.
#include <cstdint>

#include "cameras/CameraInterface.h"

class FollowedCharacter;
class VehicleEntityBase;

enum PlayerCameraKind : int32_t {
    kPlayerCameraChase = 16,   // heading-following chase / orbit behind the character
    kPlayerCameraInCar = 18,   // driver's mount / first person
    kPlayerCameraRear = 19,    // looking back from the rear marker / first person
    kPlayerCameraBonnet = 20,  // front marker / first person
    kPlayerCameraWheel = 21,   // wheel marker / first person
    kPlayerCameraCircle = 22,  // circling the vehicle / orbiting the character
    kPlayerCameraTripod = 23,  // a target camera set clear of the object, looking at it
};

// Radians per tick of the circling kind; the same slow turn as the script's rotating camera.
constexpr float kPlayerKindOrbitRate = 0.005f;

CameraInterface* MakePlayerKindCamera(int32_t kind, VehicleEntityBase* vehicle, FollowedCharacter* character);
