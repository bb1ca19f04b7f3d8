#pragma once
// The per-level root of the animation subsystem (ServiceFactory AnimationSystem): Init makes
// the animation memory pools and the animation services (registry, lookup, bank, blend macro
// list) and loads the bank of the level's city into the registry; destroying it tears all of
// that down again. The level bootstrap creates it, calls Init at once and destroys it at level
// end. The lookup and the macro list are started through their LevelServiceFace (registered by
// their owners): the lookup's init with no argument, the macro list's with kMacroListPath.
#include <cstdint>

#include "core/Factory.h"

class AnimationSystem : public RootObject {
public:
    // (pool, blocks) in the order Init creates them.
    struct PoolSize {
        int pool;
        uint32_t blocks;
    };
    static constexpr PoolSize kPools[] = {{0, 410}, {6, 96}, {1, 128}, {2, 72}, {3, 64}, {4, 128}, {5, 56}};
    // The order the teardown releases them.
    static constexpr int kReleaseOrder[] = {6, 0, 5, 4, 3, 2, 1};
    static constexpr const char* kMacroListPath = "ANIMS\\MACROLIST.TXT";

    AnimationSystem() = default;
    // Destroys the macro list, bank, lookup and registry it made (each still in its slot),
    // then releases the pools it made.
    ~AnimationSystem() override;
    AnimationSystem(const AnimationSystem&) = delete;
    AnimationSystem& operator=(const AnimationSystem&) = delete;

    // Once per level; a second call does nothing.
    virtual void Init();

    // The bank of a city: 1 and 2 Miami, 5 and 6 Istanbul, any other Nice.
    static const char* BankPath(int32_t cityId);

private:
    enum Made { kRegistry, kLookup, kBank, kMacros, kMadeCount };

    RootObject* Create(ServiceId id, Made slot);
    void Destroy(ServiceId id, Made slot);

    bool initialised_ = false;
    bool poolMade_[20] = {};
    RootObject* made_[kMadeCount] = {};
};
