#pragma once
// MissionCharacter (ObjectFactory 202, "EMOB" type 2): a person the mission places, kept for the
// whole mission as a proxy of an on-foot character of the pedestrian population. The real
// character exists only while the proxy's EntityGroup is in play (MakeOrder to ReleaseOrder);
// whatever scripts set on the proxy is kept in its settings and applied again to every new real
// character. Without a real character it answers from its settings and its group. Presence:
// 0 start placement, 1 on foot at the stored position, 2 at the group's place, 3 riding
// (never made again until it gets out while in play). Main thread only.
#include <cstdint>

#include "cameras/CameraSubjects.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "session/ControlStateMachine.h"
#include "session/EntityGroup.h"
#include "session/GroupLink.h"
#include "session/MissionCharacterFaces.h"
#include "session/AiEntity.h"
#include "session/MissionEntity.h"
#include "session/MissionVehicle.h"
#include "session/PeriodicEntityStates.h"
#include "session/VehicleProvider.h"

class CharacterControlTemplate;
class ControlHook;
class PlayerControlHookA;

// What a character holds as its current order: the progress of its route.
class MissionOrderProgress {
public:
    virtual ~MissionOrderProgress() = default;
    // 1.0 at the end.
    virtual float GetProgress() = 0;
};

// What every new real character is given; kept up to date while one exists.
struct CharacterSettings {
    float health = 1.0f;
    float felony[2] = {0.0f, 0.0f};
    float vulnerability = 1.0f;
    int32_t personality = -1;
    int32_t weapon = -1;
    uint8_t reducedDamage = 0;
    uint8_t pursuit = 0;
    uint8_t flagB = 0;
};

class MissionCharacter : public MissionEntity, public GroupMember, public ControlSubject, public PeriodicEntity {
public:
    static constexpr uint32_t kPlayerWord = 0;
    static constexpr uint32_t kOtherWord = 0x0EFCDAB0u;
    static constexpr uint32_t kPlayerModel = 0xBA125961u;
    static constexpr int32_t kDefaultCategory = 12;
    static constexpr float kAimRaise = 0.45f;
    static constexpr int32_t kModelTries = 16;
    // The player's seat node in the vehicle model and the spawn's action.
    static constexpr int32_t kSeatNodeKind = 3;
    static constexpr int32_t kSeatNodeKey = 10;
    static constexpr int32_t kPlayerAction = 76;
    enum PresenceState : uint32_t { kStartPlacement = 0, kOnFoot = 1, kGroupPlace = 2, kRiding = 3 };

    MissionCharacter();
    // Leaves its group when linked (presence 0), first taking itself out of play.
    ~MissionCharacter() override;
    MissionCharacter(const MissionCharacter&) = delete;
    MissionCharacter& operator=(const MissionCharacter&) = delete;

    // ---- MissionEntity ----
    void* GetInterface(int32_t kind) override;
    FollowedCharacter* GetRealCharacter() override { return character_ ? character_->GetControlled() : nullptr; }
    // Load (the data's model), then Start.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;

    // ---- Member operations ----
    // Nothing while linked: presence 0 unless 1; joins the start vehicle's group, else founds one.
    void Start() override;
    // When linked: leaves the group (presence 0).
    void Stop() override;
    // Brings the character into play (its group came into play).
    void MakeOrder() override;
    // Takes it out of play, keeping its state in the settings.
    void ReleaseOrder() override;
    // The control context's vehicle while a character other than the player is in play.
    VehicleEntityBase* RidingIn() override;
    GroupLink* GetGroupLink() override { return &link_; }

