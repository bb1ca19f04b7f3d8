#pragma once
// EntityGroup (ObjectFactory 211): mission entities that travel together (a vehicle and the
// characters in it, a character and its route or control order). The group decides when its
// members are in play: far from every streamed region it stays out of play (no member holds an
// order) and the ProximityRegistry brings it in and out of play as its position crosses the
// traffic band; a member that holds it permanently (the player) keeps it in play and out of the
// registry. Members change groups only through their GroupLink. Main thread only.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "world/ProximityRegistry.h"

class AiPositionedObject;
class GroupLink;
class PositionedObject;
class VehicleEntityBase;

// What every group member offers.
class GroupMember {
public:
    virtual ~GroupMember() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Makes the member's live order (its group came into play).
    virtual void MakeOrder() = 0;
    // Gives the order back (its group went out of play or it leaves).
    virtual void ReleaseOrder() = 0;
    virtual GroupLink* GetGroupLink() = 0;
    // The vehicle the member's live order sits in, or null.
    virtual VehicleEntityBase* RidingIn() { return nullptr; }
};

// A route's path follower or a control template's driver: while the group is out of play it is
// suspended and its focus stands for the group.
class GroupLeader {
public:
    virtual ~GroupLeader() = default;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // The object that moves for the group, or null.
    virtual PositionedObject* GetFocus() = 0;
};

class EntityGroup : public RootObject, public ProximityTracked, public ProximityListener {
public:
    static constexpr int kCapacity = 8;
    // The ProximityRegistry's ignored word.
    static constexpr int32_t kRegistryWord = 50;

    struct Node {
        Node* prev;
        Node* next;
        GroupMember* member;
        AiPositionedObject* data;
    };

    EntityGroup();
    // Unregisters from the ProximityRegistry when registered.
    ~EntityGroup() override;
    // Heap groups come and go with every split and merge: a few freed blocks are kept for the
    // next group.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);
    // Pool-aware destroy; groups the factory made on the heap are deleted at once.
    static void Destroy(EntityGroup* group);
    void MarkOnHeap() { onHeap_ = true; }
    EntityGroup(const EntityGroup&) = delete;
    EntityGroup& operator=(const EntityGroup&) = delete;

    // The first membership: with data the group registers and is in play only near a streamed
    // region; without, member holds it permanently. Answers the member's node.
    Node* Found(GroupMember* member, AiPositionedObject* data, const Vec4& place);
    // Inserts right after position; flag 0: member holds the group permanently. Null (with a
    // debug message, nothing changed) when the group is full.
    Node* Join(GroupMember* member, AiPositionedObject* data, Node* position, GroupLeader* leader, uint8_t flag);
    void Leave(Node* node);
    // Moves other's node (MoveMember) or other's nodes [first, end) (MoveRange) in order before
    // position of this group, handing over the leader, its held focus, the permanent member and
    // the play state. Answers the first moved node here (position when nothing moved). Refused
    // (debug message, nothing moved) when this group would hold more than 8.
    Node* MoveMember(EntityGroup* other, Node* node, Node* position);
    Node* MoveRange(EntityGroup* other, Node* first, Node* end, Node* position);
    // When in play: LeavePlay, then EnterPlay.
    void Refresh();
    void StopAll();
    void SetPermanent(GroupMember* member);

    // The registry's range interface: (x, z) of the last member's data object.
    void Position(float* x, float* z) override;
    float ExtraRadius() override { return 0.0f; }
    // The registry's listener.
    void OnLeave(ProximityTracked*) override { LeavePlay(); }
    void OnEnter(ProximityTracked*) override { EnterPlay(); }
    void LeavePlay();
    void EnterPlay();

    // The list: First()..End() (End is the sentinel).
    Node* First() { return sentinel_.next; }
    Node* Last() { return sentinel_.prev; }
    Node* End() { return &sentinel_; }
    int Count() const { return count_; }
    bool InPlay() const { return inPlay_ != 0; }
    bool Registered() const { return registered_; }
    GroupMember* ActiveMember() const { return activeMember_; }
    GroupLeader* Leader() const { return leader_; }
    GroupMember* LeaderMember() const { return leaderMember_; }
    PositionedObject* HeldFocus() const { return heldFocus_; }
    const Vec4& SavedPlace() const { return savedPlace_; }
    float SavedHeading() const { return savedHeading_; }

    // The group's position and motion: the held focus's, else the saved place and heading with
    // direction (1, 0, 0, 0), zero velocity and the identity rotation at the saved place.
    void GetPosition(Vec4* out);
    float GetHeading();
    void GetDirection(Vec4* out);
    void GetVelocity(Vec4* out);
    void GetMatrix(Mat44* out);

private:
    bool Full() const { return count_ >= kCapacity; }
    Node* Allocate(GroupMember* member, AiPositionedObject* data, Node* before);
    void Free(Node* node);
    void Register();
    void Unregister();
    // Saves the held focus's place and heading; a null focus keeps the saved ones.
    void SaveFocus();
    void TakeOver(EntityGroup* other, GroupMember* member);

    // Nodes below used_ have been handed out; released ones wait on the free list.
    Node pool_[kCapacity];
    int used_ = 0;
    Node* free_ = nullptr;
    Node sentinel_ = {};
    int count_ = 0;
    PositionedObject* heldFocus_ = nullptr;
    Vec4 savedPlace_{0.0f, 0.0f, 0.0f, 1.0f};
    float savedHeading_ = 0.0f;
    uint8_t inPlay_ = 0;
    bool registered_ = false;
    GroupLeader* leader_ = nullptr;
    GroupMember* leaderMember_ = nullptr;
    GroupMember* activeMember_ = nullptr;
    bool onHeap_ = false;
};
