#pragma once
// Nodes that act on services outside the script: a sound (flat, or following an actor), a
// master-volume duck, the streaming focus lag, the mission lane hints, and the mission's
// completion with the hand-over of its state snapshot.
#include <cstdint>

#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class MissionEntityTemplate;

// Plays "pAudio"; with "pActor" the voice follows the actor while the node runs.
class PlaySoundNode : public ScriptNode {
public:
    ~PlaySoundNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    bool HasVoice() const { return voice_ != nullptr; }

private:
    static void VoiceDone(int32_t event, void* user);
    void BeginPlaying();
    void ReadActor();

    bool loaded_ = false;
    void* voice_ = nullptr;
    int32_t bank_ = -1;
    int32_t sample_ = -1;
    bool hasActor_ = false;
    bool skipInReplay_ = false;
    bool destroying_ = false;
    MissionEntityTemplate* actor_ = nullptr;
    Vec4 position_;
    Vec4 velocity_;
    StartOnceMode startOnce_;
};

// Lowers the master volume (category 3) to 0 and back: fade-out, hold, fade-in; once.
class VolumeDuckNode : public ScriptNode {
public:
    static constexpr int32_t kMasterCategory = 3;
    ~VolumeDuckNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool done_ = false;
    float fadeOut_ = 1.0f;
    float hold_ = 1.0f;
    float fadeIn_ = 1.0f;
    float fadeOutLeft_ = 1.0f;
    float fadeInLeft_ = 1.0f;
    bool loaded_ = false;
};

// Sets how far the streaming focus may trail its target ("pLag") at its first update.
class StreamLagNode : public ScriptNode {
public:
    int32_t Update() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    float lag_ = 0.0f;
};

// Gives the ambient traffic its fixed lane exclusions while running.
class LaneExclusionNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
    bool loaded_ = false;
};

// Start completes the mission and hands its state snapshot to the story sequencer. Never runs.
class MissionCompleteNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool noDelay_ = false;
};
