/*
 * Keeps a ring of resident vehicle models and exchanges them one at a time. RotationInit has to
 * run first: it fills the list of allowed codes and the ring. UpdateRotation then counts down a
 * wait, marks the oldest entry outgoing and, once no managed vehicle uses it, lets BringIn replace
 * it with what NextRotationModel picks. RequestModel and ForceModel step into the same cycle
 * through the shared waits, the outgoing code and the round robin.
 */
#include "vehicles/ModelRotation.h"

#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/ModelBank.h"

// ---- ModelBankPort

bool ModelBankPort::IsLoaded(int32_t model) { return bank_ && bank_->IsLoaded(model); }
int ModelBankPort::ListModels(int32_t* out, int capacity) { return bank_ ? bank_->ListModels(out, capacity) : 0; }

// The flag is set before the bank is looked at, so without a bank the caller reads that nothing
// was requested. Replace, Drop and LoadNow do the same.
float ModelBankPort::Load(int32_t model, bool* noRequest) {
    *noRequest = true;
    return bank_ ? bank_->Load(model, noRequest) : 0.0f;
}

float ModelBankPort::Replace(int32_t outgoing, int32_t model, bool* noRequest, bool quick) {
    *noRequest = true;
    return bank_ ? bank_->Replace(outgoing, model, noRequest, quick) : 0.0f;
}

void ModelBankPort::Drop(int32_t model, bool* noRequest) {
    *noRequest = true;
    if (bank_) bank_->Drop(model, noRequest);
}

void ModelBankPort::LoadNow(int32_t model, bool* noRequest) {
    *noRequest = true;
    if (bank_) bank_->LoadNow(model, noRequest);
}

void ModelBankPort::MarkOutgoing(int32_t model) {
    if (bank_) bank_->MarkOutgoing(model);
}

void ModelBankPort::ClearOutgoing(int32_t model) {
    if (bank_) bank_->ClearOutgoing(model);
}

void ModelBankPort::Update() {
    if (bank_) bank_->Update();
}

int32_t ModelBankPort::ContainerOf(int32_t model) {
    const VehicleBody* body = bank_ ? bank_->GetBody(model) : nullptr;
    return body ? body->ModelContainerId() : -1;
}

int32_t ModelBankPort::ModelOfBody(const VehicleBody* body) { return bank_ ? bank_->ModelIdOfBody(body) : -1; }

// ---- ModelRotation

namespace {

constexpr int32_t kLoadedBoatTable[] = {45, 46, 47, 48, 69, 70, 71, 83, 84, 85};
// Held back only while requestKind is 0; an active request, for whatever model, lets
// NextRotationModel pick these too.
constexpr int32_t kExcludedWithoutRequest[] = {27, 41, 42, 43, 65, 66, 78, 79, 80};
// NextRotationModel passes these over whatever the request; 54 is the lift truck. ForceModel
// consults neither table for the code it is given.
constexpr int32_t kAlwaysExcluded[] = {20, 49, 54, 86, 87, 88, 95, 96};

template <int N>
bool InTable(const int32_t (&table)[N], int32_t code) {
    for (int32_t c : table)
        if (c == code) return true;
    return false;
}

}  // namespace

ModelRotation::ModelRotation(VehicleManager* manager, RotationModelBank* bank, RotationHost* host)
    : manager_(manager) {
    SetServices(bank, host);
}

void ModelRotation::SetServices(RotationModelBank* bank, RotationHost* host) {
    static RotationHost defaults;
    bank_ = bank;
    host_ = host ? host : &defaults;
}

bool ModelRotation::IsBoatModelCode(int32_t code) {
    return (code >= 45 && code <= 48) || (code >= 69 && code <= 71) || (code >= 83 && code <= 85) ||
           (code >= 89 && code <= 91);
}

bool ModelRotation::InRecent(int32_t code) const {
    for (int32_t i = 0; i < count_; ++i)
        if (Recent(i) == code) return true;
    return false;
}

// The ring grows backwards: head_ is the newest entry and older ones follow it. Adding
// kRecentSlots keeps the index from going negative, so head_ 0 becomes 8. In a full ring the new
// code overwrites the oldest.
void ModelRotation::PushRecent(int32_t code) {
    head_ = (head_ + kRecentSlots - 1) % kRecentSlots;
    ring_[head_] = code;
    if (count_ < kRecentSlots) ++count_;
}

