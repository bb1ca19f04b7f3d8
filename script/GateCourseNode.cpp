/*
 * Runs a driving course against the mission timer. LoadProperties decodes the cone positions from
 * a blob, and SetUp, called by Start, looks up the world's cone at each position and shows the
 * first ones. After the lead-in, Update checks for failure and then lets GateTest compare the
 * vehicle's last move with the cones; a hit goes to Pass, which advances next_ and moves the shown
 * window. For each slot coneObject_ is zero when no cone is held there, and flags_ tells whether
 * its cone is on show. Success and failure both go through Outcome, which fires one wire per run,
 * and CleanUp, which marks the run finished.
 */
#include "script/GateCourseNode.h"

#include <cmath>
#include <cstring>

#include "core/Factory.h"
#include "script/PropertyReader.h"
#include "script/SetPiecePorts.h"
#include "core/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionTimer.h"

VELKOR_REGISTER_OBJECT(GateCourseNode, CreateOnHeap<GateCourseNode>);

namespace {

// The header holds three 16-bit words at offsets 0, 2 and 4: the kind, a word that must be zero,
// and the count. Each record starts with x, y and z as floats; its last four bytes are not read.
constexpr uint32_t kGateHeaderBytes = 16;
constexpr uint32_t kGateRecordBytes = 16;
constexpr float kGateConeSearch = 10.0f;
// A single checkpoint is passed when the vehicle's move comes this close to it, horizontally.
constexpr float kGateCheckpointRadius = 4.0f;
constexpr float kGateResultSeconds = 3.0f;
constexpr float kGateBonusSeconds = 1.0f;

MissionTimer* GateTimer() { return ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer); }

// Cross product in the ground plane, zero when the two directions are parallel.
float GateCross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// Horizontal distance from point c to the segment a-b.
float GateSegmentDistance(const Vec4& a, const Vec4& b, const Vec4& c) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    // t is the nearest point's place along the segment, clamped to its ends. From (0,0) to (10,0)
    // with c at (4,3), t is 0.4 and the distance 3. A segment of zero length keeps t at 0, which
    // avoids a division by zero and measures from the point a.
    float t = 0.0f;
    if (len2 > 0.0f) t = ((c.x - a.x) * dx + (c.z - a.z) * dz) / len2;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float px = a.x + t * dx - c.x, pz = a.z + t * dz - c.z;
    return std::sqrt(px * px + pz * pz);
}

// Put together byte by byte, low byte first, so the pointer needs no alignment.
uint16_t GateU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

float GateF32(const uint8_t* p) {
    float f;
    // Copying the bytes avoids a misaligned or wrongly typed read through the blob pointer.
    std::memcpy(&f, p, 4);
    return f;
}

}  // namespace

GateCourseNode::~GateCourseNode() { ReleaseCones(); }

