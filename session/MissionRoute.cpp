/*
 * Loads a character's route points from a mission record, refusing the whole set when one part is
 * unusable, and runs the route through three faces that point back to the same object. Starting
 * the member face finds the character, joins its group and installs the progress face as its
 * current order. The leader face swaps in a path follower on Suspend and releases it on Resume,
 * while the member face makes and releases the order. Progress and the finished test read
 * whichever of the two exists, the follower first.
 */
#include "session/MissionRoute.h"

#include <cstdio>
#include <cstring>

#include "core/MemoryPools.h"
#include "session/MissionCharacterPorts.h"
#include "session/MissionEntityTemplate.h"
#include "session/RouteOrder.h"

VELKOR_REGISTER_OBJECT(MissionRoute, CreateOnHeap<MissionRoute>);

MissionRoute::MissionRoute() {
    member_.owner = this;
    leader_.owner = this;
    progress_.owner = this;
}

// Stop comes first so that the character does not keep a pointer to progress_, which dies with
// this object.
MissionRoute::~MissionRoute() {
    member_.Stop();
    member_.ReleaseOrder();
    leader_.Resume();
}

bool MissionRoute::LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) {
    record_ = record;
    points_ = nullptr;
    count_ = 0;
    copy_.reset();
    const uint8_t* data = record ? record->GetData() : nullptr;
    const uint32_t size = record ? record->GetSize() : 0;
    uint32_t count = 0;
    // A 64-byte record has room for (64 - 16) / 16 = 3 points. The test below divides instead of
    // multiplying, so a huge count cannot overflow past it.
    if (data && size >= kHeaderSize) std::memcpy(&count, data, sizeof(count));
    // The count comes from the file: more points than the record holds means none.
    if (data && size >= kHeaderSize && count <= (size - kHeaderSize) / kPointSize && count > 0) {
        const uint8_t* first = data + kHeaderSize;
        if (reinterpret_cast<uintptr_t>(first) % alignof(Vec4) == 0) {
            // Used in place: the record's data must stay alive and unchanged as long as points_ is
            // read.
            points_ = reinterpret_cast<const Vec4*>(first);
        } else {
            copy_.reset(new Vec4[count]);
            std::memcpy(static_cast<void*>(copy_.get()), first, static_cast<size_t>(count) * kPointSize);
            points_ = copy_.get();
        }
        count_ = static_cast<int32_t>(count);
    }
    if (!PointsUsable(cursor)) {
        points_ = nullptr;
        count_ = 0;
        copy_.reset();
    }
    character_ = nullptr;
    follower_ = nullptr;
    return true;
}

bool MissionRoute::InitRoute(MissionRecordReader* record, MissionEntityTemplate* character,
                             MissionStreamCursor& cursor, float speed, uint32_t flags, float burnoutTime) {
    LoadFromStream(record, cursor);
    characterActor_ = character;
    speed_ = speed;
    flags_ = flags;
    burnoutTime_ = burnoutTime;
    return true;
}

bool MissionRoute::PointsUsable(const MissionStreamCursor& where) const {
    static const char* const kAxes[4] = {"x", "y", "z", "w"};
    for (int32_t i = 0; i < count_; ++i) {
        const float parts[4] = {points_[i].x, points_[i].y, points_[i].z, points_[i].w};
        for (int k = 0; k < 4; ++k) {
            char field[40];
            std::snprintf(field, sizeof field, "route point %d %s", int(i), kAxes[k]);
            if (!CheckStoredFloat(where, field, parts[k], kWithinCity, 0.0f, "the route has no points")) return false;
        }
    }
    return true;
}

float MissionRoute::CurrentProgress() {
    if (follower_) return follower_->GetProgress();
    return order_ ? order_->GetProgress() : 0.0f;
}

// Not finished before a character is attached. With a test bit set but neither follower nor order,
// the answer is false, whatever the progress.
bool MissionRoute::IsFinished() {
    if (!character_) return false;
    if (flags_ & kFinishedTestBits) {
        if (follower_) return follower_->IsFinished();
        return order_ && order_->IsFinished();
    }
    return CurrentProgress() >= 1.0f;
}

bool MissionRoute::IsCharacterDead() {
    return character_ && character_->Damage()->GetDamage() >= 1.0f;
}

// ---- member ----

void MissionRoute::MemberFace::Start() {
    MissionRoute* r = owner;
    if (r->character_) return;
    MissionCharacter* character =
        r->characterActor_ ? MissionCharacter::FromAgent(r->characterActor_->GetInterface(InterfaceKind::kCharacterAgent))
                           : nullptr;
    if (!character) return;
    r->character_ = character;
    r->link_.Join(this, character->Positioned(), character, &r->leader_, 1);
    character->UseStartVehiclePlacement();
    character->SetCurrentOrder(&r->progress_);
}

void MissionRoute::MemberFace::Stop() {
    MissionRoute* r = owner;
    if (!r->character_) return;
    // Another order given to the character since Start is left in place.
    if (r->character_->GetCurrentOrder() == &r->progress_) r->character_->SetCurrentOrder(nullptr);
    r->character_ = nullptr;
    r->link_.Leave(0);
}

void MissionRoute::MemberFace::MakeOrder() {
    MissionRoute* r = owner;
    // Without points the order would hand the behaviours an empty path, which keeps whatever
    // a path from the pool last held: the character stays where he is instead.
    if (r->order_ || !r->character_ || r->count_ == 0) return;
    // If creation fails, order_ stays null and the next call tries again.
    r->order_ = static_cast<RouteOrder*>(ObjectFactory::Create(ObjectId::RouteOrder));
    if (r->order_) r->order_->Init(r->character_, r->points_, r->count_, r->speed_, r->flags_, r->burnoutTime_);
}

void MissionRoute::MemberFace::ReleaseOrder() {
    if (!owner->order_) return;
    DestroyPooled(static_cast<RootObject*>(owner->order_));
    owner->order_ = nullptr;
}

// ---- leader ----

void MissionRoute::LeaderFace::Suspend() {
    MissionRoute* r = owner;
    // Progress is read before the old follower goes: the current order is usually progress_, which
    // asks that follower when there is one.
    MissionOrderProgress* current = r->character_ ? r->character_->GetCurrentOrder() : nullptr;
    const float progress = current ? current->GetProgress() : 0.0f;
    if (r->follower_) mission_ports::ReleasePathFollower(r->follower_);
    r->follower_ = mission_ports::MakePathFollower(r->points_, r->count_, progress, r->speed_,
                                                   (r->flags_ & kFinishedTestBits) != 0, (r->flags_ & kFlag17) != 0);
}

void MissionRoute::LeaderFace::Resume() {
    if (!owner->follower_) return;
    mission_ports::ReleasePathFollower(owner->follower_);
    // From here CurrentProgress and IsFinished ask order_ again.
    owner->follower_ = nullptr;
}

PositionedObject* MissionRoute::LeaderFace::GetFocus() {
    return owner->follower_ ? owner->follower_->GetPositioned() : nullptr;
}
