/*
 * Turns mission script nodes into effects on the player's screen, sound and camera. LoadProperties
 * reads the settings, and Start does nothing when one it depends on was missing. Text, movie and
 * music nodes do all their work in Start, while the colour fade, cut-scene, camera and zone sound
 * enter the running state through ScriptNode::Start and leave it in Stop. Update moves the fade,
 * camera and zone sound along in ticks of 1/120 second. Effects leave through NodePort, the
 * message bus, the mission services or the live world session, and destructors give back what a
 * node still holds.
 */
#include "script/PresentationNodes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cameras/CameraInterface.h"
#include "cameras/PlayerControlHook.h"
#include "core/MessageBus.h"
#include "platform/Debug.h"
#include "script/NodeSupport.h"
#include "script/PropertyReader.h"
#include "script/ScriptNodePorts.h"
#include "core/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEndController.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionMessages.h"
#include "session/MissionRuntime.h"
#include "session/WorldSession.h"

// Each class stands in both lists. The creation function given here falls back to the heap when
// the pool has no block, so creating a node does not depend on room in the pool.
VELKOR_REGISTER_OBJECT(MissionFailNode, &CreateNodeInPool<MissionFailNode>);
VELKOR_REGISTER_OBJECT(TextNode, &CreateNodeInPool<TextNode>);
VELKOR_REGISTER_OBJECT(MessageNode, &CreateNodeInPool<MessageNode>);
VELKOR_REGISTER_OBJECT(HudElementsNode, &CreateNodeInPool<HudElementsNode>);
VELKOR_REGISTER_OBJECT(ColourFadeNode, &CreateNodeInPool<ColourFadeNode>);
VELKOR_REGISTER_OBJECT(MovieNode, &CreateNodeInPool<MovieNode>);
VELKOR_REGISTER_OBJECT(CutsceneNode, &CreateNodeInPool<CutsceneNode>);
VELKOR_REGISTER_OBJECT(MusicTypeNode, &CreateNodeInPool<MusicTypeNode>);
VELKOR_REGISTER_OBJECT(CameraNode, &CreateNodeInPool<CameraNode>);
VELKOR_REGISTER_OBJECT(ZoneSoundNode, &CreateNodeInPool<ZoneSoundNode>);
VELKOR_DECLARE_POOLED(MissionFailNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(TextNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(MessageNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(HudElementsNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ColourFadeNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(MovieNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(CutsceneNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(MusicTypeNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(CameraNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ZoneSoundNode, kScriptNodePool);

namespace {

// Null outside a mission runtime, which makes the fail node's Start do nothing.
MissionEndController* PresentationEndController() {
    auto* runtime = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime);
    return runtime ? runtime->GetEndController() : nullptr;
}

void PresentationPost(const char* text) {
    if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(text, 0);
}

}  // namespace

// Copied with memcpy because the byte array need not be aligned for 32-bit reads. Both words are
// taken in the machine's byte order.
void SplitAudioWords(const uint8_t bytes[8], int32_t* bank, int32_t* sample) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, bytes, 4);
    std::memcpy(&b, bytes + 4, 4);
    *bank = int32_t(a);
    *sample = int32_t(b);
}

bool ScriptFadeRecord::Step() {
    // Handled first, since the step below divides by the time. A fade in jumps to full alpha and
    // stays; a fade out ends at once.
    if (time <= 0.0f) {
        if (!fadingIn) return false;
        alpha = 1.0f;
        return true;
    }
    // A time of 0.5 s gives a step of about 1/60, so alpha crosses its full range in about 60
    // calls.
    const float step = kNodeTickSeconds / time;
    if (fadingIn) {
        alpha = alpha + step > 1.0f ? 1.0f : alpha + step;
        return true;
    }
    alpha -= step;
    return alpha > 0.0f;
}

// ---- mission fail ----

void MissionFailNode::LoadProperties(PropertyReader& reader) {
    // Without a message the flags become -1, which Start takes as not loaded. The delay keeps its
    // default of 0 when the property is absent, and it is used only when bit 0 is set.
    TextRef text;
    if (!reader.GetTextRef("pMessage", &text)) {
        flags_ = -1;
        return;
    }
    message_ = text.id;
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    flags_ = int32_t(flags);
    reader.GetFloat("pFailDelay", &delay_);
}

void MissionFailNode::Start() {
    if (flags_ == -1) return;
    MissionEndController* end = PresentationEndController();
    if (!end) return;
    if (flags_ & 1) end->SetOutcome(1, message_, delay_);
    else end->SetOutcomeDefault(1, message_);
}

// ---- text ----

void TextNode::LoadProperties(PropertyReader& reader) {
    if (!reader.GetString("pText", &text_)) return;
    // Preset to bit 1, so a text without "pFlags" may be shown again at each start.
    uint32_t flags = 2;
    reader.GetFlags("pFlags", &flags);
    mayRepeat_ = (flags & 2u) != 0;
}

void TextNode::Start() {
    // GetString can succeed and still give null, so the text is tested here as well.
    if (!text_ || (done_ && !mayRepeat_)) return;
    NodePort().PlainText(text_);
    done_ = true;
}

// ---- message ----

void MessageNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    TextRef text;
    // Without the mission's text handle the message is not looked up and the node stays unloaded,
    // so both Start and Stop do nothing.
    if (GetMissionTextHandle() == -1 || !reader.GetTextRef("pMessage", &text)) return;
    message_ = text.id;
    uint32_t priority = 0, flags = 0;
    int32_t seconds = 0;
    reader.GetEnum("pPriority", &priority);
    reader.GetInt("pTimer", &seconds);
    reader.GetFlags("pFlags", &flags);
    priority_ = int32_t(priority);
    seconds_ = float(seconds);
    headline_ = (flags & (1u << 16)) != 0;
    startOnce_.SetFromFlags(flags);
    loaded_ = true;
}

void MessageNode::Start() {
    // The start-once rule is asked only after loading succeeded, and it is told whether the node
    // is already running. ScriptNode::Start is not called here.
    if (!loaded_ || !startOnce_.Allow(IsRunning())) return;
    auto* messages = ServiceTable::Get<MissionMessages>(ServiceId::MissionMessages);
    if (!messages) return;
    if (headline_) messages->SetHeadline(message_, seconds_);
    else messages->Add(message_, seconds_, priority_);
}

// Removes by text id, not by queue entry, and does not ask whether this node was the one that put
// the text up.
void MessageNode::Stop() {
    if (!loaded_) return;
    if (auto* messages = ServiceTable::Get<MissionMessages>(ServiceId::MissionMessages)) messages->RemoveText(message_);
}

// ---- HUD elements ----

void HudElementsNode::LoadProperties(PropertyReader& reader) {
    // Both properties are required. The second is not read when the first is missing.
    loaded_ = reader.GetFlags("pElements", &elements_) && reader.GetFlags("pFlags", &flags_);
}

void HudElementsNode::Start() {
    // A second start needs bit 1 of the flags. A start refused during a replay does not set done_,
    // so a later one can still take effect.
    if (!loaded_ || (done_ && !(flags_ & 2u)) || NodeInReplay()) return;
    ScriptNodePort& port = NodePort();
    // Every element below is set on or off from its bit, so a clear bit hides it. With elements
    // 0x21, layout element 1 and the radar are on and the others off.
    auto bit = [this](int b) { return (elements_ & (1u << b)) != 0; };
    port.HudLayoutElement(1, bit(0));
    port.HudLayoutElement(2, bit(1));
    // Bit 7 also forces layout element 1 on, whatever bit 0 said. It must come after the bit 0
    // line to win.
    if (bit(7)) {
        port.HudLayoutElement(1, true);
        port.HudElement(0, 25, true);
    } else {
        port.HudElement(0, 25, false);
    }
    port.HudLayoutElement(3, bit(2));
    port.HudLayoutElement(4, bit(3));
    port.HudLayoutElement(5, bit(4));
    port.HudRadar(bit(5));
    port.HudElement(0, 17, bit(6));
    done_ = true;
}

// ---- colour fade ----

void ColourFadeNode::LoadProperties(PropertyReader& reader) {
    // The reads stop at the first missing property, and the node then never starts.
    loaded_ = reader.GetWireCollection("pWireCollection", &wires_) && reader.GetFloat("pFadeToColourTime", &fadeIn_) &&
              reader.GetFloat("pDuration", &hold_) && reader.GetFloat("pFadeFromColourTime", &fadeOut_) &&
              reader.GetVector("pColour", colour_);
}

// A fade still held when the node goes away is faded out with time 0 and let go, so the overlay is
// not left coloured. No wires fire here.
ColourFadeNode::~ColourFadeNode() {
    if (!fade_) return;
    NodePort().FadeOut(fade_, 0.0f);
    NodePort().LetGoFade(fade_);
}

void ColourFadeNode::Start() {
    // The fade is played once: after a completed Stop, done_ refuses further starts.
    if (!loaded_ || IsRunning() || done_) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    fadeInLeft_ = fadeIn_;
    holdLeft_ = hold_;
    // The handle is kept until Stop or the destructor lets it go.
    fade_ = NodePort().BeginFade(colour_, fadeIn_);
    // Without a fade-in the node finishes inside Start, so its wires fire before this call
    // returns.
    if (fadeIn_ == 0.0f) Stop();
}

int32_t ColourFadeNode::Update() {
    // The two times run one after the other: the hold counts down only once the fade-in is used
    // up. A fade-in of 1 s and a hold of 2 s take about 360 updates before Stop.
    if (fadeInLeft_ > 0.0f) {
        fadeInLeft_ -= kNodeTickSeconds;
    } else if (holdLeft_ <= 0.0f) {
        Stop();
    } else {
        holdLeft_ -= kNodeTickSeconds;
    }
    return 1;
}

// Ends the fade both when the hold is over and when stopped early; the wires fire in either case.
// The running test keeps a second call from firing them again.
void ColourFadeNode::Stop() {
    if (!IsRunning()) return;
    if (fade_) {
        // FadeOut needs the handle, so it comes before LetGoFade. Clearing fade_ then keeps the
        // destructor from releasing it twice.
        NodePort().FadeOut(fade_, fadeOut_);
        NodePort().LetGoFade(fade_);
        fade_ = nullptr;
    }
    // The node is already stopped when the wires fire, so whatever they reach sees it as not
    // running.
    ScriptNode::Stop();
    FireOn(wires_);
    done_ = true;
}

// ---- movie ----

void MovieNode::LoadProperties(PropertyReader& reader) {
    if (!reader.GetString("pFMVFile", &file_)) file_ = nullptr;
}

// Refuses any ".." even inside a longer name, so "a..b" fails although it has no separator. An
// empty or null name fails too.
bool MovieNode::IsPlainName(const char* name) {
    if (!name || !name[0]) return false;
    if (std::strstr(name, "..")) return false;
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':') return false;
    return true;
}

void MovieNode::Start() {
    if (!file_) return;
    if (!IsPlainName(file_)) {
        platform::DebugOutput("MovieNode: movie name refused\n");
        return;
    }
    char text[kMaxText + 1];
    // The prefix takes 14 of the 255 characters, so a name longer than 241 is cut off rather than
    // written past the buffer.
    std::snprintf(text, sizeof(text), "PlayMovie FMV\\%s", file_);
    PresentationPost(text);
}

// ---- cut-scene ----

void CutsceneNode::LoadProperties(PropertyReader& reader) {
    // Only the wires are required; the two switches keep their default of true when absent.
    loaded_ = reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetBool("pDisableCivs", &disableTraffic_);
    reader.GetBool("pSubtitles", &subtitles_);
}

void CutsceneNode::Start() {
    if (!loaded_ || IsRunning() || done_) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    ScriptNodePort& port = NodePort();
    port.HaltPlayer();
    // Read before the counts are set to 0 below, because Stop puts these values back.
    for (int32_t i = 0; i < kCategories; ++i) saved_[i] = port.TrafficGetCategoryCount(i);
    if (disableTraffic_) {
        port.TrafficReleaseAll(0);
        // Counts of zero follow the release so that the cleared categories are left with nothing
        // allowed.
        for (int32_t i = 0; i < kCategories; ++i) port.TrafficSetCategoryCount(i, 0);
        port.PursuitResetSide(0);
        port.PursuitResetSide(1);
    }
    PresentationPost(subtitles_ ? "igcs_enter" : "igcs_enter nosubs");
}

// Does nothing unless Start got through, so the saved counts are never restored before they were
// read.
void CutsceneNode::Stop() {
    if (!IsRunning()) return;
    ScriptNodePort& port = NodePort();
    PresentationPost("igcs_leave");
    port.ReleasePlayer();
    // Restored only when Start cleared them; otherwise counts changed during the scene stay as
    // they are.
    if (disableTraffic_)
        for (int32_t i = 0; i < kCategories; ++i) port.TrafficSetCategoryCount(i, saved_[i]);
    // Clears camera level 0, whichever node put a camera there.
    if (WorldSession* session = WorldSession::Live()) session->SetCameraLevel(0, nullptr);
    ScriptNode::Stop();
    FireOn(wires_);
    done_ = true;
}

// A node destroyed in the middle of a scene still posts the closing message for its "igcs_enter".
// The wires do not fire.
CutsceneNode::~CutsceneNode() {
    if (IsRunning()) PresentationPost("igcs_leave");
}

// ---- music ----

void MusicTypeNode::LoadProperties(PropertyReader& reader) {
    uint32_t type = 0;
    if (reader.GetEnum("pMusicType", &type)) type_ = int32_t(type);
}

// Values outside 1 to 3 are sent as 0, so starting a node with no type still sets the music.
void MusicTypeNode::Start() { NodePort().SetMusicType(type_ >= 1 && type_ <= 3 ? type_ : 0); }

// ---- camera ----

int32_t CameraNode::PlayerCameraKind(int32_t type) {
    static constexpr int32_t kKinds[7] = {19, 20, 21, 18, 22, 23, 16};
    // Type 5 gives 19, type 8 gives 18 and type 11 gives 16. The range test keeps the index within
    // the seven entries.
    return type >= 5 && type <= 11 ? kKinds[type - 5] : -1;
}

void CameraNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    uint32_t type = 1;
    float blend = 0.0f, duration = 0.0f;
    if (!reader.GetWireCollection("pWireCollection", &wires_) || !reader.GetActor("pTarget", &target_) ||
        !reader.GetFlags("pFlags", &flags_) || !reader.GetEnum("pCameraType", &type) ||
        !reader.GetFloat("pBlendTime", &blend) || !reader.GetFloat("pDuration", &duration))
        return;
    type_ = int32_t(type);
    // Seconds as whole ticks; negative or absurd times count as none.
    blendTicks_ = 0;
    // Zero means no timed end, because Update counts from 1 and never meets it.
    durationTicks_ = 0;
    // 2.5 s become 300 ticks. The upper limit keeps the product at 120 million, within 32 bits,
    // and a value that is no number fails both comparisons.
    if (blend > 0.0f && blend < 1.0e6f) WholePart(blend * 120.0f, &blendTicks_);
    if (duration > 0.0f && duration < 1.0e6f) WholePart(duration * 120.0f, &durationTicks_);
    if (type_ == 13) {
        reader.GetFloat("pThrillCamZoom", &zoom_);
        reader.GetFloat("pThrillCamBlur", &blur_);
        reader.GetFloat("pThrillCamSpeed", &speed_);
    }
    loaded_ = true;
}

void CameraNode::Start() {
    // After one stop the node starts again only with bit 1 of the flags.
    if (!loaded_ || IsRunning() || (stoppedOnce_ && !(flags_ & 2u))) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    ticks_ = 0;
    CameraInterface* camera = nullptr;
    // Type 1 asks the target itself for a camera, activating it first. The other accepted types
    // are made by the port, with a kind of -1 for types 2 and 13.
    if (type_ == 1) {
        if (target_) {
            target_->Activate();
            if (auto* source = QueryInterface<CameraSource>(target_)) camera = source->CreateCamera();
        }
    } else if (type_ == 2 || type_ == 13 || PlayerCameraKind(type_) >= 0) {
        camera = NodePort().MakeCamera(type_, PlayerCameraKind(type_), target_, zoom_, blur_, speed_);
    }
    WorldSession* session = WorldSession::Live();
    // The node keeps running without a camera, so its duration still passes and its wires still
    // fire.
    if (!camera || !session) return;
    installed_ = true;
    // A blend needs a camera already on the level to start from; otherwise the new one is set at
    // once.
    if (session->IsCameraLevelSet(0) && blendTicks_ != 0) session->ForwardToCameraLevel(0, camera, blendTicks_);
    else session->SetCameraLevel(0, camera);
}

int32_t CameraNode::Update() {
    ++ticks_;
    // The wires fire only here, when the time has run out. A Stop from outside ends the node
    // without them.
    if (ticks_ == durationTicks_) {
        Stop();
        FireOn(wires_);
    }
    return 1;
}

// Leaves the camera on its level; only the destructor clears that.
void CameraNode::Stop() {
    if (!IsRunning()) return;
    stoppedOnce_ = true;
    ScriptNode::Stop();
}

// Clears the level only if this node installed a camera, so an unused node does not disturb
// another's.
CameraNode::~CameraNode() {
    if (!installed_) return;
    if (WorldSession* session = WorldSession::Live()) session->SetCameraLevel(0, nullptr);
}

// ---- zone sound ----

void ZoneSoundNode::LoadProperties(PropertyReader& reader) {
    // Uninitialised until GetBytes8 succeeds, and so split only when loaded_ is true.
    uint8_t audio[8];
    float fade = fadeDistance_;
    loaded_ = reader.GetBytes8("pAudio", audio) && reader.GetFloat("pFadeDistance", &fade) &&
              reader.GetActor("pZone", &zone_);
    // The distance sets the sleep between tests: one that is no number keeps the default.
    if (std::isfinite(fade)) fadeDistance_ = fade;
    else platform::DebugPrintf("ZoneSoundNode: \"pFadeDistance\" %g refused, default %g kept\n", double(fade),
                               double(fadeDistance_));
    if (loaded_) SplitAudioWords(audio, &bank_, &sample_);
}

void ZoneSoundNode::VoiceDone(int32_t event, void* user) {
    // The finished voice is forgotten but playing_ stays true, so the sound does not start again
    // until the player has left the range and come back.
    if (event == 0 && user) static_cast<ZoneSoundNode*>(user)->voice_ = nullptr;
}

void ZoneSoundNode::ReleaseVoice() {
    // The member is cleared before the release, so a completion call made during it finds nothing
    // left to clear.
    void* voice = voice_;
    voice_ = nullptr;
    if (voice) NodePort().VoiceRelease(voice);
}

// The voice was given a pointer to this node for its completion call, so it is released before the
// node goes.
ZoneSoundNode::~ZoneSoundNode() { ReleaseVoice(); }

void ZoneSoundNode::Start() {
    if (loaded_ && !IsRunning()) ScriptNode::Start();
}

void ZoneSoundNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    playing_ = false;
    ReleaseVoice();
    ScriptNode::Stop();
}

