/*
 * Moves the picture from one camera to another, by an eased blend or by a delayed cut, and can
 * freeze a camera's view. Blend and switch own both cameras and drive them from their own Update.
 * When the change is done, the old camera is destroyed and the new one takes the from_ place, so a
 * null to_ marks a finished transition that merely forwards.
 */
#include "cameras/CameraTransitions.h"

#include "cameras/CameraGeometry.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

VELKOR_REGISTER_OBJECT(CameraBlendTransition, CreateOnHeap<CameraBlendTransition>);
VELKOR_REGISTER_OBJECT(CameraSwitch, CreateOnHeap<CameraSwitch>);
VELKOR_REGISTER_OBJECT(SnapshotCamera, CreateOnHeap<SnapshotCamera>);

// ---- CameraBlendTransition ----

CameraBlendTransition::~CameraBlendTransition() {
    DestroyPooled(to_);
    DestroyPooled(from_);
}

CameraBlendTransition* CameraBlendTransition::Init(CameraInterface* from, CameraInterface* to, uint32_t duration) {
    from_ = from;
    to_ = to;
    duration_ = duration;
    elapsed_ = 0;
    // Nothing to ease over: the eased factor would divide by zero and the blend never end.
    if (duration_ == 0 && to_) Finish();
    return this;
}

void CameraBlendTransition::Finish() {
    DestroyPooled(from_);
    from_ = to_;
    to_ = nullptr;
}

// Half a cosine wave from 0 to 1, with fraction as the part of a tick past elapsed_. For a
// duration of 120, a sum of 30 gives about 0.15 and 60 gives 0.5.
float CameraBlendTransition::Ease(float fraction) const {
    return (1.0f - CosApprox(kPi * (fraction + static_cast<float>(elapsed_)) / static_cast<float>(duration_))) /
           2.0f;
}

void CameraBlendTransition::Update() {
    if (to_) {
        elapsed_ += 1;
        // Finish moves the new camera into from_, which is updated below. The else branch keeps it
        // from being updated twice in that tick.
        if (elapsed_ == duration_)
            Finish();
        else
            to_->Update();
    }
    from_->Update();
}

Mat44* CameraBlendTransition::GetMatrix(Mat44* out) {
    if (!to_) return from_->GetMatrix(out);
    Mat44 a, b;
    from_->GetMatrix(&a);
    to_->GetMatrix(&b);
    return BlendMatrix(out, a, b, Ease(1.0f));
}

void CameraBlendTransition::GetView(CameraViewRecord* record) {
    // Before the first Update only the old camera is shown.
    if (elapsed_ == 0 || !to_) {
        from_->GetView(record);
        return;
    }
    // Each camera fills its own copy of the caller's record, so neither sees the other's values.
    // Fields not blended below keep what the caller passed in.
    CameraViewRecord a = *record;
    CameraViewRecord b = *record;
    from_->GetView(&a);
    to_->GetView(&b);
    const float t = Ease(CameraClockFraction());
    BlendMatrix(&record->matrix, a.matrix, b.matrix, t);
    record->fieldOfView = LerpFloat(a.fieldOfView, b.fieldOfView, t);
    record->motionBlur = LerpFloat(a.motionBlur, b.motionBlur, t);
    record->timeScale = LerpFloat(a.timeScale, b.timeScale, t);
    // The incoming camera's view mode takes precedence over the outgoing one's.
    if (b.blendInMode.holder)
        record->viewMode = b.blendInMode;
    else if (a.blendOutMode.holder)
        record->viewMode = a.blendOutMode;
}

CameraInterface* NewCameraBlend(CameraInterface* from, CameraInterface* to, uint32_t duration) {
    auto* blend = static_cast<CameraBlendTransition*>(ObjectFactory::Create(ObjectId::CameraBlendTransition));
    return blend->Init(from, to, duration);
}

// ---- CameraSwitch ----

CameraSwitch::~CameraSwitch() {
    DestroyPooled(to_);
    DestroyPooled(from_);
}

CameraSwitch* CameraSwitch::Init(CameraInterface* from, CameraInterface* to) {
    from_ = from;
    to_ = to;
    // The first Update runs both cameras and the second cuts, so the new camera has had two
    // updates before it is shown.
    countdown_ = 2;
    justCut_ = 0;
    return this;
}

void CameraSwitch::Update() {
    if (to_) {
        countdown_ -= 1;
        if (countdown_ == 0) {
            DestroyPooled(from_);
            from_ = to_;
            to_ = nullptr;
            if (CameraAudioListener* listener = GetCameraAudioListener()) listener->ForceListenerUpdate();
            justCut_ = 1;
        } else {
            to_->Update();
        }
    }
    from_->Update();
}

Mat44* CameraSwitch::GetMatrix(Mat44* out) { return from_->GetMatrix(out); }

void CameraSwitch::GetView(CameraViewRecord* record) {
    from_->GetView(record);
    // Only the first view after the cut loses its blur, because reading it clears the flag.
    if (justCut_) {
        record->motionBlur = 0.0f;
        justCut_ = 0;
    }
}

// ---- SnapshotCamera ----

SnapshotCamera* SnapshotCamera::Capture(CameraInterface* camera) {
    // Reset gives defaults to fields the camera's GetView leaves alone. The camera pointer itself
    // is not stored.
    record_.Reset();
    camera->GetView(&record_);
    return this;
}

Mat44* SnapshotCamera::GetMatrix(Mat44* out) {
    *out = record_.matrix;
    return out;
}

void SnapshotCamera::GetView(CameraViewRecord* record) { *record = record_; }
