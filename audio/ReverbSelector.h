#pragma once
// ReverbSelector (ServiceFactory LevelSoundManager149, slot 149): chooses the engine's reverb
// preset from the interior the listener stands in, else the level's default, and sends it only
// when it changes.
#include <cstdint>

#include "audio/LevelSoundService.h"

// Where the listener is, as far as reverb cares. The default reads the stream scheduler's
// entered interior and the world manager's zone test.
class ListenerInterior {
public:
    virtual ~ListenerInterior() = default;
    // The interior number entered (0 = none).
    virtual std::int32_t EnteredInterior() = 0;
    virtual bool InsideZone(const Vec4& point) = 0;
};

class ReverbSelector : public LevelSoundService {
public:
    static constexpr std::int32_t kOff = -1;

    void Load(const void* levelSoundData) override;
    // Acts on phase 0 only.
    void Update(const Vec4& listener, std::int32_t phase) override;
    void Stop() override;
    void Shutdown() override { Stop(); }

    // Not owned; null: the world's.
    void SetInteriorSource(ListenerInterior* source) { source_ = source; }
    // The preset and level an interior number chooses (1-32); default for 26 and 30.
    static void ChooseForInterior(std::int32_t interior, std::int32_t* preset, float* level);

    std::int32_t DefaultPreset() const { return defaultPreset_; }
    float DefaultLevel() const { return defaultLevel_; }
    std::int32_t AppliedPreset() const { return appliedPreset_; }
    float AppliedLevel() const { return appliedLevel_; }

private:
    void Apply(std::int32_t preset, float level);

    std::int32_t defaultPreset_ = kOff;
    float defaultLevel_ = 0.0f;
    std::int32_t appliedPreset_ = kOff;
    float appliedLevel_ = 0.0f;
    ListenerInterior* source_ = nullptr;
};
