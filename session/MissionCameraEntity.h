#pragma once
// A camera placed by the mission data (ObjectFactory 201, "EMOB" type 7): a stored camera matrix,
// optionally tied by its camera actor to an object it rides on and one it looks at. It is not a
// camera itself: script nodes ask it (interface kind 15) for a new camera object matching its
// settings and own what they get.
#include <cstdint>

#include "core/Matrix.h"
#include "session/MissionEntity.h"

class MissionCameraEntity : public MissionEntity, public CameraSource {
public:
    // Twelve floats (X, Y, Z axes, position), then one word not used.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;
    // LoadFromStream, then the actor's values (already clamped by the template).
    bool InitCamera(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* lookAt,
                    MissionEntityTemplate* attachTo, float zoom, float blur, float speed) override;
    // Kinds 0 and 15.
    void* GetInterface(int32_t kind) override;
    // A new camera, owned by the caller: on the attach actor (a marker camera looking at the
    // look-at actor, or rigid), else a target camera on the look-at actor, else a fixed camera.
    // An actor without the interface it serves by (kind 10 to ride on, kind 6 to look at)
    // counts as none. Null when the camera class is missing.
    CameraInterface* CreateCamera() override;

    Mat44 matrix = Mat44::Identity();
    MissionEntityTemplate* lookAt = nullptr;
    MissionEntityTemplate* attachTo = nullptr;
    float zoom = 1.0f;
    float blur = 0.0f;
    float speed = 1.0f;
};
