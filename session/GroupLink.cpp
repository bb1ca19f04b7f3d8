/*
 * Keeps each member's link in step with its group's node list as members found, join, leave, merge
 * and split. On joining and moving, the group changes its list first and the link then records the
 * node it got back; when a range of nodes moves, Relink walks it and corrects the links of the
 * other members too.
 */
#include "session/GroupLink.h"

#include "core/Factory.h"

void GroupLink::Found(GroupMember* member, AiPositionedObject* data, const Vec4& place) {
    auto* group = static_cast<EntityGroup*>(ObjectFactory::Create(ObjectId::EntityGroup));
    if (!group) return;
    Set(group, group->Found(member, data, place));
    orderFlag_ = 0;
}

void GroupLink::Join(GroupMember* member, AiPositionedObject* data, GroupMember* host, GroupLeader* leader,
                     uint8_t permanence) {
    host->Start();
    GroupLink* hostLink = host->GetGroupLink();
    EntityGroup* group = hostLink ? hostLink->group_ : nullptr;
    orderFlag_ = 0;
    if (!group) return;
    EntityGroup::Node* node = group->Join(member, data, hostLink->node_, leader, permanence);
    if (!node) return;
    Set(group, node);
    // The flag sits on the host because it speaks of the node right behind; a join without a
    // leader clears it, as the newcomer now takes that place.
    hostLink->orderFlag_ = leader != nullptr;
}

void GroupLink::Refresh() {
    if (group_) group_->Refresh();
}

void GroupLink::Leave(uint8_t stopAll) {
    EntityGroup* group = group_;
    if (!group) return;
    EntityGroup::Node* node = node_;
    // The link is emptied before the stops below, so a Leave they might trigger on this link
    // returns at once.
    Set(nullptr, nullptr);
    const bool last = node->next == group->End();
    if (!last && stopAll)
        group->StopAll();
    else if (orderFlag_ && !last)
        node->next->member->Stop();
    orderFlag_ = 0;
    if (group->Count() == 1) {
        EntityGroup::Destroy(group);
        return;
    }
    // The member in front can no longer have this one as its order.
    if (node != group->First())
        if (GroupLink* previous = node->prev->member->GetGroupLink()) previous->orderFlag_ = 0;
    group->Leave(node);
}

void GroupLink::Relink(EntityGroup* group, EntityGroup::Node* first, int count) {
    for (EntityGroup::Node* n = first; count > 0; n = n->next, --count)
        if (GroupLink* link = n->member->GetGroupLink()) link->Set(group, n);
}

void GroupLink::MergeInto(GroupLink* other) {
    EntityGroup* from = other->group_;
    if (!group_ || !from || from == group_) return;
    // Taken before the move, because a successful move leaves the source group with nothing to
    // count.
    const int count = from->Count();
    EntityGroup::Node* first = group_->MoveRange(from, from->First(), from->End(), node_->next);
    // Refused: both groups stay as they were.
    if (from->Count() != 0) return;
    Relink(group_, first, count);
    EntityGroup::Destroy(from);
}

void GroupLink::SplitOff() {
    if (!group_) return;
    const int count = group_->Count();
    // With two members and the flag set, the pair already is a group of its own.
    if (count == 1 || (count == 2 && orderFlag_)) return;
    auto* group = static_cast<EntityGroup*>(ObjectFactory::Create(ObjectId::EntityGroup));
    if (!group) return;
    const int moving = orderFlag_ && node_->next != group_->End() ? 2 : 1;
    EntityGroup::Node* end = moving == 2 ? node_->next->next : node_->next;
    EntityGroup::Node* first = group->MoveRange(group_, node_, end, group->End());
    Relink(group, first, moving);
}

EntityGroup* GroupLink::Unlinked() {
    static EntityGroup none;
    return &none;
}
