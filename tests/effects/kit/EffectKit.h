#pragma once
// The effects' stage for tests and the benchmark: the real headless display device with its
// packages and views, stand-ins for the services the effects borrow (level, mood, ground, game
// speed, interpolation fraction), owners with a scripted rank, readers for the blocks a store
// holds, for the records the emitters write and for the particle batches a view received, and
// the generator resets.
#include <cstdint>
#include <vector>

#include "core/Vec4.h"
#include "effects/BorrowedServices.h"
#include "vehicles/VehicleInterfaces.h"

class DisplayDevice;
class RenderPackage;
class RenderView;

namespace effects {
class EffectManager;
}

namespace effects_kit {

class KitServices final : public effects::BorrowedServices {
public:
    int32_t TimeOfDay() override { return timeOfDay; }
    int32_t Weather() override { return weather; }
    Vec4 ParticleColour() override { return particle; }
    Vec4 StreetlightColour() override { return streetlight; }
    Vec4 GreenStreetlightColour() override { return greenStreetlight; }
    float GroundHeight(const Vec4&) override { return ground; }
    float GameSpeed() override { return speed; }
    float Fraction() override { return fraction; }

    int32_t timeOfDay = 0;
    int32_t weather = 0;
    Vec4 particle{1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 streetlight{0.5f, 0.4f, 0.3f, 1.0f};
    Vec4 greenStreetlight{0.1f, 0.8f, 0.2f, 1.0f};
    float ground = -500.0f;
    float speed = 1.0f;
    float fraction = 0.0f;
};

// A vehicle's rank as the owner pools ask it.
class KitOwner final : public RecycleFlagSource {
public:
    explicit KitOwner(int32_t rank = 4) : rank(rank) {}
    int32_t GetRecycleFlag() override {
        ++asked;
        return rank;
    }
    int32_t rank;
    int32_t asked = 0;
};

// One record an emitter wrote, as its words.
struct WrittenRecord {
    uint16_t block;
    uint32_t slot;
    int32_t kind;
    float words[26];
};

// One particle batch a view queued.
struct Submission {
    uint16_t block;
    float time;
    uint32_t texture;
    uint32_t vertices;
};

// Emitter generator back to 0 and FastRandomFloat to its start.
void ResetGenerators();

class EffectStage {
public:
    // Starts the headless display, installs the stand-in services, resets the generators and
    // starts recording written records.
    EffectStage();
    ~EffectStage();
    EffectStage(const EffectStage&) = delete;
    EffectStage& operator=(const EffectStage&) = delete;

    // A particle store (type-2 package) released with the stage; null without a device.
    RenderPackage* MakeStore();
    // A view of the device, released with the stage.
    RenderView* MakeView();
    // The level's manager made through the ServiceFactory into its slot and Init; destroyed
    // with the stage (or by DestroyManager).
    effects::EffectManager* StartManager();
    void DestroyManager();
    // Takes the display device out of its slot, so every package is refused.
    void HideDevice();

    static std::vector<WrittenRecord>& Records();

    DisplayDevice* device = nullptr;
    KitServices services;

private:
    std::vector<RenderPackage*> stores_;
    std::vector<RenderView*> views_;
    DisplayDevice* hidden_ = nullptr;
};

// Blocks and slots a store's table holds, and whether its buffer was made.
uint32_t BlockCount(const RenderPackage* store);
uint32_t SlotCount(const RenderPackage* store);
bool StoreFinished(const RenderPackage* store);
// The particle batches the view's transparent list holds, and a fresh frame for the view.
std::vector<Submission> Submissions(RenderView* view);
void NewViewFrame(RenderView* view);

}  // namespace effects_kit
