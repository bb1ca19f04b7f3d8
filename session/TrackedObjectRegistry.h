#pragma once
// The short list of world objects the film director can follow: the player, the player's
// vehicle and the vehicles the AI takes over. Each gets an id, stable for the session, whose top
// two bits name its category (1 player, 2 player's vehicle, 4, 8 AI-held vehicles), so the
// entries sorted by id run category by category, older first. Listeners hear when an id goes.
// ServiceFactory TrackedObjectRegistry (slot 112): created and cleared by WorldSession::Start,
// destroyed by its shut-down. The player's control hook tracks the player, the AI code its
// vehicles; the film director reads it.
// The film director reads it through TrackedObjectQueries (its listeners are declared there).
#include <cstdint>

#include "cameras/DirectorServices.h"
#include "core/RootObject.h"

class PositionedObject;
class TrackedObjectRegistry;
class VehicleEntityBase;

// What the registry asks of the player it tracks (the player's control hook).
class TrackedPlayer {
public:
    virtual ~TrackedPlayer() = default;
    // The positioned-object interface of the vehicle the player sits in, or null.
    virtual PositionedObject* CurrentVehicle() = 0;
    // The player calls OnTrackedEvent (3 left, 4 entered a vehicle) on its listener.
    virtual void AddTrackListener(TrackedObjectRegistry* registry) = 0;
    virtual void RemoveTrackListener(TrackedObjectRegistry* registry) = 0;
    // The player's control context as the cameras follow it, or null.
    virtual CameraControlContext* CameraContext() { return nullptr; }
    // The on-foot character's velocity (units per second).
    virtual void GetCharacterVelocity(Vec4* out) { *out = Vec4(0.0f, 0.0f, 0.0f, 0.0f); }
};

class TrackedObjectRegistry : public TrackedObjectQueries {
public:
    static constexpr int32_t kCapacity = 32;
    static constexpr int32_t kMaxListeners = 4;
    static constexpr uint32_t kPlayer = 1;
    static constexpr uint32_t kPlayerVehicle = 2;
    static constexpr uint32_t kAiVehicle = 8;
    static constexpr int32_t kEventLeftVehicle = 3;
    static constexpr int32_t kEventEnteredVehicle = 4;

    struct Entry {
        uint32_t id;
        const void* key;
    };

    TrackedObjectRegistry();
    ~TrackedObjectRegistry() override = default;

    // A tracked player's vehicle change; object is the TrackedPlayer.
    virtual void OnTrackedEvent(int32_t event, int32_t ignored, TrackedPlayer* object);

    void Clear();
    // The key's entry (unchanged when tracked already); null, with a debug message, when all 32
    // entries are in use.
    const Entry* Add(uint32_t flag, const void* key);
    // Unlinks the key's entry (the flag plays no part) and tells every listener its id.
    void Remove(uint32_t flag, const void* key);
    void AddCategory8(VehicleEntityBase* vehicle);
    void RemoveCategory8(VehicleEntityBase* vehicle);
    void TrackPlayer(TrackedPlayer* player);
    // Drops the player's entry and its vehicle's without telling the listeners; nothing when the
    // player is not tracked.
    void UntrackPlayer(TrackedPlayer* player);
    int32_t CountInCategories(uint32_t mask) const override;
    // Callers ensure CountInCategories(mask) is not zero; 0 otherwise.
    uint32_t FirstInCategories(uint32_t mask) const override;
    uint32_t NextInCategories(uint32_t id, uint32_t mask) const override;
    const void* FindObject(uint32_t id) const;
    // Players (flag 1) are TrackedPlayers; every other entry is a positioned object.
    bool FindSubject(uint32_t id, TrackedSubject* out) const override;
    // False, with a debug message, when 4 are registered.
    bool AddListener(TrackedObjectListener* listener) override;
    void RemoveListener(TrackedObjectListener* listener) override;

    static uint32_t CategoryFlag(uint32_t id) { return 1u << (id >> 30); }
    int32_t ListenerCount() const { return listenerCount_; }

private:
    struct Node {
        Node* prev;
        Node* next;
        Entry entry;
    };

    Node* FindKey(const void* key);
    Node* FindId(uint32_t id) const;
    void Unlink(Node* node);

    Node head_;  // sentinel of the circular list
    Node nodes_[kCapacity];
    Node* free_ = nullptr;
    TrackedObjectListener* listeners_[kMaxListeners] = {};
    int32_t listenerCount_ = 0;
    uint32_t nextSequence_ = 0;
};
