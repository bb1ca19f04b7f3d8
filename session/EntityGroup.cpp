/*
 * Keeps up to eight members in a ring of nodes drawn from a pool inside the group, and switches
 * them between in play and out of play together. The switch comes from the ProximityRegistry
 * through EnterPlay and LeavePlay, or from a permanent member, which takes the group out of the
 * registry. While the group is out of play its leader is suspended and the leader's focus supplies
 * position and motion; otherwise the saved place does. Joining, leaving and moving members must
 * keep orders, leader and registration in step with that state.
 */
#include "session/EntityGroup.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleInterfaces.h"

namespace {

// Groups made here are known to live on the heap, so their destruction skips the pool search.
RootObject* CreateGroupOnHeap() {
    auto* group = new EntityGroup();
    group->MarkOnHeap();
    return group;
}

}  // namespace

VELKOR_REGISTER_OBJECT(EntityGroup, CreateGroupOnHeap);

namespace {

// The world session's band-0 traffic radii; zero without a session.
void TrafficBand(float* inner, float* outer) {
    float band[2] = {0.0f, 0.0f};
    if (WorldSession* session = WorldSession::Live()) session->GetTrafficBand(band);
    *inner = band[0];
    *outer = band[1];
}

}  // namespace

namespace {
// Raw memory of destroyed groups, reused last in, first out. There is no locking, so groups may be
// created and deleted on the main thread only.
constexpr int kKeptBlocks = 4;
void* g_keptBlocks[kKeptBlocks];
int g_keptCount = 0;
}  // namespace

void* EntityGroup::operator new(std::size_t size) {
    // The size test sends a derived class of another size to the global heap, since a kept block
    // fits exactly one EntityGroup.
    if (size == sizeof(EntityGroup) && g_keptCount > 0) return g_keptBlocks[--g_keptCount];
    return ::operator new(size);
}

void EntityGroup::operator delete(void* block, std::size_t size) {
    if (size == sizeof(EntityGroup) && g_keptCount < kKeptBlocks) {
        g_keptBlocks[g_keptCount++] = block;
        return;
    }
    ::operator delete(block);
}

// An empty ring is the sentinel linked to itself, so inserting and unlinking need no null checks.
EntityGroup::EntityGroup() { sentinel_.prev = sentinel_.next = &sentinel_; }

void EntityGroup::Destroy(EntityGroup* group) {
    if (!group) return;
    if (group->onHeap_)
        delete group;
    else
        DestroyPooled(static_cast<RootObject*>(group));
}

// The registry holds this group's address as entry and listener, so the entry has to go before the
// memory does.
EntityGroup::~EntityGroup() { Unregister(); }

EntityGroup::Node* EntityGroup::Allocate(GroupMember* member, AiPositionedObject* data, Node* before) {
    // Released nodes first, then the ones never used.
    Node* node = free_;
    // Callers check capacity first. used_ grows only when the free list is empty, so with fewer
    // than 8 live nodes there is a node to hand out.
    if (node)
        free_ = node->next;
    else
        node = &pool_[used_++];
    *node = Node{before->prev, before, member, data};
    before->prev->next = node;
    before->prev = node;
    ++count_;
    return node;
}

void EntityGroup::Free(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // next now links the free list, so a caller walking the ring must read the following node
    // before freeing this one.
    node->next = free_;
    free_ = node;
    --count_;
}

void EntityGroup::Register() {
    ProximityRegistry* registry = ProximityRegistry::Get();
    // A repeated call does nothing, and without a registry the group stays unregistered, so a
    // later call can try again.
    if (registered_ || !registry) return;
    float inner, outer;
    TrafficBand(&inner, &outer);
    registry->AddEntry(this, this, kRegistryWord, outer, inner, inPlay_ != 0);
    registered_ = true;
}

void EntityGroup::Unregister() {
    if (!registered_) return;
    // The flag is cleared even when the registry no longer exists.
    registered_ = false;
    if (ProximityRegistry* registry = ProximityRegistry::Get()) registry->RemoveEntry(this, this);
}

EntityGroup::Node* EntityGroup::Found(GroupMember* member, AiPositionedObject* data, const Vec4& place) {
    if (Full()) {
        platform::DebugPrintf("EntityGroup: found on a full group refused\n");
        return nullptr;
    }
    heldFocus_ = nullptr;
    savedHeading_ = 0.0f;
    savedPlace_ = place;
    leader_ = nullptr;
    leaderMember_ = nullptr;
    Node* node = Allocate(member, data, End());
    if (data) {
        float inner, outer;
        TrafficBand(&inner, &outer);
        ProximityRegistry* registry = ProximityRegistry::Get();
        // The starting state comes from the given place and the outer radius; without a registry
        // the group starts out of play. It must be set before Register, which passes it on.
        inPlay_ = registry && registry->IsNearAnyRegion(place.x, place.z, 0.0f, outer);
        activeMember_ = nullptr;
        Register();
    } else {
        // A founder without data holds the group permanently, so the group is in play at once and
        // is not registered.
        activeMember_ = member;
        inPlay_ = 1;
    }
    // Out of play the member gets no order yet; EnterPlay makes it later.
    if (inPlay_) member->MakeOrder();
    return node;
}