int32_t ZoneSoundNode::Update() {
    PlayerControlHook* player = NodePlayer();
    if (!player) return 1;
    auto* zone = QueryInterface<ZoneInterface>(zone_);
    // Without a usable zone there is nothing to measure, so the node sleeps the longest time.
    if (!zone) return kMaxSleep;
    Vec4 at;
    player->GetPosition(&at);
    const float d = zone->SignedDistance(at);
    // Written as a negation so that a distance that is no number counts as outside.
    if (!(d < fadeDistance_)) {
        if (playing_) ReleaseVoice();
        playing_ = false;
        const float beyond = d - fadeDistance_;
        // A distance that is no number (a player off in NaN) tests again next tick.
        int32_t whole = 0;
        // Sleeps about one tick per unit left: 37.6 units beyond the range give 38 ticks, and 119
        // or more give 120.
        return beyond >= float(kMaxSleep - 1) ? kMaxSleep : WholePart(beyond, &whole) ? whole + 1 : 1;
    }
    ScriptNodePort& port = NodePort();
    if (!playing_ && !voice_) {
        // No voice to be had now: try again next tick.
        void* voice = port.PlaySample(bank_, sample_, false);
        if (!voice) return 1;
        voice_ = voice;
        port.VoiceSetCompletion(voice, &VoiceDone, this);
        port.VoicePlay(voice, 1.0f, 0.0f);
    }
    // Tested again because the completion call may have cleared the voice, now or on an earlier
    // tick.
    if (voice_) {
        // With a fade distance of 20, a player 5 units outside hears 0.75, and one inside the zone
        // full volume. The division is reached only for 0 < d < fadeDistance_, so the divisor is
        // above zero.
        port.VoiceSetVolume(voice_, d <= 0.0f ? 1.0f : 1.0f - d / fadeDistance_);
        playing_ = true;
    }
    return 1;
}