// Copies the oldest entry into the slot before head_; as count_ stays, the old copy falls out of
// the window. Slots 0, 1, 2 holding A, B, C with head_ 0 give head_ 8 and the order C, A, B.
void ModelRotation::RotateOnce() {
    if (count_ == 0) return;
    const int32_t oldest = Oldest();
    head_ = (head_ + kRecentSlots - 1) % kRecentSlots;
    ring_[head_] = oldest;
}

void ModelRotation::RotateUntilOldest(int32_t code) {
    // Without this test the loop below would never end for a code the ring does not hold.
    if (!InRecent(code)) return;
    while (Oldest() != code) RotateOnce();
}

int32_t ModelRotation::AllowedIndex(int32_t code) const {
    for (int32_t i = 0; i < allowedCount; ++i)
        if (allowed[i] == code) return i;
    return -1;
}

bool ModelRotation::AnyBoatModelLoaded() {
    for (int32_t code : kLoadedBoatTable)
        if (bank_->IsLoaded(code)) return true;
    return false;
}

bool ModelRotation::IsModelUnused(int32_t code) {
    for (int32_t i = 0; i < manager_->VehicleCount(); ++i) {
        VehicleBody* body = nullptr;
        manager_->Vehicle(i)->GetBody(&body);
        if (body && bank_->ModelOfBody(body) == code) return false;
    }
    return true;
}

// The first vehicle with owner kind 0 decides the answer, even when it has no body.
bool ModelRotation::PlayerInBoat() {
    for (int32_t i = 0; i < manager_->VehicleCount(); ++i) {
        VehicleEntityBase* vehicle = manager_->Vehicle(i);
        if (vehicle->GetOwnerKind() != 0) continue;
        VehicleBody* body = nullptr;
        vehicle->GetBody(&body);
        return body && IsBoatModelCode(bank_->ModelOfBody(body));
    }
    return false;
}

bool ModelRotation::IsExcludedModel(int32_t code) {
    if (requestKind == 0 && InTable(kExcludedWithoutRequest, code)) return true;
    if (InTable(kAlwaysExcluded, code)) return true;
    return host_->IsMissionModel(code);
}

// Limits the boats resident together, leaving out the outgoing one since its place is to be taken.
// With residentTarget 5, b is 3, so with four other boats a further one needs the player in a
// boat; with 2 or 3, b is 0 and one other boat is enough.
bool ModelRotation::BoatAllowed(int32_t code) {
    if (!IsBoatModelCode(code) || residentTarget <= 1) return true;
    int32_t a = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (Recent(i) != outgoing && IsBoatModelCode(Recent(i))) ++a;
    const int32_t b = residentTarget > 3 ? residentTarget - 2 : 0;
    return a > b ? PlayerInBoat() : true;
}

// Walks the allowed list from roundRobin and leaves it one past the last code tried, even when
// nothing fits. With five codes and roundRobin 2, a call without a match tries indices 2, 3, 4 and
// 0 and leaves 1.
int32_t ModelRotation::NextRotationModel(bool noBoatPreference) {
    if (!bank_) return kNoModel;
    if (residentTarget >= allowedCount) return kNoModel;
    if (!noBoatPreference && host_->WorldRunning() && host_->TrafficBoatCandidates() > 0 && !AnyBoatModelLoaded()) {
        for (int32_t k = 0; k < allowedCount; ++k) {
            const int32_t i = (roundRobin + k) % allowedCount;
            if (IsBoatModelCode(allowed[i])) {
                roundRobin = i;
                break;
            }
        }
    }
    const int32_t examine = allowedCount > 1 ? allowedCount - 1 : 1;
    for (int32_t k = 0; k < examine; ++k) {
        const int32_t c = allowed[roundRobin];
        roundRobin = (roundRobin + 1) % allowedCount;
        if (!InRecent(c) && !IsExcludedModel(c) && !bank_->IsLoaded(c) && BoatAllowed(c)) return c;
    }
    return kNoModel;
}

// An unchanged code returns early, so its grace time is not restarted. The container is noted now
// for BringIn, which removes the parts made from it, and the ring is turned until the outgoing
// entry is the oldest.
void ModelRotation::SetOutgoing(int32_t code) {
    if (code == outgoing) return;
    unloadWait = kUnloadGrace;
    if (bank_->IsLoaded(code)) {
        outgoingContainer = bank_->ContainerOf(code);
        bank_->MarkOutgoing(code);
    } else {
        outgoingContainer = -1;
    }
    outgoing = code;
    RotateUntilOldest(outgoing);
}

