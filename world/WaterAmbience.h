#pragma once
// Where the water reports what the ambience layer above plays: the shore-wave level (0..1)
// near the camera and the water mode (2 over deep water, else 0). The application installs it;
// without one the values are only kept.
class WaterAmbience {
public:
    virtual ~WaterAmbience() = default;
    virtual void SetShoreWaveLevel(float level) = 0;
    virtual void SetWaterMode(int mode) = 0;

    static void Install(WaterAmbience* sink);
    static WaterAmbience* Installed();
};
