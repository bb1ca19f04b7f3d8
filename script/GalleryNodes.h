#pragma once
// The shooting gallery's nodes. The score node owns the target gallery (SF 122) from its load to
// its destruction, turns hits into timer bonuses while counting, and after the mission stops it
// shows the score table for the display time, awarding a weapon to a fast enough player. Each
// target node raises one pop-up target of the kind the gallery draws, counts it once when it is
// hit and lowers it when its time runs out.
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/PropertySource.h"

class TargetGallery;

class GalleryScoreNode : public ScriptNode {
public:
    static constexpr float kTick = 1.0f / 120.0f;
    GalleryScoreNode() : ScriptNode(true) {}
    ~GalleryScoreNode() override;
    int32_t Update() override;
    void Draw(RenderView* view) override;
    void Start() override;
    // Asks for the score display; the node stops itself after it.
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    // "%d:%.2d" of whole minutes and seconds, "-%d:%.2d" of their magnitudes when either is
    // negative.
    static void FormatSeconds(float seconds, char* out, uint32_t size);
    bool IsDisplaying() const { return displaying_; }

private:
    WireCollection wires_;
    float maxTime_ = 90.0f;
    float perpBonus_ = -5.0f;
    float civBonus_ = 10.0f;
    float displayTime_ = 3.0f;
    float displayTimer_ = 0.0f;
    float finalTime_ = 0.0f;
    int32_t perpsCounted_ = 0;
    int32_t civsCounted_ = 0;
    TextRef timeText_, baddiesText_, civiliansText_, totalText_, winText_;
    bool displaying_ = false;
    bool finishRequested_ = false;
    bool loaded_ = false;
    TargetGallery* gallery_ = nullptr;
};

class GalleryTargetNode : public ScriptNode {
public:
    static constexpr float kTick = 1.0f / 120.0f;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    // Reads gallery slot 122; a node loaded before its score node finds none and stays unloaded.
    void LoadProperties(PropertyReader& reader) override;

    bool IsCivilian() const { return civilian_; }

private:
    MissionEntityTemplate* Chosen() const { return civilian_ ? civTarget_ : perpTarget_; }
    void Move(bool raise);

    MissionEntityTemplate* civTarget_ = nullptr;
    MissionEntityTemplate* perpTarget_ = nullptr;
    float maxTime_ = 3.0f;
    float elapsed_ = 0.0f;
    bool civilian_ = false;
    bool counted_ = false;
    bool loaded_ = false;
};
