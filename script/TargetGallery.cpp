/*
 * Keeps the counts and actor list of a shooting gallery and deals out "yes" and "no" targets at
 * random within fixed quotas. Setup comes first, since it resets the counts and sets the total
 * that ClearTargets goes by.
 */
#include "script/TargetGallery.h"

#include "core/Factory.h"
#include "platform/Debug.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionRandom.h"

VELKOR_REGISTER_SERVICE(TargetGallery, CreateOnHeap<TargetGallery>);

void TargetGallery::Setup(int32_t total, int32_t yesQuota) {
    total_ = total;
    yesQuota_ = yesQuota;
    // The actor entries are left alone here; ClearTargets empties them.
    registered_ = drawnYes_ = drawnNo_ = hits_ = misses_ = 0;
    noQuota_ = total - yesQuota;
    yesRatio_ = total != 0 ? float(yesQuota) / float(total) : 0.0f;
}

void TargetGallery::ClearTargets() {
    const int32_t n = total_ < 0 ? 0 : (total_ > kCapacity ? kCapacity : total_);
    for (int32_t i = 0; i < n; ++i) targets_[i] = nullptr;
}

bool TargetGallery::AddTarget(MissionEntityTemplate* actor) {
    if (registered_ >= kCapacity) {
        platform::DebugPrintf("TargetGallery: %d targets registered, one more refused\n", registered_);
        return false;
    }
    targets_[registered_++] = actor;
    return true;
}

bool TargetGallery::DrawNext() {
    auto* random = ServiceTable::Get<MissionRandom>(ServiceId::MissionRandom);
    const float r = random ? random->NextFloat() : 0.0f;
    // With 10 targets and a yes quota of 3 the ratio is 0.3: r = 0.2 gives yes until three are
    // drawn, r = 0.5 gives no until seven are.
    if (r < yesRatio_ && drawnYes_ < yesQuota_) {
        ++drawnYes_;
        return true;
    }
    if (drawnNo_ < noQuota_) {
        ++drawnNo_;
        return false;
    }
    // Reached once the no quota is used up, whatever r was.
    ++drawnYes_;
    return true;
}

void TargetGallery::StopAllTargets() {
    // ClearTargets leaves registered_ as it is, so entries below it can be null.
    for (int32_t i = 0; i < registered_ && i < kCapacity; ++i)
        if (targets_[i]) targets_[i]->Activate();
}
