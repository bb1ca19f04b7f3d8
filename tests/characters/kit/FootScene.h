#pragma once
// Characters that walk in a physics world: a CharacterWorld whose rig also plays the actions
// the tick code requests (short and long clips, an idle set for both skeletons), a physics
// scene around the origin (flat ground at 0, a wall, a ledge, a low ceiling, bodies of mass 600
// and 40), the motion ports logging onto one list, and a behaviour manager stand-in that drains
// the motion records into the characters.
#include <memory>
#include <string>
#include <vector>

#include "characters/kit/CharacterWorld.h"
#include "physics/kit/PhysKit.h"
#include "world/ContactListener.h"

class Character;
class VehicleEntityBase;

namespace charkit {

// Clip lengths of the kit's actions, in ticks of the kit bank's time units.
struct FootClips {
    static constexpr uint16_t kShort = 24;   // 141 (shot), 36 (crouch), 185, 186, 188
    static constexpr uint16_t kLong = 480;   // 142 (die), 52 (fall)
    static constexpr uint16_t kIdleVariant = 12;  // 187, 189: repeated idles
    // Every kit clip (and the rig's standing idles) holds the root this high above the feet.
    static constexpr float kRootHeight = 1.0f;
};

class FootWorld : public CharacterWorld {
protected:
    void SetUp() override;
    void TearDown() override;
    void ExtendRig(animkit::Ab3BankDesc& bank, animkit::KitRig& rig) override;

    // Spawned standing at the position facing +z: the player (category 0) or a pedestrian.
    Character* Player(const Vec4& at);
    Character* Pedestrian(const Vec4& at, int32_t category = 12);
    // One game tick for the characters: animation, update, then the probe queue.
    void Tick(const std::vector<Character*>& characters, int ticks = 1);
};

// The physics around the characters; g_phys.world while it lives. Flat ground at height 0
// (ground callback), static boxes: a wall whose face is the plane z = kWallZ (x within 3), a
// ledge 0.3 high over x >= kLedgeX, a low ceiling slab whose underside is at kCeilingY over
// z >= kCeilingZ. Two dynamic unit boxes at rest far from the rest: heavy (600) and light (40).
class FootScene {
public:
    static constexpr float kWallZ = 5.0f;
    static constexpr float kLedgeX = -6.0f;
    static constexpr float kCeilingY = 1.5f, kCeilingZ = -8.0f;

    FootScene();
    ~FootScene();
    PhysWorld* World() { return world_.world; }
    // A dynamic box (half extents 1) at the position with the mass; refreshed in the broadphase.
    PhysBody* Box(const Vec4& at, float mass);
    // Gives the body an owner link naming the vehicle (a stand-in pointer) behind a listener.
    void OwnBy(PhysBody* body, VehicleEntityBase* vehicle);

    PhysBody* heavy = nullptr;
    PhysBody* light = nullptr;

private:
    struct Listener : ContactListener {
        void OnContact(const VehicleContact&) override {}
    };
    KitWorld world_;
    KitShapes shapes_;
    KitInstanceList list_;
    Listener listener_;
    std::vector<std::unique_ptr<OwnerLink>> links_;
};

// Drains the motion record list as the behaviour manager does: move input, then the request.
// The requests' answers are kept in order.
class KitBehaviourDrain {
public:
    void Update();
    std::vector<int32_t> answers;
    std::vector<int32_t> actions;
    int32_t drained = 0;
};

}  // namespace charkit
