/*
 * Turns a goal into a pooled-factory drive target and announces it to the AI driver manager;
 * release withdraws it in the reverse order and then destroys it. Both directions go through one
 * helper that looks up the manager and its operation table on each call, so nothing about the
 * manager is cached here.
 */
#include "session/DriveTargetFactory.h"

#include "core/MemoryPools.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(DriveTargetFactory, CreateOnHeap<DriveTargetFactory>);
VELKOR_REGISTER_OBJECT(AiDriveTarget, CreateOnHeap<AiDriveTarget>);

namespace {

// The call runs only when both manager and face exist. Single operations of the face may still be
// null, so the lambdas test each one.
template <class Call>
void TellDriverManager(Call call) {
    RootObject* manager = ServiceTable::Get(ServiceId::AiDriverManager);
    const DriveTargetFace* face = LevelFaces<DriveTargetFace>::Get(ServiceId::AiDriverManager);
    if (manager != nullptr && face != nullptr) call(manager, *face);
}

}  // namespace

DriveTargetFactory* DriveTargetFactory::Instance() {
    return ServiceTable::Get<DriveTargetFactory>(ServiceId::DriveTargetFactory);
}

uint8_t DriveTargetFactory::FlagsByte(uint32_t flags, uint8_t kept) {
    // 0xC4 keeps bits 2, 6 and 7 of the old byte. For example, flags 0x00090000 (bits 16 and 19)
    // over a zero byte give 0x01 | 0x08 | 0x20 = 0x29.
    uint8_t byte = uint8_t(kept & 0xC4);
    byte |= uint8_t((flags >> 16) & 1u);
    byte |= uint8_t(((flags >> 17) & 1u) << 1);
    byte |= uint8_t(((flags >> 19) & 1u) << 3);
    byte |= uint8_t(((flags >> 20) & 1u) << 4);
    return uint8_t(byte | kAlwaysSet);
}

AiDriveTarget* DriveTargetFactory::CreateDriveTarget(float x, float y, float z, float w, void* target, float speed,
                                                     uint32_t flags) {
    auto* made = static_cast<AiDriveTarget*>(ObjectFactory::Create(ObjectId::AiDriveTarget));
    if (made == nullptr) return nullptr;
    made->first = 0;
    // An object takes precedence over the coordinates, which are then ignored.
    if (target != nullptr) {
        made->target = target;
        made->kind = AiDriveTarget::kFollowObject;
    } else {
        made->target = nullptr;
        made->position = Vec4(x, y, z, w);
        made->kind = AiDriveTarget::kGoToPosition;
    }
    // Only the upper end is limited: 80 becomes 50, 30 stays 30.
    made->speed = speed > kMaxSpeed ? kMaxSpeed : speed;
    made->flags = FlagsByte(flags, made->flags);
    TellDriverManager([made](RootObject* manager, const DriveTargetFace& face) {
        if (face.registerTarget) face.registerTarget(manager, made, kDriverGroup);
        if (face.addPlanner) face.addPlanner(manager, made, kDriverGroup);
    });
    return made;
}

void DriveTargetFactory::ReleaseDriveTarget(AiDriveTarget** target) {
    if (target == nullptr || *target == nullptr) return;
    AiDriveTarget* made = *target;
    // The manager must let go of the pointer before the object is destroyed below.
    TellDriverManager([made](RootObject* manager, const DriveTargetFace& face) {
        if (face.removePlanner) face.removePlanner(manager, made, kDriverGroup);
        if (face.unregisterTarget) face.unregisterTarget(manager, made, kDriverGroup);
    });
    DestroyPooled(static_cast<RootObject*>(made));
}
