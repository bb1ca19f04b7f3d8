#pragma once
// A member's record of its EntityGroup membership: the group, its node there and the order flag
// (set while the member right behind it is its order, joined with a leader). Every membership
// change goes through the link, so it names the right group and node also after members moved
// between groups. Members keep their relative order through MergeInto and SplitOff, so an
// order always stays directly behind its character. Main thread only.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "session/EntityGroup.h"

class GroupLink {
public:
    // Creates a group (ObjectFactory 211) and founds it with the member.
    void Found(GroupMember* member, AiPositionedObject* data, const Vec4& place);
    // The host's Start runs first (so the host has a group); the member lands right after the
    // host. Refused (the link stays empty) when the host has no group or it is full.
    void Join(GroupMember* member, AiPositionedObject* data, GroupMember* host, GroupLeader* leader,
              uint8_t permanence);
    void Refresh();
    // stopAll: every member of the group stops (not when this one is alone). The last member's
    // Leave destroys the group. The link is empty afterwards; an empty link's Leave does nothing.
    void Leave(uint8_t stopAll);
    // Every member of other's group moves right after this member; other's group goes.
    void MergeInto(GroupLink* other);
    // This member (and its order) move into a group of their own.
    void SplitOff();

    EntityGroup* Group() const { return group_; }
    EntityGroup::Node* Node() const { return node_; }
    uint8_t OrderFlag() const { return orderFlag_; }
    bool Empty() const { return group_ == nullptr; }

    // The group's position and motion (EntityGroup); an empty link answers the origin at rest.
    void GetPosition(Vec4* out) { Reader()->GetPosition(out); }
    float GetHeading() { return Reader()->GetHeading(); }
    void GetDirection(Vec4* out) { Reader()->GetDirection(out); }
    void GetVelocity(Vec4* out) { Reader()->GetVelocity(out); }
    void GetMatrix(Mat44* out) { Reader()->GetMatrix(out); }

private:
    EntityGroup* Reader() const { return group_ ? group_ : Unlinked(); }
    // What an empty link reads: a group that never had a place, the origin at rest.
    static EntityGroup* Unlinked();
    void Set(EntityGroup* group, EntityGroup::Node* node) {
        group_ = group;
        node_ = node;
    }
    // Points the links of the count nodes from first at group.
    static void Relink(EntityGroup* group, EntityGroup::Node* first, int count);

    EntityGroup* group_ = nullptr;
    EntityGroup::Node* node_ = nullptr;
    uint8_t orderFlag_ = 0;
};