EntityGroup::Node* EntityGroup::Join(GroupMember* member, AiPositionedObject* data, Node* position,
                                     GroupLeader* leader, uint8_t flag) {
    if (Full()) {
        // The pool holds 8: a ninth member would have no node.
        platform::DebugPrintf("EntityGroup: a ninth member refused\n");
        return nullptr;
    }
    // The member gets one order either way: here when the group is already in play, or from
    // SetPermanent's EnterPlay below, which by then finds the new node in the list.
    if (inPlay_) member->MakeOrder();
    // Without a position the member goes to the end.
    Node* node = Allocate(member, data, position ? position->next : End());
    if (flag == 0) SetPermanent(member);
    if (leader) {
        leader_ = leader;
        leaderMember_ = member;
        // Tested after SetPermanent, which may just have brought the group into play. A leader
        // joining a group still out of play is suspended at once and its focus stands for the
        // group.
        if (!inPlay_) {
            leader->Suspend();
            heldFocus_ = leader->GetFocus();
        }
    }
    return node;
}

void EntityGroup::SaveFocus() {
    if (!heldFocus_) return;
    heldFocus_->GetPosition(&savedPlace_);
    savedHeading_ = heldFocus_->GetHeading();
}

void EntityGroup::Leave(Node* node) {
    GroupMember* member = node->member;
    if (inPlay_) member->ReleaseOrder();
    // The focus goes away with its leader, so its place and heading are saved first; the leader
    // leaves resumed.
    if (member == leaderMember_ && !inPlay_) {
        SaveFocus();
        if (leader_) leader_->Resume();
        heldFocus_ = nullptr;
    }
    Free(node);
    if (count_ > 0) {
        if (member == leaderMember_) {
            leader_ = nullptr;
            leaderMember_ = nullptr;
        }
        if (member == activeMember_) {
            activeMember_ = nullptr;
            // With its permanent member gone, the group returns to the registry, keeping its
            // current play state until the registry reports a crossing.
            Register();
        }
    } else {
        leader_ = nullptr;
        leaderMember_ = nullptr;
        activeMember_ = nullptr;
        Unregister();
    }
}

// Runs for each moved member once its node is in this group. It hands over the leader role if the
// member had it, then settles the difference between the two groups' play states.
void EntityGroup::TakeOver(EntityGroup* other, GroupMember* member) {
    const bool wasInPlay = other->inPlay_ != 0;
    if (other->leaderMember_ == member) {
        GroupLeader* leader = other->leader_;
        PositionedObject* focus = other->heldFocus_;
        other->leader_ = nullptr;
        other->leaderMember_ = nullptr;
        other->heldFocus_ = nullptr;
        leader_ = leader;
        leaderMember_ = member;
        // Resume or Suspend is called only when the play state differs. Between two groups out of
        // play the leader stays suspended and the held focus is passed on as it is.
        if (leader && inPlay_ && !wasInPlay) {
            leader->Resume();
            heldFocus_ = nullptr;
        } else if (leader && !inPlay_ && wasInPlay) {
            leader->Suspend();
            heldFocus_ = leader->GetFocus();
        } else if (!inPlay_) {
            heldFocus_ = focus;
        }
    }
    // Equal states leave the order alone. From in play to out of play it is released, and the
    // other way round it is made.
    if (wasInPlay && !inPlay_) member->ReleaseOrder();
    if (!wasInPlay && inPlay_) member->MakeOrder();
}

EntityGroup::Node* EntityGroup::MoveMember(EntityGroup* other, Node* node, Node* position) {
    return MoveRange(other, node, node->next, position);
}

