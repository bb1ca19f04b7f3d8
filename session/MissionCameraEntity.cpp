#include "session/MissionCameraEntity.h"

#include "cameras/CameraSubjects.h"
#include "cameras/MountCameras.h"
#include "cameras/PlacedCameras.h"
#include "cameras/TargetCameras.h"
#include "core/Factory.h"
#include "session/MissionEntityTemplate.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(MissionCameraEntity, CreateOnHeap<MissionCameraEntity>);

namespace {

constexpr int32_t kThirdPerson = 1;

template <class Camera>
Camera* NewCamera(ObjectId id) {
    return static_cast<Camera*>(ObjectFactory::Create(id));
}

// The view-mode holder of what the camera looks at: the real character of a character entity,
// the live vehicle of a vehicle entity (through the camera's own holder), else none.
ViewModeHolder* FollowedHolder(MissionEntity* entity, TargetCamera* camera) {
    if (entity == nullptr) return nullptr;
    if (entity->GetInterface(InterfaceKind::kCharacterAgent) != nullptr) {
        FollowedCharacter* character = entity->GetRealCharacter();
        return character ? character->GetViewModes() : nullptr;
    }
    if (entity->GetInterface(InterfaceKind::kVehicleControl) != nullptr) {
        VehicleEntityBase* vehicle = entity->GetLiveVehicle();
        if (vehicle == nullptr) return nullptr;
        camera->vehicleModes.state = vehicle;
        return &camera->vehicleModes;
    }
    return nullptr;
}

}  // namespace

bool MissionCameraEntity::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    // Defaults: the identity rotation at the origin.
    float v[12] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    static const char* const kFields[12] = {"camera row 0 x", "camera row 0 y", "camera row 0 z",
                                            "camera row 1 x", "camera row 1 y", "camera row 1 z",
                                            "camera row 2 x", "camera row 2 y", "camera row 2 z",
                                            "camera position x", "camera position y", "camera position z"};
    // The rows are directions; the position lies in the city.
    for (int i = 0; i < 12; ++i) reader.Float(&v[i], kFields[i], i < 9 ? kAnyFinite : kWithinCity);
    uint32_t unused = 0;
    reader.Word(&unused);
    for (int r = 0; r < 4; ++r) matrix.SetRow(r, Vec4(v[3 * r], v[3 * r + 1], v[3 * r + 2], r == 3 ? 1.0f : 0.0f));
    lookAt = nullptr;
    attachTo = nullptr;
    zoom = 1.0f;
    blur = 0.0f;
    speed = 1.0f;
    return !reader.Short();
}

bool MissionCameraEntity::InitCamera(MissionRecordReader* record, MissionStreamCursor& cursor,
                                     MissionEntityTemplate* lookAtActor, MissionEntityTemplate* attachActor, float z,
                                     float b, float s) {
    const bool read = LoadFromStream(record, cursor);
    lookAt = lookAtActor;
    attachTo = attachActor;
    zoom = z;
    blur = b;
    speed = s;
    return read;
}

void* MissionCameraEntity::GetInterface(int32_t kind) {
    if (kind == InterfaceKind::kCameraSource) return static_cast<CameraSource*>(this);
    return MissionEntity::GetInterface(kind);
}

CameraInterface* MissionCameraEntity::CreateCamera() {
    PositionedObject* host = QueryInterface<PositionedObject>(attachTo);
    AiObjectInterface* target = QueryInterface<AiObjectInterface>(lookAt);
    Vec4 eye = matrix.Row(3);
    eye.w = 1.0f;
    if (host != nullptr) {
        auto* camera = NewCamera<MarkerCamera>(ObjectId::MarkerCamera);
        if (camera == nullptr) return nullptr;
        return target ? camera->AttachLookAt(host, eye, target) : camera->AttachRigid(host, matrix);
    }
    if (target != nullptr) {
        auto* camera = NewCamera<TargetCamera>(ObjectId::TargetCamera);
        if (camera == nullptr) return nullptr;
        ViewModeHolder* holder = FollowedHolder(lookAt->Entity(), camera);
        camera->Setup(eye, target, zoom, blur, speed, 0.0f, holder, kThirdPerson);
        return camera;
    }
    auto* camera = NewCamera<FixedCamera>(ObjectId::FixedCamera);
    if (camera == nullptr) return nullptr;
    camera->SetTransform(matrix, zoom, 0.0f, 1.0f);
    return camera;
}
