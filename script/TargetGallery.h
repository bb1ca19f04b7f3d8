#pragma once
// The target gallery (ServiceFactory 122): the shared bookkeeping of a shooting gallery. The
// score node creates and sets it up with the number of targets and of "yes" targets (the
// civilians); target nodes register their actors and draw their kind; hits are counted by kind.
// DrawNext hands out exactly the yes quota among the total: once one kind's quota is used up
// the other is answered whatever the random number says.
#include <cstdint>

#include "core/RootObject.h"

class MissionEntityTemplate;

class TargetGallery : public RootObject {
public:
    static constexpr int32_t kCapacity = 32;

    // A total of 0 gives a yes ratio of 0.
    virtual void Setup(int32_t total, int32_t yesQuota);
    // Empties the first `total` entries, at most the whole list.
    virtual void ClearTargets();
    // False (debug line) once 32 are registered.
    virtual bool AddTarget(MissionEntityTemplate* actor);
    virtual void RecordResult(bool hit) {
        if (hit) ++hits_;
        else ++misses_;
    }
    // Needs the mission random-number service (SF 107); without it every draw takes r = 0.
    virtual bool DrawNext();
    virtual int32_t GetHits() const { return hits_; }
    virtual int32_t GetMisses() const { return misses_; }
    virtual int32_t GetYesQuota() const { return yesQuota_; }
    virtual int32_t GetNoQuota() const { return noQuota_; }
    // Each registered target actor's Activate, in registration order.
    virtual void StopAllTargets();

    int32_t Registered() const { return registered_; }
    int32_t DrawnYes() const { return drawnYes_; }
    int32_t DrawnNo() const { return drawnNo_; }
    MissionEntityTemplate* TargetAt(int32_t i) const { return i >= 0 && i < kCapacity ? targets_[i] : nullptr; }

private:
    int32_t total_ = 0;
    int32_t registered_ = 0;
    int32_t drawnYes_ = 0;
    int32_t drawnNo_ = 0;
    int32_t yesQuota_ = 0;
    int32_t noQuota_ = 0;
    int32_t hits_ = 0;
    int32_t misses_ = 0;
    float yesRatio_ = 0.0f;
    MissionEntityTemplate* targets_[kCapacity] = {};
};
