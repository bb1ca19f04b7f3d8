#pragma once
// Nodes that fight from vehicles. The vehicle gunmen node seats up to eight armed pedestrians in
// a mission vehicle, keeps their health while the vehicle streams out and refills only the
// living seats when it is back, and fires FireOn on every update while none lives. The window
// gunner node makes a passenger lean out and shoot forward on the player's fire input with its
// own clips, reloads and ammunition display.
#include <cstdint>

#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class ActionTarget;
class Character;

class VehicleGunmenNode : public ScriptNode {
public:
    static constexpr int kSeats = 8;
    ~VehicleGunmenNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    // "pWeapon" 1-9 give kinds 0-8, anything else 0; "pBaddieType" 2-6 give their masks, else 0x1000.
    static int32_t WeaponKindOf(int32_t weapon);
    static uint32_t TypeMaskOf(int32_t baddieType);
    int32_t WeaponKind() const { return weaponKind_; }
    uint32_t TypeMask() const { return typeMask_; }
    Character* Gunman(int seat) const { return seat >= 0 && seat < kSeats ? gunmen_[seat] : nullptr; }

private:
    bool Seat(int seat);
    void ReleaseAll();
    // True when no seat is alive.
    bool CheckGunmen();

    WireCollection wires_;
    uint32_t positions_ = 0;
    bool vehicleLost_ = false;
    float pelvisOffset_ = 0.6f;
    float armour_ = 0.66f;
    int32_t weaponKind_ = 0;
    uint32_t typeMask_ = 0x1000;
    MissionEntityTemplate* vehicle_ = nullptr;
    Character* gunmen_[kSeats] = {};
    float health_[kSeats] = {};
};

// Seats the player backwards in a vehicle with up to two weapons of unlimited ammunition and
// turns a look direction from the aiming input, kept within a cone around the vehicle's rear.
// The look camera itself is the port's (PlaceGunnerCamera).
class RearGunnerNode : public ScriptNode {
public:
    static constexpr float kCone = 0.75f;
    static constexpr float kTurnRate = 0.007f;
    // "pWeapon1" / "pWeapon2" minus one; below 2 is no weapon (-1).
    static int32_t WeaponKindOf(int32_t setting) { return setting < 2 ? -1 : setting - 1; }
    // The turned direction kept within the cone around rear: false (direction untouched) when it
    // points forward of the rear's plane; pulled towards rear below the cone's edge.
    static bool LimitToCone(Vec4* direction, const Vec4& turned, const Vec4& rear);
    ~RearGunnerNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    int32_t Weapon(int i) const { return i == 0 ? weapon1_ : weapon2_; }
    const Vec4& Look() const { return look_; }

private:
    Vec4 Rear() const;
    MissionEntityTemplate* vehicle_ = nullptr;
    MissionEntityTemplate* player_ = nullptr;
    Character* character_ = nullptr;
    int32_t weapon1_ = -1;
    int32_t weapon2_ = -1;
    bool typeTwo_ = false;
    Vec4 cameraOffset_{0, 0.8f, -1.6f, 1};
    Vec4 seatOffset_{0, 0.2f, -0.6f, 1};
    Vec4 look_{0, 0, -1, 0};
    Vec4 smoothed_{0, 0, -1, 0};
    int32_t savedVariant_ = 0;
    ActionTarget* input_ = nullptr;
    bool loaded_ = false;
};

class WindowGunnerNode : public ScriptNode {
public:
    static constexpr int32_t kFireAction = 32;
    static constexpr int32_t kAimChannel = 31;
    static constexpr int32_t kIdleLeanIn = 1200;
    struct Weapon {
        int32_t kind;
        int32_t clip;
        int32_t rate;  // rounds per minute
        float range;
    };
    static Weapon WeaponOf(int32_t setting);

    WindowGunnerNode();
    ~WindowGunnerNode() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    int32_t Clips() const { return clips_; }
    int32_t Rounds() const { return rounds_; }
    // What the ammunition display shows as the total: 999 for unlimited clips.
    int32_t DisplayTotal() const { return clips_ < 0 ? 999 : rounds_ + clips_ * weapon_.clip; }
    int32_t Shots() const { return shots_; }
    int32_t IdleCount() const { return idle_; }

private:
    void Shoot(const Vec4& origin, const Vec4& direction);

    MissionEntityTemplate* player_ = nullptr;
    MissionEntityTemplate* passenger_ = nullptr;
    Character* character_ = nullptr;
    Weapon weapon_{5, 32, 600, 80.0f};
    int32_t clips_ = -1;
    int32_t rounds_ = 32;
    bool alwaysOverlay_ = false;
    int32_t cooldown_ = 0;
    int32_t idle_ = 0;
    int32_t actionTimer_ = 0;
    int32_t reloadStage_ = 0;
    float aimHeight_ = 0.0f;
    int32_t savedVariant_ = 0;
    Vec4 shotOrigin_{0, 0, 0, 1};
    Vec4 shotDirection_{0, 0, 1, 0};
    bool shotDrawn_ = false;
    ActionTarget* input_ = nullptr;
    int32_t shots_ = 0;
    bool loaded_ = false;
};
