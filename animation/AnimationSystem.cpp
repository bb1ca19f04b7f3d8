/*
 * Starts and ends the animation services of a level. Init makes the memory pools, then creates the
 * registry, lookup, bank and macro list, enters those that were made in the ServiceTable, and
 * starts the lookup and macro list through their level faces before the registry loads the city's
 * clips. The destructor takes the services down in reverse order and releases the pools last.
 */
#include "animation/AnimationSystem.h"

#include "animation/AnimRegistry.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(AnimationSystem, CreateOnHeap<AnimationSystem>);

namespace {

// The level bootstrap (below this layer) starts the system it makes through this face; without
// it no level had clips, and every character action was refused.
const LevelServiceFace kSystemStart{[](RootObject* system, const char*) { static_cast<AnimationSystem*>(system)->Init(); },
                                    nullptr};
const bool kAnimationSystemFaceSet [[maybe_unused]] = (LevelFaces<LevelServiceFace>::Set(ServiceId::AnimationSystem, &kSystemStart), true);
// A service without a face or without an init function stays as it was created.
void Start(ServiceId id, RootObject* service, const char* argument) {
    const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(id);
    if (service != nullptr && face != nullptr && face->init != nullptr) face->init(service, argument);
}
}  // namespace

// City 0, which Init passes when no level is live, gets the Nice bank like other unlisted ids.
const char* AnimationSystem::BankPath(int32_t cityId) {
    if (cityId == 1 || cityId == 2) return "ANIMS\\ANIMATION_MIAMI.AB3";
    if (cityId == 5 || cityId == 6) return "ANIMS\\ANIMATION_ISTANBUL.AB3";
    return "ANIMS\\ANIMATION_NICE.AB3";
}

RootObject* AnimationSystem::Create(ServiceId id, Made slot) {
    // An id nothing registered answers null (the factory says so) and the step is skipped.
    RootObject* service = ServiceFactory::Create(id);
    if (service != nullptr) ServiceTable::Set(id, service);
    // Remembered so that Destroy can tell whether the table still holds this object.
    made_[slot] = service;
    return service;
}

void AnimationSystem::Destroy(ServiceId id, Made slot) {
    RootObject* service = made_[slot];
    // Cleared first, so a second call for the same slot finds null and does nothing.
    made_[slot] = nullptr;
    if (service == nullptr) return;
    if (ServiceTable::Get(id) == service) {
        ServiceTable::Destroy(id);
    } else {
        // Someone else holds the slot now: ours goes without touching theirs.
        platform::DebugPrintf("AnimationSystem: service %d no longer in its slot\n", int(id));
        DestroyPooled(service);
    }
}

void AnimationSystem::Init() {
    if (initialised_) {
        platform::DebugPrintf("AnimationSystem: already initialised\n");
        return;
    }
    initialised_ = true;
    // Only pools whose creation returned 0 are marked, so the destructor leaves alone those that
    // this system did not make.
    for (const PoolSize& p : kPools) poolMade_[p.pool] = MemoryPools::CreatePool(p.pool, p.blocks) == 0;

    auto* registry = static_cast<AnimRegistry*>(Create(ServiceId::AnimRegistry, kRegistry));
    Start(ServiceId::AnimationLookup, Create(ServiceId::AnimationLookup, kLookup), nullptr);
    Create(ServiceId::AnimBank, kBank);
    Start(ServiceId::BlendMacroList, Create(ServiceId::BlendMacroList, kMacros), kMacroListPath);

    LevelSetupQueries* level = LevelSetupQueries::Live();
    const char* path = BankPath(level != nullptr ? level->CityId() : 0);
    if (registry != nullptr && !registry->LoadBank(path))
        platform::DebugPrintf("AnimationSystem: no animations from %s\n", path);
}

AnimationSystem::~AnimationSystem() {
    Destroy(ServiceId::BlendMacroList, kMacros);
    Destroy(ServiceId::AnimBank, kBank);
    Destroy(ServiceId::AnimationLookup, kLookup);
    Destroy(ServiceId::AnimRegistry, kRegistry);
    for (int pool : kReleaseOrder) {
        if (poolMade_[pool]) MemoryPools::ReleasePool(pool);
        poolMade_[pool] = false;
    }
}