int32_t ModelRotation::NextOutgoing() {
    if (count_ == 0) return kNoModel;
    // A model still being asked for becomes the newest, so that another entry goes instead; if it
    // is the only one, it is returned all the same.
    if (Oldest() == requestedModel && requestKind > 0) RotateOnce();
    return Oldest();
}

// The ring changes only when the bank takes the request; otherwise the outgoing mark is cleared
// and the entries stay. The returned time does not tell the two apart, so ForceModel tests
// InRecent afterwards.
float ModelRotation::BringIn(int32_t code) {
    float time = 0.0f;
    if (InRecent(outgoing) && outgoing != code) {
        if (outgoingContainer != -1) host_->RemoveVehiclePartsOfContainer(outgoingContainer);
        bool noRequest = true;
        time = bank_->Replace(outgoing, code, &noRequest, requestKind >= 2 && code == requestedModel);
        if (!noRequest) {
            RotateUntilOldest(outgoing);
            // Pushing over a full ring lands on the oldest slot; either way the outgoing entry
            // leaves and the count stays.
            head_ = (head_ + kRecentSlots - 1) % kRecentSlots;
            ring_[head_] = code;
            return time;
        }
    }
    unloadWait = 0.0f;
    if (outgoing != kNoModel) bank_->ClearOutgoing(outgoing);
    outgoing = kNoModel;
    return time;
}

void ModelRotation::RotationInit() {
    if (!bank_) return;
    requestKind = 0;
    requestedModel = kNoModel;
    unloadWait = 0.0f;
    outgoing = kNoModel;
    outgoingContainer = -1;
    head_ = 0;
    count_ = 0;

    int32_t target = host_->RotatingModelCount();
    residentTarget = target < kMaxResident ? target : kMaxResident;
    rotationWait = RotationWait();

    allowedCount = bank_->ListModels(allowed, kMaxAllowed);
    if (allowedCount < 0) allowedCount = 0;
    int32_t usable = 0;
    for (int32_t i = 0; i < allowedCount; ++i) {
        const int32_t c = allowed[i];
        if (!bank_->IsLoaded(c) && !IsExcludedModel(c) && !IsBoatModelCode(c)) ++usable;
    }
    if (usable < residentTarget) residentTarget = usable;
    roundRobin = 0;

    int32_t missionTotal = host_->MissionModelCount();
    if (missionTotal > residentTarget) missionTotal = residentTarget;
    if (missionTotal < 0) missionTotal = 0;
    int32_t missionCodes[kMaxResident];
    // Counts the places mission models take; one already loaded or refused gives its place back.
    // With residentTarget 5 and three mission codes, one loaded and two accepted, m ends at 2 and
    // the loop below seeks three more.
    int32_t m = missionTotal;
    for (int32_t i = 0; i < missionTotal; ++i) {
        const int32_t code = host_->MissionModel(i);
        missionCodes[i] = code;
        if (count_ >= residentTarget || count_ >= allowedCount) continue;
        bool noRequest = true;
        if (bank_->IsLoaded(code)) {
            --m;
            continue;
        }
        bank_->Load(code, &noRequest);
        if (noRequest)
            --m;
        else
            PushRecent(code);
    }
    auto isMissionCode = [&](int32_t c) {
        for (int32_t i = 0; i < missionTotal; ++i)
            if (missionCodes[i] == c) return true;
        return false;
    };

    float longest = 0.0f;
    for (int32_t i = m; i < residentTarget && i < allowedCount; ++i) {
        int32_t c = kNoModel;
        // Each try moves the round robin on, so a full lap finds everything there is.
        for (int32_t tries = 0; tries <= allowedCount; ++tries) {
            c = NextRotationModel(true);
            if (c == kNoModel || !isMissionCode(c)) break;
            c = kNoModel;
        }
        if (c == kNoModel) break;
        bool noRequest = true;
        const float t = bank_->Load(c, &noRequest);
        if (t > longest) longest = t;
        if (!noRequest) PushRecent(c);
    }
    rotationWait += longest;
    bank_->Update();
}

