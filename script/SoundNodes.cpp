/*
 * Turns script starts and stops into calls on outside services, reached through NodePort() or
 * looked up by id. LoadProperties has to run first: the sound, duck and lane nodes ignore Start
 * and Stop until it has set loaded_. A sound with an actor and the volume duck stay running and do
 * their work in Update, while the lag node stops itself at its first update. A playing voice holds
 * a pointer back to its node, so voice_ and the VoiceDone callback together decide when that node
 * ends.
 */
#include "script/SoundNodes.h"

#include "script/NodeSupport.h"
#include "script/PresentationNodes.h"
#include "script/PropertyReader.h"
#include "script/ScriptNodePorts.h"
#include "session/MissionEndController.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/StreamFocusSet.h"

VELKOR_REGISTER_OBJECT(PlaySoundNode, CreateOnHeap<PlaySoundNode>);
VELKOR_REGISTER_OBJECT(VolumeDuckNode, &CreateNodeInPool<VolumeDuckNode>);
VELKOR_REGISTER_OBJECT(StreamLagNode, &CreateNodeInPool<StreamLagNode>);
VELKOR_REGISTER_OBJECT(LaneExclusionNode, CreateOnHeap<LaneExclusionNode>);
VELKOR_REGISTER_OBJECT(MissionCompleteNode, &CreateNodeInPool<MissionCompleteNode>);
VELKOR_DECLARE_POOLED(VolumeDuckNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(StreamLagNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(MissionCompleteNode, kScriptNodePool);

// ---- play sound ----

void PlaySoundNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    bank_ = sample_ = -1;
    actor_ = nullptr;
    hasActor_ = skipInReplay_ = false;
    uint8_t audio[8];
    if (!reader.GetBytes8("pAudio", audio)) return;
    SplitAudioWords(audio, &bank_, &sample_);
    // A "pActor" that resolves to null counts as no actor, so the sound plays flat and the node
    // does not enter the running state.
    hasActor_ = reader.GetActor("pActor", &actor_) && actor_;
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    skipInReplay_ = (flags & 64u) != 0;
    startOnce_.SetFromFlags(flags);
    loaded_ = true;
}

void PlaySoundNode::ReadActor() {
    // An actor that doesn't move gives only a position; velocity_ then keeps the zero set in
    // BeginPlaying.
    if (PositionedObject* moving = NodeActorMoving(actor_)) {
        moving->GetPosition(&position_);
        moving->GetVelocity(&velocity_);
    } else {
        NodeActorPosition(actor_, &position_);
    }
}

void PlaySoundNode::VoiceDone(int32_t event, void* user) {
    // Only event 0 is treated as the end of the voice.
    if (event != 0 || !user) return;
    auto* node = static_cast<PlaySoundNode*>(user);
    node->voice_ = nullptr;
    // The base Stop is called because the voice is already gone and must not be released again. A
    // flat sound never started the node, so there is nothing to stop for it.
    if (!node->destroying_ && node->IsRunning() && node->hasActor_) node->ScriptNode::Stop();
}

void PlaySoundNode::BeginPlaying() {
    // One voice at a time: a start while the last one still plays changes nothing.
    if (voice_) return;
    ScriptNodePort& port = NodePort();
    void* voice = port.PlaySample(bank_, sample_, hasActor_);
    if (!voice) return;
    voice_ = voice;
    if (!hasActor_) {
        port.VoiceSetCompletion(voice, &VoiceDone, this);
        port.VoicePlay(voice, 1.0f, 1.0f);
        return;
    }
    position_ = velocity_ = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    ReadActor();
    // The callback is set before playback, so a voice that ends inside VoicePlayAt has already
    // cleared voice_ when it is tested below.
    port.VoiceSetCompletion(voice, &VoiceDone, this);
    port.VoicePlayAt(voice, &position_, &velocity_);
    // The voice may have ended at once.
    if (voice_) ScriptNode::Start();
}

void PlaySoundNode::Start() {
    if (!loaded_ || (skipInReplay_ && NodeInReplay())) return;
    if (!startOnce_.Allow(IsRunning())) return;
    BeginPlaying();
}

int32_t PlaySoundNode::Update() {
    // Only the node's own vectors are refreshed; VoicePlayAt was given their addresses.
    if (hasActor_ && voice_) ReadActor();
    return 1;
}

void PlaySoundNode::Stop() {
    if (!loaded_) return;
    void* voice = voice_;
    // Cleared before the release, so HasVoice is already false if VoiceDone is called from inside
    // it. The IsRunning test below then also prevents a second base Stop.
    voice_ = nullptr;
    if (voice) NodePort().VoiceRelease(voice);
    if (IsRunning() && hasActor_) ScriptNode::Stop();
}

PlaySoundNode::~PlaySoundNode() {
    if (!voice_) return;
    // Keeps VoiceDone from calling Stop on a node that is being destroyed.
    destroying_ = true;
    void* voice = voice_;
    voice_ = nullptr;
    NodePort().VoiceRelease(voice);
}

// ---- volume duck ----

void VolumeDuckNode::LoadProperties(PropertyReader& reader) {
    reader.GetFloat("pFadeOutTime", &fadeOut_);
    reader.GetFloat("pDuration", &hold_);
    reader.GetFloat("pFadeInTime", &fadeIn_);
    // The full times stay as divisors while the Left values count down. A phase of zero length is
    // skipped, so its time is never divided by.
    fadeOutLeft_ = fadeOut_;
    fadeInLeft_ = fadeIn_;
    loaded_ = true;
}

void VolumeDuckNode::Start() {
    if (loaded_ && !IsRunning() && !done_) ScriptNode::Start();
}

void VolumeDuckNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    ScriptNode::Stop();
    // The phase times are used up by one run, so a stopped duck cannot be started again.
    done_ = true;
}