bool GateCourseNode::SegmentsCross(const Vec4& p0, const Vec4& p1, const Vec4& c0, const Vec4& c1) {
    const float d1x = p1.x - p0.x, d1z = p1.z - p0.z;
    const float d2x = c1.x - c0.x, d2z = c1.z - c0.z;
    // Solves p0 + t*d1 = c0 + u*d2; the segments meet when t and u both lie within 0 to 1. A move
    // from (0,0) to (0,10) across cones at (-2,5) and (2,5) gives a denom of -40 and 0.5 for both.
    // A vehicle that stands still has no direction, so denom is 0 and it crosses nothing.
    const float denom = GateCross2(d1x, d1z, d2x, d2z);
    if (denom == 0.0f) return false;
    const float ex = c0.x - p0.x, ez = c0.z - p0.z;
    const float t = GateCross2(ex, ez, d2x, d2z) / denom;
    const float u = GateCross2(ex, ez, d1x, d1z) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

void GateCourseNode::LoadProperties(PropertyReader& reader) {
    // Cleared first, so a load that fails halfway leaves a node that Start refuses.
    loaded_ = false;
    coneDataValid_ = false;
    if (!reader.GetWireCollection("pWireCollection", &wires_) || !reader.GetEnum("pAction", &action_) ||
        !reader.GetActor("pVehicle", &vehicleActor_))
        return;
    reader.GetInt("pLeadTime", &leadTime_);
    if (ConeCourse()) {
        const uint8_t* blob = nullptr;
        uint32_t length = 0;
        // A blob that cannot be read leaves the node unloaded. One that is read but malformed
        // still loads the node, with coneDataValid_ false, and SetUp then refuses to start.
        if (!reader.GetAlignedBlobSized("pConeData", &blob, &length)) return;
        reader.GetInt("pStartTime", &startTime_);
        // The stored count is not trusted: the blob must hold every record it names.
        if (length >= kGateHeaderBytes) {
            kind_ = GateU16(blob);
            const uint16_t stop = GateU16(blob + 2);
            const int32_t count = GateU16(blob + 4);
            // Kind 4 stores two cones per gate, so a count of 10 means 20 slots and at least 16 +
            // 320 = 336 bytes. With kMaxSlots at 64 that allows 32 gates.
            const int32_t slots = kind_ == 4 ? count * 2 : count;
            if (stop == 0 && (kind_ == 3 || kind_ == 4) && slots <= kMaxSlots &&
                length >= kGateHeaderBytes + kGateRecordBytes * uint32_t(slots)) {
                slots_ = slots;
                for (int32_t i = 0; i < slots; ++i) {
                    const uint8_t* r = blob + kGateHeaderBytes + kGateRecordBytes * uint32_t(i);
                    conePos_[i] = Vec4(GateF32(r), GateF32(r + 4), GateF32(r + 8), 1.0f);
                }
                coneDataValid_ = true;
            }
        }
    }
    // The timer is only prepared here, hidden and paused; Update shows and starts it when the
    // lead-in is over.
    if (MissionTimer* timer = GateTimer()) {
        timer->SetVisible(false);
        timer->SetPaused(true);
        timer->SetCountingUp(false);
        timer->SetValue(float(startTime_));
    }
    loaded_ = true;
}

Vec4 GateCourseNode::VehiclePosition() const {
    Mat44 m;
    if (vehicle_ && SetPieces().VehicleMatrix(vehicle_, &m)) return m.TranslationRow();
    // Without a matrix the last known position stands in, so the move tested by GateTest has zero
    // length.
    return lastPos_;
}

bool GateCourseNode::SetUp() {
    if (ConeCourse() && !coneDataValid_) return false;
    SetPiecePorts& ports = SetPieces();
    SetPieceVehicle* vehicle = ports.ActorVehicle(vehicleActor_);
    Mat44 m;
    if (!vehicle || !ports.VehicleMatrix(vehicle, &m)) return false;
    // Runs only after the checks above, so a refused start changes nothing. It must come before
    // the search, because coneObject_ is overwritten there and cones held from an earlier run
    // would stay retired.
    ReleaseCones();
    leadStart_ = runStart_ = SetPieceNow();
    if (ConeCourse()) {
        int32_t found = 0;
        for (int32_t i = 0; i < slots_; ++i) {
            coneObject_[i] = ports.FindCone(conePos_[i], kGateConeSearch);
            flags_[i] = 0;
            if (!coneObject_[i]) continue;
            // Only cones that were found use up the window; a slot without one keeps a zero object
            // and is skipped.
            if (found++ < Window()) flags_[i] = 1;
            else ports.SetConeRetired(coneObject_[i], true);
        }
    }
    refreshPending_ = false;
    ports.SetSideRate(0.0f, 0);
    ports.SetCollisionClass(vehicle, 0);
    vehicle_ = vehicle;
    // The first tested move starts from here, not from where an earlier run ended.
    lastPos_ = m.TranslationRow();
    passed_ = 0;
    next_ = 0;
    finished_ = succeeded_ = failed_ = outcomeFired_ = timerStarted_ = false;
    for (Popup& p : popups_) p = Popup();
    return true;
}

void GateCourseNode::Start() {
    if (!loaded_ || IsRunning() || !SetUp()) return;
    ScriptNode::Start();
}

void GateCourseNode::Outcome(bool success) {
    // A finished run can still be stopped from outside; this keeps that Stop from firing a second,
    // perhaps opposite, wire.
    if (outcomeFired_) return;
    outcomeFired_ = true;
    if (success) FireOn(wires_);
    else FireOff(wires_);
}

void GateCourseNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    // A course without cones counts a stop as success; a cone course does so only when its last
    // slot has been passed.
    if (!ConeCourse() || next_ >= slots_) {
        Outcome(true);
    } else {
        Outcome(false);
        // Has to be set before CleanUp, which leaves the timer alone on a failure.
        failed_ = true;
        CleanUp();
    }
    ScriptNode::Stop();
}

void GateCourseNode::CleanUp() {
    MissionTimer* timer = GateTimer();
    if (timer && !failed_) timer->SetPaused(true);
    SetPiecePorts& ports = SetPieces();
    if (SetPieceVehicle* v = ports.PlayerVehicle()) ports.ClearDriveInput(v);
    if (timer && timer->GetValue() <= 0.0f && !failed_) {
        timer->SetValue(0.0f);
        timer->SetVisible(false);
    }
    // CleanUp can run again when a finished course is stopped, so the time of the first finish is
    // kept.
    if (!finished_) finishTime_ = SetPieceNow();
    finished_ = true;
}

