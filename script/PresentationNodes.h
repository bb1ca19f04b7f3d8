#pragma once
// Nodes that end a mission in failure, put texts on the screen, show or hide HUD elements, fade
// the screen, play a movie or a cut-scene, change the music, take over the camera and play a
// sound around a zone.
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class MissionEntityTemplate;

// The fade record a colour fade places on the overlay: alpha moves by (1/120) / time per step,
// up to 1 fading in (the record stays), down fading out (it ends when alpha is no longer above 0).
struct ScriptFadeRecord {
    float colour[4] = {};
    float time = 0.0f;
    bool fadingIn = true;
    float alpha = 0.0f;
    // False when the record has ended.
    bool Step();
};

// Start fails the mission with "pMessage" (delay "pFailDelay" with "pFlags" bit 0, else 1.5 s).
class MissionFailNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    int32_t message_ = -1;
    int32_t flags_ = -1;
    float delay_ = 0.0f;
};

// Start hands "pText" to the message queue's plain-text operation (once unless "pFlags" bit 1).
class TextNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    const char* text_ = nullptr;
    bool mayRepeat_ = true;
    bool done_ = false;
};

// Start queues "pMessage" (or shows it as the headline, "pFlags" bit 16); Stop takes it off.
class MessageNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    int32_t message_ = -1;
    int32_t priority_ = 0;
    float seconds_ = 0.0f;
    bool headline_ = false;
    StartOnceMode startOnce_;
};

// Start shows or hides the HUD elements of "pElements" (never in a replay).
class HudElementsNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    uint32_t elements_ = 0;
    uint32_t flags_ = 0;
    bool done_ = false;
};

// Fades the screen to "pColour", holds it, fades back; FireOn when the hold ends.
class ColourFadeNode : public ScriptNode {
public:
    ~ColourFadeNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    WireCollection wires_;
    float fadeIn_ = 0.0f;
    float hold_ = 0.0f;
    float fadeOut_ = 0.0f;
    float fadeInLeft_ = 0.0f;
    float holdLeft_ = 0.0f;
    float colour_[4] = {};
    bool done_ = false;
    void* fade_ = nullptr;
};

// Start posts "PlayMovie FMV\<name>" for "pFMVFile"; a name that could leave the movie folder
// ("..", a separator or a drive) is refused.
class MovieNode : public ScriptNode {
public:
    static constexpr int kMaxText = 255;
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;
    // Whether the name stays inside the movie folder.
    static bool IsPlainName(const char* name);

private:
    const char* file_ = nullptr;
};

// A cut-scene: halts the player, may clear the traffic, posts "igcs_enter"; Stop undoes it.
class CutsceneNode : public ScriptNode {
public:
    static constexpr int32_t kCategories = 9;
    ~CutsceneNode() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    WireCollection wires_;
    bool disableTraffic_ = true;
    bool subtitles_ = true;
    bool done_ = false;
    int32_t saved_[kCategories] = {};
};

// Start sets the music type ("pMusicType" 1-3, else 0).
class MusicTypeNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    int32_t type_ = 0;
};

// Installs a camera of "pCameraType" on "pTarget" for "pDuration"; FireOn when it ends.
class CameraNode : public ScriptNode {
public:
    ~CameraNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    // The player-camera kind of camera types 5-11, -1 for others.
    static int32_t PlayerCameraKind(int32_t type);

private:
    bool loaded_ = false;
    WireCollection wires_;
    MissionEntityTemplate* target_ = nullptr;
    uint32_t flags_ = 0;
    int32_t type_ = 1;
    uint32_t blendTicks_ = 0;
    int32_t durationTicks_ = 0;
    float zoom_ = 1.0f;
    float blur_ = 0.0f;
    float speed_ = 1.0f;
    int32_t ticks_ = 0;
    bool stoppedOnce_ = false;
    bool installed_ = false;
};

// Plays a sound while the player is near "pZone", louder the deeper inside.
class ZoneSoundNode : public ScriptNode {
public:
    static constexpr int32_t kMaxSleep = 120;
    ~ZoneSoundNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    static void VoiceDone(int32_t event, void* user);
    void ReleaseVoice();

    bool loaded_ = false;
    int32_t bank_ = -1;
    int32_t sample_ = -1;
    float fadeDistance_ = 0.0f;
    MissionEntityTemplate* zone_ = nullptr;
    bool playing_ = false;
    void* voice_ = nullptr;
};

// The bank (bytes 0-3) and sample (bytes 4-7) of a "pAudio" value.
void SplitAudioWords(const uint8_t bytes[8], int32_t* bank, int32_t* sample);