VolumeDuckNode::~VolumeDuckNode() {
    if (!loaded_) return;
    ScriptNodePort& port = NodePort();
    // Restores the overall volume even when the duck was stopped or destroyed halfway.
    port.SetCategoryVolume(kMasterCategory, float(port.OverallVolume()) * 0.01f);
}

int32_t VolumeDuckNode::Update() {
    ScriptNodePort& port = NodePort();
    // The overall volume is a percentage, read again at each update so that a changed setting
    // counts at once.
    const float v = float(port.OverallVolume()) * 0.01f;
    float volume = 0.0f;
    if (fadeOutLeft_ > 0.0f) {
        fadeOutLeft_ -= kNodeTickSeconds;
        // With a fade-out of 2 s, 0.5 s left and an overall volume of 80, this gives 0.25 * 0.8 =
        // 0.2.
        volume = fadeOutLeft_ / fadeOut_ * v;
    } else if (hold_ > 0.0f) {
        hold_ -= kNodeTickSeconds;
        volume = 0.0f;
    } else if (fadeInLeft_ > 0.0f) {
        fadeInLeft_ -= kNodeTickSeconds;
        // The mirror of the fade-out: 0.5 s left of 2 s gives 0.75 * 0.8 = 0.6.
        volume = (1.0f - fadeInLeft_ / fadeIn_) * v;
    } else {
        Stop();
        return 1;
    }
    // A last float step may pass the end of a phase: keep within 0 .. the overall volume.
    port.SetCategoryVolume(kMasterCategory, volume < 0.0f ? 0.0f : volume > v ? v : volume);
    return 1;
}

// ---- stream lag ----

void StreamLagNode::LoadProperties(PropertyReader& reader) {
    if (!reader.GetFloat("pLag", &lag_)) lag_ = 0.0f;
}

int32_t StreamLagNode::Update() {
    if (StreamFocusSet* focus = StreamFocusSet::Instance()) focus->SetSecondaryLeash(lag_);
    // One shot: the node stops even when there is no focus set to change.
    Stop();
    return 1;
}

// ---- lane exclusion ----

void LaneExclusionNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    loaded_ = true;
}

void LaneExclusionNode::Start() {
    if (!loaded_) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    NodePort().TrafficSetExcludedLanesB();
}

void LaneExclusionNode::Stop() {
    if (!loaded_) return;
    NodePort().TrafficClearExcludedLanes();
    ScriptNode::Stop();
}

// ---- mission complete ----

void MissionCompleteNode::LoadProperties(PropertyReader& reader) { reader.GetBool("pNoDelay", &noDelay_); }

void MissionCompleteNode::Start() {
    auto* runtime = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime);
    // Without an end controller no outcome is set, but the snapshot below is still taken.
    if (MissionEndController* end = runtime ? runtime->GetEndController() : nullptr) {
        if (noDelay_) end->SetOutcome(2, -1, 0.0f);
        else end->SetOutcomeDefault(2, -1);
    }
    auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore);
    if (!store) return;
    // The order matters: the block is set up before the participants save into it, the timer is
    // written after them, and the block is handed over before Clear.
    store->LoadBlock(nullptr, MissionStateStore::kBlockSize);
    for (uint32_t i = 0; i < store->GetParticipantCount(); ++i)
        if (StateParticipant* participant = store->GetParticipant(i)) participant->SaveState(store);
    store->WriteTimer();
    NodePort().StoreMissionState(store->GetBlock(), MissionStateStore::kBlockSize);
    store->Clear();
}