void GateCourseNode::ReleaseCones() {
    for (int32_t i = 0; i < slots_; ++i) {
        if (coneObject_[i]) SetPieces().SetConeRetired(coneObject_[i], false);
        coneObject_[i] = 0;
        flags_[i] = 0;
    }
    // Pass moves the latest cones out of their slots into passedObject_, so the loop above does
    // not reach them.
    for (uint32_t& object : passedObject_) {
        if (object) SetPieces().SetConeRetired(object, false);
        object = 0;
    }
}

void GateCourseNode::Refresh(int32_t from) {
    SetPiecePorts& ports = SetPieces();
    // The window is counted in slots here: for kind 3 and from = 6 it covers slots 6 to 30, cut
    // off at the end of the course.
    for (int32_t i = from; i < slots_ && i < from + Window(); ++i) {
        if (flags_[i] || !coneObject_[i]) continue;
        ports.SetConeRetired(coneObject_[i], false);
        flags_[i] = 1;
    }
}

bool GateCourseNode::LeftCourse(const Vec4& at) const {
    // With no slots the loop below would find no near cone and report the vehicle as gone.
    if (!ConeCourse() || slots_ == 0) return false;
    for (int32_t i = 0; i < slots_; ++i) {
        const float dx = conePos_[i].x - at.x, dz = conePos_[i].z - at.z;
        // Squared distances spare the root. One cone within the limit is enough, and passed ones
        // count too because conePos_ keeps their positions.
        if (dx * dx + dz * dz <= kLeaveDistance * kLeaveDistance) return false;
    }
    return true;
}

void GateCourseNode::PushPopup() {
    // Shifts from the back so no entry is overwritten before it is copied; the oldest drops out.
    for (int32_t i = kPopups - 1; i > 0; --i) popups_[i] = popups_[i - 1];
    popups_[0] = Popup{kPopupTicks, 1.0f, 0.4f};
}

void GateCourseNode::Pass(int32_t last, bool clean) {
    SetPiecePorts& ports = SetPieces();
    if (clean) {
        if (MissionTimer* timer = GateTimer()) timer->SetValue(timer->GetValue() + kGateBonusSeconds);
        ++passed_;
        PushPopup();
    }
    // The cones passed the time before go now; those just passed stay in sight until the next
    // pass; any earlier slot still holding a cone was skipped and goes too.
    for (uint32_t& object : passedObject_) {
        if (object) ports.SetConeRetired(object, true);
        object = 0;
    }
    // A gate takes two slots, so last = 5 covers 4 and 5, while a checkpoint covers only its own
    // slot. That is why passedObject_ needs two entries.
    const int32_t first = kind_ == 4 ? last - 1 : last;
    for (int32_t i = first; i <= last; ++i) {
        if (i < 0) continue;
        passedObject_[i - first] = coneObject_[i];
        // Emptying the slot keeps GateTest from choosing this cone again.
        coneObject_[i] = 0;
        flags_[i] = 0;
    }
    for (int32_t i = 0; i < first; ++i)
        if (coneObject_[i]) {
            ports.SetConeRetired(coneObject_[i], true);
            coneObject_[i] = 0;
            flags_[i] = 0;
        }
    holdStart_ = SetPieceNow();
    refreshPending_ = true;
    next_ = last + 1;
    // Checkpoints move the window on at once; gates wait until Update sees the hold run out.
    if (kind_ == 3) Refresh(next_);
    if (next_ >= slots_) {
        Outcome(true);
        succeeded_ = true;
        CleanUp();
    }
}

bool GateCourseNode::PassesCheckpoint(int32_t slot, const Vec4& from, const Vec4& to) const {
    // Measuring against the whole move instead of its end point catches a fast vehicle that jumps
    // past the checkpoint within one update.
    return GateSegmentDistance(from, to, conePos_[slot]) < kGateCheckpointRadius;
}

