/*
 * A camera slot answers matrix and view requests from the override if there is one and from the
 * owner otherwise, while Update ticks both, so the owner is up to date when the override goes
 * away.
 */
#include "cameras/CameraView.h"

#include "cameras/CameraTransitions.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

VELKOR_REGISTER_OBJECT(CameraView, CreateOnHeap<CameraView>);

void CameraViewRecord::Reset() {
    matrix = Mat44::Identity();
    fieldOfView = CameraWideDisplay() ? kWideFieldOfView : kNarrowFieldOfView;
    motionBlur = 0.0f;
    timeScale = 1.0f;
    blendOutMode = ViewModeRequest{};
    blendInMode = ViewModeRequest{};
    viewMode = ViewModeRequest{};
}

CameraView::~CameraView() {
    DestroyPooled(override_);
    DestroyPooled(owner_);
}

CameraView* CameraView::Init(CameraInterface* owner, CameraInterface* override) {
    owner_ = owner;
    override_ = override;
    return this;
}

Mat44* CameraView::GetMatrix(Mat44* out) { return Shown()->GetMatrix(out); }

void CameraView::Update() {
    owner_->Update();
    if (override_) override_->Update();
}

void CameraView::GetView(CameraViewRecord* record) { Shown()->GetView(record); }

void CameraView::SetOverride(CameraInterface* camera) {
    DestroyPooled(override_);
    override_ = camera;
}

void CameraView::BlendOverride(CameraInterface* camera, uint32_t duration) {
    if (!override_) {
        SetOverride(camera);
        return;
    }
    // The blend takes over the old override and destroys it when it finishes, so override_ is
    // replaced here without DestroyPooled.
    override_ = NewCameraBlend(override_, camera, duration);
}