EntityGroup::Node* EntityGroup::MoveRange(EntityGroup* other, Node* first, Node* end, Node* position) {
    if (other == this) return position;
    int moving = 0;
    if (first == other->First() && end == other->End())
        moving = other->count_;
    else
        for (Node* n = first; n != end && n != other->End(); n = n->next) ++moving;
    if (moving == 0) return position;
    // Checked before anything changes: 5 members plus 4 moving make 9, so the whole move is
    // refused rather than split.
    if (count_ + moving > kCapacity) {
        platform::DebugPrintf("EntityGroup: a move making more than 8 members refused\n");
        return position;
    }
    // A group made without Found takes the play state of the group its members come from.
    const bool fresh = count_ == 0 && !registered_ && !activeMember_;
    if (fresh) {
        inPlay_ = other->inPlay_;
        savedPlace_ = other->savedPlace_;
        savedHeading_ = other->savedHeading_;
    }
    GroupMember* permanent = nullptr;
    Node* firstMoved = nullptr;
    Node* n = first;
    for (int k = 0; k < moving; ++k) {
        // Read first, because Free below reuses the node's next for the other group's free list.
        Node* next = n->next;
        GroupMember* member = n->member;
        // Inserting each node before the same position keeps the order: A then B before P gives A,
        // B, P.
        Node* moved = Allocate(member, n->data, position);
        if (!firstMoved) firstMoved = moved;
        if (other->activeMember_ == member) {
            other->activeMember_ = nullptr;
            permanent = member;
        }
        other->Free(n);
        TakeOver(other, member);
        n = next;
    }
    // The group left behind goes back to the registry when its permanent member went.
    if (permanent && other->count_ > 0) other->Register();
    // Done after the loop so that, if this group is out of play, a single EnterPlay makes orders
    // for old and moved members alike.
    if (permanent)
        SetPermanent(permanent);
    else if (fresh)
        Register();
    return firstMoved;
}

void EntityGroup::EnterPlay() {
    // Set before the callbacks, so a member or leader asking InPlay meanwhile sees the new state.
    inPlay_ = 1;
    for (Node* n = First(); n != End();) {
        // Read before the call, so the walk goes on even if MakeOrder takes this node out of the
        // list.
        Node* next = n->next;
        n->member->MakeOrder();
        n = next;
    }
    if (leader_) leader_->Resume();
    // From here on GetPosition and the other motion queries answer from the saved place again.
    heldFocus_ = nullptr;
}

void EntityGroup::LeavePlay() {
    inPlay_ = 0;
    // The place is taken while the members still hold their orders. Without data on the last
    // member the held focus is used, and without that the earlier saved place remains.
    AiPositionedObject* data = count_ > 0 ? Last()->data : nullptr;
    if (data) {
        data->GetPosition(&savedPlace_);
        savedHeading_ = data->GetHeading();
    } else {
        SaveFocus();
    }
    if (leader_) {
        leader_->Suspend();
        // The focus now answers for the group, so the group's position can keep changing while no
        // member holds an order.
        heldFocus_ = leader_->GetFocus();
    }
    for (Node* n = First(); n != End();) {
        Node* next = n->next;
        n->member->ReleaseOrder();
        n = next;
    }
}

void EntityGroup::Refresh() {
    // Out of play there are no orders to renew. In play each member gives its order back and makes
    // a new one, and the saved place is brought up to date on the way.
    if (!inPlay_) return;
    LeavePlay();
    EnterPlay();
}

void EntityGroup::StopAll() {
    // A member's Stop may change the list: stop the members as they stood.
    GroupMember* members[kCapacity];
    int count = 0;
    for (Node* n = First(); n != End(); n = n->next) members[count++] = n->member;
    for (int k = 0; k < count; ++k) members[k]->Stop();
}

void EntityGroup::SetPermanent(GroupMember* member) {
    // Leaving the registry first means it can no longer take the group out of play. A previous
    // permanent member is simply replaced.
    Unregister();
    if (!inPlay_) EnterPlay();
    activeMember_ = member;
}

// The registry measures from the last member's data, then the held focus, then the saved place.
// GetPosition below differs: it never asks the member data.
void EntityGroup::Position(float* x, float* z) {
    Vec4 p = savedPlace_;
    if (count_ > 0 && Last()->data)
        Last()->data->GetPosition(&p);
    else if (heldFocus_)
        heldFocus_->GetPosition(&p);
    *x = p.x;
    *z = p.z;
}

void EntityGroup::GetPosition(Vec4* out) {
    if (heldFocus_)
        heldFocus_->GetPosition(out);
    else
        *out = savedPlace_;
}

float EntityGroup::GetHeading() { return heldFocus_ ? heldFocus_->GetHeading() : savedHeading_; }

void EntityGroup::GetDirection(Vec4* out) {
    if (heldFocus_)
        heldFocus_->GetDirection(out);
    else
        out->Set(1.0f, 0.0f, 0.0f, 0.0f);
}

void EntityGroup::GetVelocity(Vec4* out) {
    if (heldFocus_)
        heldFocus_->GetVelocity(out);
    else
        out->Set(0.0f, 0.0f, 0.0f, 0.0f);
}

void EntityGroup::GetMatrix(Mat44* out) {
    if (heldFocus_) {
        heldFocus_->GetMatrix(out);
        return;
    }
    *out = Mat44::Identity();
    // Row 3 carries the translation; w is set to 1 whatever the saved place holds there.
    out->SetRow(3, Vec4(savedPlace_.x, savedPlace_.y, savedPlace_.z, 1.0f));
}