// Expects one call per tick, as both waits drop by kTick. With rotationWait at 0, an unused
// outgoing model is exchanged at once; one still in use has 10 seconds, 1200 ticks, to become
// free.
void ModelRotation::UpdateRotation() {
    if (!bank_) return;
    if (residentTarget < 1) return;
    if (!host_->IsMission24Or180() && residentTarget < allowedCount) {
        if (rotationWait > 0.0f) {
            rotationWait -= kTick;
            if (rotationWait <= 0.0f) {
                rotationWait = 0.0f;
                SetOutgoing(NextOutgoing());
            }
        } else if (IsModelUnused(outgoing)) {
            const int32_t c = NextRotationModel(false);
            // When no code fits, the wait becomes kNever. A float of that size is too coarse to
            // lose 1/120, so the countdown stands still until something else sets rotationWait.
            rotationWait = c == kNoModel ? kNever : RotationWait() + BringIn(c);
        } else {
            unloadWait -= kTick;
            if (unloadWait <= 0.0f) {
                unloadWait = 0.0f;
                bank_->ClearOutgoing(outgoing);
                // Still in use after the grace time, the model leaves the ring without a
                // replacement, and the next oldest is marked in its stead.
                if (count_ > 0 && Oldest() == outgoing) --count_;
                outgoing = kNoModel;
                SetOutgoing(NextOutgoing());
            }
        }
    }
    bank_->Update();
}

// Does not wait for the rotation: code replaces the newest entry that no vehicle uses. If all are
// in use, traffic gives up one vehicle and the search runs once more before the call fails.
bool ModelRotation::ForceModel(int32_t code) {
    if (!bank_) return false;
    if (bank_->IsLoaded(code) || InRecent(code)) return true;
    if (rotationWait <= 0.0f && unloadWait > 0.0f) {
        unloadWait = 0.0f;
        bank_->ClearOutgoing(outgoing);
    }
    auto newestUnused = [&]() {
        for (int32_t i = 0; i < count_; ++i)
            if (IsModelUnused(Recent(i))) return Recent(i);
        return kNoModel;
    };
    int32_t entry = newestUnused();
    if (entry == kNoModel) {
        if (!host_->TrafficDespawnFarthest()) return false;
        entry = newestUnused();
        if (entry == kNoModel) return false;
    }
    SetOutgoing(entry);
    const float t = BringIn(code);
    const bool answer = InRecent(code);
    unloadWait = 0.0f;
    rotationWait = RotationWait() + t;
    // Called only to move roundRobin on; the code it returns is not used.
    NextRotationModel(false);
    return answer;
}

bool ModelRotation::RequestModel(int32_t kind, int32_t model) {
    if (!bank_) return false;
    if (residentTarget <= 0 || AllowedIndex(model) < 0) {
        requestKind = 0;
        return false;
    }
    bool answer = false;
    switch (kind) {
    // Kind 1 loads nothing itself: it points roundRobin at the model and, when no grace time is
    // left over, ends the current wait so that the exchange can start.
    case 1:
        if (!((requestedModel == model && requestKind > 0) || bank_->IsLoaded(model) || InRecent(model))) {
            roundRobin = AllowedIndex(model);
            if (rotationWait > 0.0f && unloadWait <= 0.0f) {
                rotationWait = 0.0f;
                SetOutgoing(NextOutgoing());
            }
        }
        answer = true;
        break;
    case 2:
        if (requestKind < 1) requestKind = 1;
        answer = requestKind > 1 && model == requestedModel ? false : ForceModel(model);
        break;
    case 3:
        if (requestKind < 2 || !InRecent(model)) {
            ForceModel(model);
            requestKind = 2;
        }
        // Repeating kind 3 for the same model does not call LoadNow again; it only reports whether
        // the model is loaded by now.
        if (!(requestKind == 3 && model == requestedModel) && InRecent(model) && !bank_->IsLoaded(model)) {
            bool noRequest = true;
            bank_->LoadNow(model, &noRequest);
        }
        answer = bank_->IsLoaded(model);
        break;
    default:
        // An unknown kind is refused without becoming the active request.
        return false;
    }
    requestedModel = model;
    requestKind = kind;
    return answer;
}

bool ModelRotation::IsRecentUnusedModel(int32_t model) {
    if (!bank_) return false;
    if (residentTarget > 2) return false;
    return InRecent(model) && IsModelUnused(model);
}

// The result is the full count and can exceed capacity, so a caller must not read that many
// entries from out.
int32_t ModelRotation::RecentModels(int32_t* out, int32_t capacity) const {
    for (int32_t i = 0; i < capacity && i < count_; ++i) out[i] = Recent(i);
    return count_;
}

void ModelRotation::ReleaseRecentModels() {
    if (!bank_) return;
    while (count_ > 0) {
        bool noRequest = true;
        // The entry leaves the ring whether or not the bank took the request, so the loop ends.
        bank_->Drop(Oldest(), &noRequest);
        --count_;
    }
}
