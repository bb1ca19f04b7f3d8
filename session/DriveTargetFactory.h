#pragma once
// Makes the drive targets that mission vehicles hand to the AI driver manager (ServiceTable
// slot 111): follow an object or go to a position, at a capped speed, in driver group 2. The AI
// driver manager (ServiceFactory 59) lies above the session: it is reached through its
// DriveTargetFace; without the manager or its face the target is made and nothing is told.
// Created by the game mode. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class AiEntity;

// A drive target as the session fills it (ObjectFactory 119); the AI driver code reads it.
class AiDriveTarget : public RootObject {
public:
    static constexpr int32_t kFollowEntity = 0;
    static constexpr int32_t kFollowObject = 1;
    static constexpr int32_t kGoToPosition = 2;
    static constexpr int32_t kNone = 3;

    uint32_t first = 0;
    void* target = nullptr;
    Vec4 position;
    int32_t kind = 0;
    float speed = 0.0f;
    uint8_t flags = 0;
    // The entity followed by a target of kind 0 (target then holds nothing).
    AiEntity* entity = nullptr;
};

// The AI driver manager's target operations, registered through LevelFaces for its id.
struct DriveTargetFace {
    void (*registerTarget)(RootObject* manager, AiDriveTarget* target, int32_t group);
    void (*addPlanner)(RootObject* manager, AiDriveTarget* target, int32_t group);
    void (*removePlanner)(RootObject* manager, AiDriveTarget* target, int32_t group);
    void (*unregisterTarget)(RootObject* manager, AiDriveTarget* target, int32_t group);
};

class DriveTargetFactory : public RootObject, public ThreeMethodInterface {
public:
    static constexpr float kMaxSpeed = 50.0f;
    static constexpr int32_t kDriverGroup = 2;
    static constexpr uint8_t kAlwaysSet = 0x20;

    static DriveTargetFactory* Instance();

    virtual DriveTargetFactory* Init() { return this; }
    // A target following target (when not null) or going to (x, y, z, w); speed capped at 50;
    // flag bits 16, 17, 19 and 20 become bits 0, 1, 3 and 4, bit 5 always set. Null when no
    // target could be made.
    virtual AiDriveTarget* CreateDriveTarget(float x, float y, float z, float w, void* target, float speed,
                                             uint32_t flags);
    // Takes the target back from the driver manager and destroys it; the caller's pointer stays.
    virtual void ReleaseDriveTarget(AiDriveTarget** target);

    // The flags byte for the given flags word over a byte made with `kept` in bits 2, 6 and 7.
    static uint8_t FlagsByte(uint32_t flags, uint8_t kept);
};
