#pragma once
// MoodSettings (ServiceFactory 106): the look of the level for its time of day and weather:
// lights, shadow, fog, sky, street and head lights, tints, sea colour, music and kerb height.
// Defaults overwritten by the mood text file "Moods\MoodNN.txt", which also sets the level
// set-up's time of day and weather. The level bootstrap creates it and calls Load; the read
// finishes as a deferred task. Renderer, effects, vehicles, water and audio read the fields.
#include <cstdint>

#include "core/RootObject.h"
#include "core/TaskList.h"
#include "core/Vec4.h"

class LightingView;

// The fog block, handed over as eight floats.
struct MoodFog {
    float nearDistance;
    float nearValue;
    float farDistance;
    float farValue;
    Vec4 colour;
};
static_assert(sizeof(MoodFog) == 32 && offsetof(MoodFog, colour) == 16);

class MoodSettings : public RootObject, public DeferredTask {
public:
    static constexpr int kNameCapacity = 64;
    static constexpr uint32_t kTextBytes = 2048;
    static constexpr int kMaxLines = 35;
    // The renderer's colour-ramp settings, sent whatever the mood file holds.
    static const char kRenderCurveText[];

    // Where render-setting texts go (text, length counting the terminator); by default the
    // display device's ApplyRenderSetting. Tests put their own.
    using RenderSettingSink = void (*)(const char* text, int32_t length);
    static void SetRenderSettingSink(RenderSettingSink sink);

    MoodSettings();
    ~MoodSettings() override;

    // Sets the defaults and starts reading the mood file of the number (1 below 1).
    void Load(int32_t mood);
    // Finishes the read: false while it is busy.
    bool Run() override;
    // Light mode 0, ambient colour, directional and shadow vectors, fog block.
    void ApplyLighting(LightingView* view) const;
    // Horizontal light basis and sun direction from the light vector and sun elevation.
    void ComputeSun();

    const Vec4* LightAmbientColour() const { return &ambient_; }
    const Vec4* SunDirection() const { return &sunDirection_; }
    const Vec4* ShoreWaveColour() const { return &shoreWave_; }
    const Vec4* SunFlareColour() const { return &sunFlare_; }
    const Vec4* ParticleColour() const { return &particle_; }
    const Vec4* ShadowVector() const { return &shadow_; }
    const Vec4* SkyColour() const { return &sky_; }
    const Vec4* StreetlightColour() const { return &streetlight_; }
    const Vec4* GreenStreetlightColour() const { return &greenStreetlight_; }
    const Vec4* HeadlightFlareColour() const { return &headlightFlare_; }
    const char* MusicName() const { return music_; }
    const char* SkydomeName() const { return skydome_; }
    int32_t SeaColour() const { return seaColour_; }
    float KerbHeight() const { return kerbHeight_; }
    // The light basis: rows h, up, their cross product, (0, 0, 0, 1).
    const Vec4* SkyMatrix() const { return basis_; }

    // The remaining fields, for readers that have no accessor above.
    float SunElevation() const { return sunElevation_; }
    int32_t StreetLights() const { return streetLights_; }
    int32_t HeadLights() const { return headLights_; }
    int32_t Rain() const { return rain_; }
    const Vec4& LightDirectionalVector() const { return lightVector_; }
    const Vec4& LightDirectionalColour() const { return lightColour_; }
    const Vec4& CarSpecularColour() const { return carSpecular_; }
    const Vec4& ShinyRoadTint() const { return shinyRoad_; }
    const Vec4& ShinyWaterTint() const { return shinyWater_; }
    const MoodFog& Fog() const { return fog_; }
    const Vec4& GreyColour() const { return grey_; }
    const Vec4& CheapHeadlightColour() const { return cheapHeadlight_; }
    bool IsReading() const { return handle_ >= 0; }

private:
    void SetDefaults();
    void ApplyLine(const char* line);
    void ReleaseText();

    float sunElevation_ = 0.0f;
    Vec4 basis_[4];
    char skydome_[kNameCapacity] = {};
    char music_[kNameCapacity] = {};
    int32_t streetLights_ = 0;
    int32_t headLights_ = 0;
    int32_t rain_ = 0;
    int32_t seaColour_ = 0;
    Vec4 sky_;
    Vec4 sunDirection_;
    Vec4 ambient_;
    Vec4 shadow_;
    Vec4 lightVector_;
    Vec4 lightColour_;
    Vec4 carSpecular_;
    Vec4 shinyRoad_;
    Vec4 shinyWater_;
    Vec4 sunFlare_;
    Vec4 particle_;
    Vec4 shoreWave_;
    MoodFog fog_ = {};
    Vec4 streetlight_;
    Vec4 greenStreetlight_;
    Vec4 grey_;
    Vec4 cheapHeadlight_;
    Vec4 headlightFlare_;
    float kerbHeight_ = 0.0f;
    char* text_ = nullptr;
    int handle_ = -1;
    bool queued_ = false;
};