    // ---- Primary operations ----
    // The template's initialisation: no Start. With randomModel the population picks the model.
    bool Init(MissionRecordReader* record, MissionStreamCursor& cursor, uint32_t playerWord, int32_t category,
              int32_t personality, uint8_t randomModel);
    CharacterControlTemplate* GetFirstOrder() const { return firstOrder_; }
    void SetFirstOrder(CharacterControlTemplate* order) { firstOrder_ = order; }
    MissionOrderProgress* GetCurrentOrder() const { return currentOrder_; }
    void SetCurrentOrder(MissionOrderProgress* order) { currentOrder_ = order; }
    void* GetThirdOrder() const { return thirdOrder_; }
    void SetThirdOrder(void* order) { thirdOrder_ = order; }
    MissionCharacterFace* RealCharacter() const { return character_; }
    // ControlSubject: the context and on-foot character while a real character exists.
    ControlStateMachine* GetControlContext() override { return character_ ? context_ : nullptr; }
    ControlledCharacter* GetCharacter() override { return character_ ? character_->GetControlled() : nullptr; }
    // The start vehicle's UseGroupPlacement; without one presence 2 and 0.
    int32_t UseStartVehiclePlacement();
    // A script's seat: clears the start vehicle.
    void SetSeat(VehicleEntityBase* seat) {
        seat_ = seat;
        startVehicle_ = nullptr;
    }
    VehicleEntityBase* Seat() const { return seat_; }
    // The real character's position; false (out untouched) without one.
    bool GetCharacterPosition(Vec4* out);
    // Nothing without a real character.
    void PlaceCharacter(const Mat44& matrix);
    void SetActorId(int64_t id) { actorId_ = id; }
    int64_t GetActorId() const { return actorId_; }
    // Presence 1, no start vehicle.
    void SetOnFoot() {
        presence_ = kOnFoot;
        startVehicle_ = nullptr;
    }
    MissionVehicleBase* StartVehicle() const { return startVehicle_; }

    // ---- State record (only while a real character exists) ----
    void GetStateRecordSize(int32_t* size, int32_t* alignment);
    void WriteStateRecord(uint8_t* out);

    // ---- PeriodicEntity ----
    int32_t ControlState() override { return GetControlContext() ? context_->GetStateKind() : 0; }
    bool IsCharacterDead() override { return character_ && character_->IsDead(); }
    void StampCharacterTime() override {
        if (character_) character_->MarkDeathTime();
    }

    // ---- Read back ----
    uint32_t Presence() const { return presence_; }
    bool Linked() const { return linked_ != 0; }
    bool IsPlayer() const { return playerWord_ == kPlayerWord; }
    uint32_t PlayerWord() const { return playerWord_; }
    int32_t Category() const { return category_; }
    uint32_t ModelId() const { return model_; }
    const Vec4& StoredPosition() const { return position_; }
    const CharacterSettings& Settings() const { return settings_; }
    PlayerControlHookA* PlayerHook() const { return hook_; }
    MissionRecordReader* Record() const { return record_; }

    // The typed interfaces (also through GetInterface).
    CharacterAgentInterface* Agent() { return &agent_; }
    DamageInterface* Damage() { return &damage_; }
    FelonyInterface* Felony() { return &felony_; }
    PositionedObject* Positioned() { return &positioned_; }
    WeaponsInterface* Weapons() { return &weapons_; }
    AiEntity* GetAiEntity() override { return &ai_; }

    // The mission character behind an actor's or entity's interfaces (its kind 1), or null.
    static MissionCharacter* FromAgent(void* agent);

private:
    bool Load(MissionRecordReader* record, MissionStreamCursor& cursor, uint8_t randomModel);
    void MakePlayer();
    inline void MakeOther();
    // A new control context for the seat's vehicle (null: on foot) and the real character;
    // false (nothing kept) when none could be made.
    inline bool MakeContext(VehicleEntityBase* vehicle);
    // A character just made that a full list refused: back to the population with its context,
    // as if it had never been made (the order failed); one line in the log says why.
    void UndoMake(const char* refusedBy);
    inline void ApplySettings();
    // The group's position (the stored one before the character joined any group).
    void GroupPosition(Vec4* out);
    void Unlink();
    PositionedObject* HeldFocus() const;
    // What the forwarded kind-10 operations ask: the vehicle while driving, else null.
    PositionedObject* ForwardTarget();
    void OnControlEvent(int32_t code);

