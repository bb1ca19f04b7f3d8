/*
 * Runs a target shooting round around one shared TargetGallery service. The score node creates the
 * gallery and puts it in the service table; target nodes loaded afterwards draw their kind from
 * it, add their actor and record their hits there. The score node's Update compares the gallery's
 * counts with the ones it has already credited and changes the mission timer by the difference.
 * Its Stop only sets a request: Update then freezes the time, Draw shows the table, and after the
 * display time the node fires its wires and really stops.
 */
#include "script/GalleryNodes.h"

#include <cstdio>
#include <cstdlib>

#include "core/ImplementationSwitch.h"
#include "platform/Debug.h"
#include "script/NodeCreation.h"
#include "script/PropertyReader.h"
#include "script/TargetGallery.h"
#include "script/VehicleNodePorts.h"
#include "core/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionEntity.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionTimer.h"

VELKOR_REGISTER_OBJECT(GalleryScoreNode, CreateOnHeap<GalleryScoreNode>);
VELKOR_REGISTER_OBJECT(GalleryTargetNode, &CreateScriptNodeInPool<GalleryTargetNode>);
VELKOR_DECLARE_POOLED(GalleryTargetNode, kScriptNodePool);

namespace {

// The value starts as the fallback, so the default stands when GetInt writes nothing.
float GalleryIntProperty(PropertyReader& reader, const char* name, int32_t fallback) {
    int32_t value = fallback;
    reader.GetInt(name, &value);
    return float(value);
}

bool GalleryLivePlay() { return ImplementationSwitch::Current(GetGlobalSwitchId()) == 0; }

}  // namespace

// ---- score node ----

GalleryScoreNode::~GalleryScoreNode() {
    if (!gallery_) return;
    gallery_->ClearTargets();
    // The slot may by now hold another score node's gallery. Only our own is destroyed through the
    // table; otherwise ours is destroyed directly and the slot stays as it is.
    if (ServiceTable::Get(ServiceId::TargetGallery) == gallery_) ServiceTable::Destroy(ServiceId::TargetGallery);
    else DestroyPooled(gallery_);
}

void GalleryScoreNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    maxTime_ = GalleryIntProperty(reader, "pMaxTimeForSuccess", 90);
    perpBonus_ = GalleryIntProperty(reader, "pPerpBonus", -5);
    civBonus_ = GalleryIntProperty(reader, "pCivBonus", 10);
    displayTime_ = GalleryIntProperty(reader, "pScoreDisplayTime", 3);
    reader.GetTextRef("pTimeText", &timeText_);
    reader.GetTextRef("pBaddiesText", &baddiesText_);
    reader.GetTextRef("pCiviliansText", &civiliansText_);
    reader.GetTextRef("pTotalText", &totalText_);
    reader.GetTextRef("pWinAGunText", &winText_);
    int32_t civs = 6, total = 0;
    reader.GetInt("pNumberCivs", &civs);
    reader.GetInt("pTotalTargets", &total);
    // A repeated load reuses the gallery and only sets it up again.
    if (!gallery_) {
        // A second score node takes the slot over; the first keeps (and later destroys) its own.
        gallery_ = static_cast<TargetGallery*>(ServiceFactory::Create(ServiceId::TargetGallery));
        if (gallery_) ServiceTable::Set(ServiceId::TargetGallery, gallery_);
    }
    if (gallery_) gallery_->Setup(total, civs);
    perpsCounted_ = civsCounted_ = 0;
    finalTime_ = 0.0f;
    displaying_ = finishRequested_ = false;
    loaded_ = true;
}

void GalleryScoreNode::Start() {
    if (!loaded_) return;
    displaying_ = false;
    if (gallery_) gallery_->StopAllTargets();
    ScriptNode::Start();
}

void GalleryScoreNode::Stop() {
    // The base Stop is not called here, because Update must keep running to show the table.
    if (loaded_) finishRequested_ = true;
}

int32_t GalleryScoreNode::Update() {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    auto* timer = ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer);
    if (!displaying_) {
        if (timer && !timer->IsPaused() && gallery_) {
            // Credits each result once: with 3 hits, 1 of them counted and a bonus of 10, the
            // timer gains 20. Results that arrive while the timer is paused stay uncounted and are
            // credited once it runs again.
            for (; civsCounted_ < gallery_->GetHits(); ++civsCounted_) timer->SetValue(timer->GetValue() + civBonus_);
            for (; perpsCounted_ < gallery_->GetMisses(); ++perpsCounted_)
                timer->SetValue(timer->GetValue() + perpBonus_);
        }
        // Comes after the crediting, so results recorded before this update are part of
        // finalTime_.
        if (finishRequested_) {
            displaying_ = true;
            displayTimer_ = 0.0f;
            if (timer) {
                timer->SetPaused(true);
                finalTime_ = timer->GetValue();
            }
            ports->SetTargetArrow(false);
        }
        return 1;
    }
    // At 1/120 second per update the default 3 seconds last about 360 updates.
    displayTimer_ += kTick;
    if (displayTimer_ > displayTime_) {
        ports->SetTargetArrow(true);
        // The comparison is strict: with a limit of 90 a final time of exactly 90 wins nothing.
        // Draw uses the same test for the win text, so the two must change together.
        if (finalTime_ < maxTime_) ports->GiveWeapon(ports->PlayerCharacter(), 1, 1, true);
        FireOn(wires_);
        ScriptNode::Stop();
    }
    return 1;
}