void GateCourseNode::GateTest() {
    const Vec4 now = VehiclePosition();
    SetPiecePorts& ports = SetPieces();
    if (kind_ == 3) {
        // Checkpoints must be taken in order, since only slot next_ is tested. A slot with no cone
        // object can still be passed and counts as clean.
        if (next_ < slots_ && PassesCheckpoint(next_, lastPos_, now)) {
            const uint32_t object = coneObject_[next_];
            Pass(next_, !(object && ports.ConeKnocked(object)));
        }
    } else {
        // The gate nearest to the vehicle among the slots still holding a cone.
        int32_t nearest = 0;
        float best = 0.0f;
        bool any = false;
        for (int32_t i = 0; i < slots_; ++i) {
            if (!coneObject_[i]) continue;
            Vec4 d;
            d.SubXyz(conePos_[i], now);
            const float dist = d.LengthXyz();
            if (!any || dist < best) nearest = i, best = dist, any = true;
        }
        if (!any) nearest = next_;
        // Rounds down to the first cone of the pair: slot 7 belongs to the gate in slots 6 and 7.
        const int32_t a = nearest & ~1;
        // Gates before next_ are refused, but a later one is accepted, and Pass then retires the
        // skipped cones.
        if (a + 1 < slots_ && a >= next_) {
            const Vec4& c0 = conePos_[a];
            const Vec4& c1 = conePos_[a + 1];
            const float low = c0.y < c1.y ? c0.y : c1.y;
            // The crossing test ignores height, so a vehicle more than 0.5 below the lower cone,
            // such as on a road underneath, is ruled out here.
            if (SegmentsCross(lastPos_, now, c0, c1) && now.y > low - 0.5f) {
                // Knocking either cone costs the bonus second, but the gate still counts as
                // passed.
                const bool knocked = (coneObject_[a] && ports.ConeKnocked(coneObject_[a])) ||
                                     (coneObject_[a + 1] && ports.ConeKnocked(coneObject_[a + 1]));
                Pass(a + 1, !knocked);
            }
        }
    }
    // Updated on every test, hit or not, so that successive moves join without a gap.
    lastPos_ = now;
}

int32_t GateCourseNode::Update() {
    startTexts_ = false;
    MissionTimer* timer = GateTimer();
    if (timer && timer->GetValue() < 0.0f) {
        timer->SetValue(0.0f);
        timer->SetPaused(true);
    }
    const float now = SetPieceNow();
    if (refreshPending_ && now - holdStart_ >= kHoldSeconds) {
        Refresh(next_);
        refreshPending_ = false;
    }
    // One second is added to the lead time, so a leadTime_ of 3 starts the run after 4 seconds.
    if (now - leadStart_ >= float(leadTime_ + 1)) {
        if (finished_) {
            // After success the node stays for three seconds so Draw can show the result, then
            // stops itself. A failed course waits for a Stop from outside.
            if (succeeded_ && now - finishTime_ >= kGateResultSeconds) ScriptNode::Stop();
        } else if (!timerStarted_) {
            if (timer) {
                timer->SetVisible(true);
                timer->SetPaused(false);
            }
            timerStarted_ = true;
        } else if ((timer && timer->GetValue() <= 0.0f) || (vehicle_ && SetPieces().IsDisabled(vehicle_)) ||
                   LeftCourse(VehiclePosition())) {
            Outcome(false);
            failed_ = true;
            CleanUp();
        } else if (ConeCourse()) {
            // Reached only when none of the failure tests above applied, so a gate crossed on the
            // update that finds the timer at zero does not count.
            GateTest();
        }
    }
    for (Popup& p : popups_) {
        --p.ticksLeft;
        // Fading by 0.005 takes the alpha from 1 to 0 in 200 updates, which matches kPopupTicks;
        // by then the scale has shrunk from 0.4 to about 0.2.
        p.alpha = p.alpha - 0.005f < 0.0f ? 0.0f : p.alpha - 0.005f;
        p.scale = p.scale - 0.001f < 0.15f ? 0.15f : p.scale - 0.001f;
    }
    return 1;
}

void GateCourseNode::Draw(RenderView* view) {
    if (SetPieceReplayPlayback()) return;
    SetPiecePorts& ports = SetPieces();
    const float now = SetPieceNow();
    const float elapsed = now - leadStart_;
    const float lead = float(leadTime_ + 1);
    if (elapsed < lead) {
        if (ConeCourse()) {
            int32_t s = 0;
            // With a lead of 4, an elapsed 0.5 rounds up to 4 and gives s = 3, drawing text 0; 1.5
            // draws text 1 and 2.5 text 2. In the last second s is 0 and no number is drawn.
            if (WholePart(std::ceil(lead - elapsed), &s)) --s;
            if (s >= 1 && s <= 3) ports.DrawText(view, 3 - s, 0, 1.0f, 0.8f);
            ports.DrawText(view, 8, 0, 1.0f, 0.8f);
        }
    } else if (passed_ == 0 && elapsed < lead + 2.0f) {
        ports.DrawText(view, 3, 0, 1.0f, 0.8f);
    } else {
        ports.DrawText(view, 9, passed_, 1.0f, 0.8f);
    }
    if (finished_ && !failed_) {
        MissionTimer* timer = GateTimer();
        ports.DrawText(view, timer && timer->GetValue() <= 0.0f ? 7 : 4, 0, 1.0f, 0.8f);
    }
    if (!finished_)
        for (const Popup& p : popups_)
            if (p.ticksLeft > 0) ports.DrawText(view, 6, 0, p.alpha, p.scale);
}