    struct AgentFace : CharacterAgentInterface {
        MissionCharacter* owner;
        void SetPersonality(int32_t index) override;
        bool IsInVehicle() override;
        int32_t GetControlState() override;
        bool IsOnFoot() override;
        bool HasWeapon() override;
        bool GetCharacterFlag() override;
        void SetWeapon(int32_t kind) override;
        void SetReducedDamage(uint8_t value) override;
        void SetFlagB(uint8_t value) override;
    };
    struct DamageFace : DamageInterface {
        MissionCharacter* owner;
        float GetDamage() override;
        void SetDamage(float damage) override;
        void ApplyDamage(float damage) override;
        float GetVulnerability() override { return owner->settings_.vulnerability; }
        void SetVulnerability(float vulnerability) override;
        void SetHealth(float health);
    };
    struct DamageQueryFace : DamageQuery {
        MissionCharacter* owner;
        float GetDamage() override { return owner->damage_.GetDamage(); }
    };
    struct BodyFace : BodyQuery {
        MissionCharacter* owner;
        PhysBody* GetBody() override;
    };
    struct FelonyFace : FelonyInterface {
        MissionCharacter* owner;
        bool Registered();
        float GetFelony(int32_t which) override;
        void SetFelony(float value, int32_t which) override;
        bool GetSideFlag(int32_t which) override;
        void AddFelony(float amount) override;
        void EnablePursuit() override;
        void DisablePursuit() override;
    };
    struct PositionedFace : PositionedObject {
        MissionCharacter* owner;
        void GetPosition(Vec4* out) override;
        void GetAimPosition(Vec4* out, int32_t mode) override;
        void GetMatrix(Mat44* out) override;
        void GetDirection(Vec4* out) override;
        float GetScalarState() override;
        void GetVelocity(Vec4* out) override;
        float GetRange() override { return 0.0f; }
        float GetRadius() override { return 0.0f; }
        float GetLength() override;
        float GetHeight() override;
        float GetWidth() override;
        VehicleEntityBase* GetVehicle() override { return nullptr; }
        Character* GetCharacter() override;
        ControlHook* GetControlHook() override { return nullptr; }
    };
    // What the AI driver manager and its planners see: its pose, and the vehicle it drives.
    struct AiFace : AiEntity {
        MissionCharacter* owner;
        void GetPosition(Vec4* out) override { owner->positioned_.GetPosition(out); }
        void GetDirection(Vec4* out) override { owner->positioned_.GetDirection(out); }
        float GetSpeed() override { return owner->positioned_.GetScalarState(); }
        void GetVehicle(VehicleEntityBase** out) override;
        Character* GetCharacter() override { return owner->positioned_.GetCharacter(); }
        uint32_t GetKey() override { return uint32_t(owner->actorId_); }
        void GetPositionedObject(PositionedObject** out) override { *out = &owner->positioned_; }
    };
    struct WeaponsFace : WeaponsInterface {
        MissionCharacter* owner;
        void AddWeapon(int32_t kind, int32_t clips) override;
        void AddAmmo(int32_t kind, int32_t rounds) override;
        void RemoveAllWeapons() override;
    };
    struct Listener : ControlEventListener {
        MissionCharacter* owner;
        void OnControlEvent(int32_t type, int32_t, CameraControlContext*, int32_t) override {
            owner->OnControlEvent(type);
        }
    };
    // The player's vehicle as a candidate's value: takes part while the character is in play.
    struct CandidateHolder : VehicleHolder {
        MissionCharacter* owner;
        bool IsActive() override { return owner->character_ != nullptr; }
    };

    MissionVehicleBase* startVehicle_ = nullptr;
    // The start vehicle's live vehicle the character was seated in: once the start vehicle has
    // given it back (it leaves play first), the context's vehicle is gone.
    MissionVehicleBase* seatOwner_ = nullptr;
    VehicleEntityBase* seatVehicle_ = nullptr;
    uint32_t presence_ = kGroupPlace;
    int64_t actorId_ = 0;
    VehicleEntityBase* seat_ = nullptr;
    MissionRecordReader* record_ = nullptr;
    // The object set's copy of its file's name (the set outlives its objects; null: none) and
    // this object's place in it, for the lines about its data.
    const char* sourceFile_ = nullptr;
    uint32_t sourceObject_ = 0;
    ControlStateMachine* context_ = nullptr;
    CharacterControlTemplate* firstOrder_ = nullptr;
    MissionOrderProgress* currentOrder_ = nullptr;
    void* thirdOrder_ = nullptr;
    MissionCharacterFace* character_ = nullptr;
    PlayerControlHookA* hook_ = nullptr;
    uint32_t model_ = 0;
    uint32_t playerWord_ = kOtherWord;
    int32_t category_ = kDefaultCategory;
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    CharacterSettings settings_;
    GroupLink link_;
    uint8_t linked_ = 0;
    bool inRegistry_ = false;

    AgentFace agent_;
    DamageFace damage_;
    DamageQueryFace damageQuery_;
    BodyFace body_;
    FelonyFace felony_;
    PositionedFace positioned_;
    WeaponsFace weapons_;
    AiFace ai_;
    Listener listener_;
    CandidateHolder holder_;
};