void GalleryScoreNode::FormatSeconds(float seconds, char* out, uint32_t size) {
    // INT32_MIN is refused along with unusable values because its magnitude does not fit an
    // int32_t, which would make std::abs below undefined.
    int32_t minutes = 0, rest = 0;
    // A score that is no number of seconds (bonuses from damaged data) shows as dashes.
    if (!WholePart(seconds / 60.0f, &minutes) || !WholePart(seconds - 60.0f * float(minutes), &rest) ||
        minutes == INT32_MIN) {
        std::snprintf(out, size, "--:--");
        return;
    }
    // Both parts are tested because the minutes can be zero in a negative time: -5 seconds gives 0
    // and -5 and prints as "-0:05", while 75 prints as "1:15".
    if (minutes >= 0 && rest >= 0) std::snprintf(out, size, "%d:%.2d", minutes, rest);
    else std::snprintf(out, size, "-%d:%.2d", std::abs(minutes), std::abs(rest));
}

void GalleryScoreNode::Draw(RenderView*) {
    if (!GalleryLivePlay() || !displaying_) return;
    VehicleNodePorts* ports = GetVehicleNodePorts();
    constexpr float kLabelX = 0.175f, kValueX = 0.76875f, kTop = 0.36666667f, kRow = 0.06666667f;
    const TextRef labels[4] = {timeText_, baddiesText_, civiliansText_, totalText_};
    const float perps = float(perpsCounted_) * perpBonus_;
    const float civs = float(civsCounted_) * civBonus_;
    // finalTime_ already contains the bonuses, so the first row takes them out again to show the
    // bare time. A final 85 with 3 perps at -5 and 1 civilian at 10 gives the rows 90, -15, 10 and
    // 85.
    const float values[4] = {finalTime_ - perps - civs, perps, civs, finalTime_};
    for (int row = 0; row < 4; ++row) {
        const float y = kTop + kRow * float(row);
        ports->DrawText(labels[row], kLabelX, y, 0, 1.0f);
        char text[32];
        FormatSeconds(values[row], text, sizeof text);
        ports->DrawString(text, kValueX, y, 0, 1.0f);
    }
    if (finalTime_ < maxTime_) ports->DrawText(winText_, 0.0125f, kTop + kRow * 3.0f + 0.13333334f, 2, 1.0f);
}

// ---- target node ----

void GalleryTargetNode::LoadProperties(PropertyReader& reader) {
    reader.GetActor("pCivTarget", &civTarget_);
    reader.GetActor("pPerpTarget", &perpTarget_);
    int32_t maxTime = 3;
    reader.GetInt("pMaxTargetTime", &maxTime);
    maxTime_ = float(maxTime);
    auto* gallery = ServiceTable::Get<TargetGallery>(ServiceId::TargetGallery);
    if (!gallery) {
        platform::DebugOutput("GalleryTargetNode: no target gallery (its score node comes later), not loaded\n");
        return;
    }
    // The kind must be drawn before Chosen() is called, since Chosen() picks the actor by
    // civilian_.
    civilian_ = gallery->DrawNext();
    gallery->AddTarget(Chosen());
    counted_ = false;
    loaded_ = true;
}

void GalleryTargetNode::Move(bool raise) {
    // An actor without an AnimatedPropControl is left alone, so raising or lowering it does
    // nothing.
    auto* target = QueryInterface<AnimatedPropControl>(Chosen());
    if (target) GetVehicleNodePorts()->PlayAnimatedObject(target->GetTarget(), raise);
}

void GalleryTargetNode::Start() {
    if (!loaded_) return;
    auto* target = QueryInterface<AnimatedPropControl>(Chosen());
    elapsed_ = 0.0f;
    // A target that is already on is neither raised nor scored: marking it counted makes the next
    // Update stop the node without recording a result.
    if (target && target->IsOn()) counted_ = true;
    else Move(true);
    ScriptNode::Start();
}

int32_t GalleryTargetNode::Update() {
    auto* target = QueryInterface<AnimatedPropControl>(Chosen());
    if (target && target->IsOn()) {
        // counted_ is cleared only by LoadProperties, so a target started again after its hit
        // scores no second time.
        if (!counted_) {
            counted_ = true;
            // The slot is read again at the hit instead of keeping a pointer from the load,
            // because the score node may have destroyed the gallery since then.
            if (auto* gallery = ServiceTable::Get<TargetGallery>(ServiceId::TargetGallery)) gallery->RecordResult(civilian_);
        }
        Stop();
    }
    elapsed_ += kTick;
    if (elapsed_ > maxTime_) {
        // Not hit within maxTime_: the target is lowered and no result is recorded.
        Move(false);
        Stop();
    }
    return 1;
}

void GalleryTargetNode::Stop() {
    if (loaded_) ScriptNode::Stop();
}
