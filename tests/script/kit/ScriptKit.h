#pragma once
// What the script tests meet around the runtime:
//   RecordingNode: a node with scripted update intervals that notes every call in a log;
//   KitActors: stand-in mission entity templates under the actor ObjectFactory ids 87-100, reached
//     through the MissionActorFace (their load notes the block's "pFlags" and the id given);
//   ScriptRun: a LELD loaded by the real MissionChunkHandler and a real MissionRuntime started on
//     it, with a real GameClock, MissionTimer and MissionStateStore; Tick runs one game tick.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class MissionChunkHandler;
class MissionRuntime;
class MissionTimer;

namespace testkit {

class RecordingNode : public ScriptNode {
public:
    RecordingNode(std::string name, std::vector<std::string>* log, uint32_t drawMode = 0)
        : ScriptNode(drawMode), name_(std::move(name)), log_(log) {}
    ~RecordingNode() override { Note("destroy"); }
    int32_t Update() override;
    void Draw(RenderView*) override { Note("draw"); }
    void Start() override {
        Note("start");
        ScriptNode::Start();
    }
    void Stop() override {
        Note("stop");
        ScriptNode::Stop();
    }
    // The intervals Update returns in turn; the last repeats (1 when empty).
    std::vector<int32_t> intervals;
    int updates = 0;
    // Called inside Update (after noting it), before the interval is returned.
    void (*onUpdate)(RecordingNode*) = nullptr;
    void* user = nullptr;

private:
    void Note(const char* what) {
        if (log_) log_->push_back(name_ + " " + what);
    }
    std::string name_;
    std::vector<std::string>* log_;
};

class KitActor : public RootObject {
public:
    explicit KitActor(int classId) : classId(classId) {}
    int classId;
    int64_t id = 0;
    uint32_t emobIndex = 0;
    int loads = 0;
    uint32_t flags = 0;
};

// The actor face in place, with actors that stand for no mission object (a kit's own templates
// bind none): a mission of them needs no object set. Installed for its lifetime.
class ObjectlessActors {
public:
    ObjectlessActors() : saved_(GetMissionActorFace()) {
        face_ = *saved_;
        face_.bindsObjects = false;
        SetMissionActorFace(&face_);
    }
    ~ObjectlessActors() { SetMissionActorFace(saved_); }
    ObjectlessActors(const ObjectlessActors&) = delete;
    ObjectlessActors& operator=(const ObjectlessActors&) = delete;

private:
    MissionActorFace face_ = {};
    const MissionActorFace* saved_ = nullptr;
};

class KitActors {
public:
    KitActors();
    ~KitActors();
    KitActors(const KitActors&) = delete;
    KitActors& operator=(const KitActors&) = delete;
    static KitActor* Of(MissionEntityTemplate* actor) { return reinterpret_cast<KitActor*>(actor); }
    static MissionEntityTemplate* AsTemplate(KitActor* actor) { return reinterpret_cast<MissionEntityTemplate*>(actor); }
    static int live;

private:
    CreateFunction saved_[14] = {};
    const MissionActorFace* savedFace_ = nullptr;
};

class ScriptRun {
public:
    // Loads leld (an "LELD" container) into the logic services, then starts a runtime when start.
    explicit ScriptRun(const ChunkWriter& leld, bool start = true);
    // The same with an "EMPR" section (the prop records) beside the logic.
    ScriptRun(const ChunkWriter& leld, const std::vector<uint8_t>& empr);
    // The "LELD" container as bytes (a directory that may lie), then a runtime started.
    explicit ScriptRun(const std::vector<uint8_t>& leldImage);
    // A whole mission section ("EM__": "LELD", then "EMPR" when given) as bytes, then a runtime started.
    struct WholeMission {};
    ScriptRun(const std::vector<uint8_t>& missionImage, WholeMission);
    static std::vector<uint8_t> MissionImage(const ChunkWriter& leld, const std::vector<uint8_t>* empr);
    ~ScriptRun();
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    void StartRuntime();
    void StopRuntime();
    // Node 0 started as the world session starts it.
    void StartNode0();
    // One game tick: the clock, then the runtime's update.
    void Tick();
    ScriptNode* Node(uint32_t index) const;
    CounterRef Counter(uint32_t index) const;
    MissionTimer* Timer() const;
    MissionRuntime* Runtime() const;

private:
    void Load(const std::vector<uint8_t>& leldImage, const std::vector<uint8_t>* empr, bool start);
    void LoadMission(const std::vector<uint8_t>& missionImage, bool start);
    std::vector<uint8_t> image_;
    ChunkFile file_;
    MissionChunkHandler* handler_ = nullptr;
};

// A node class that records, registered under an ObjectFactory id for the test's lifetime.
class BorrowedNodeClass {
public:
    BorrowedNodeClass(ObjectId id, CreateFunction create);
    ~BorrowedNodeClass();

private:
    ObjectId id_;
    CreateFunction saved_;
};

}  // namespace testkit
