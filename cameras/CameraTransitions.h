#pragma once
// Cameras that join two cameras while the shown camera changes, and a frozen picture:
// - CameraBlendTransition (ObjectFactory 323) eases from one camera to the other over a number
//   of ticks (matrix through quaternions, lens values linearly, one cosine-eased factor);
// - CameraSwitch (ObjectFactory 322) shows the old camera one more tick while the new one
//   settles, then cuts, refreshes the audio listener and drops the motion blur of that frame;
// - SnapshotCamera (ObjectFactory 343) keeps one captured view.
// The wrappers own both cameras (to, then from, are destroyed with them); once finished they
// hold only the new camera and forward to it.
#include "cameras/CameraInterface.h"

class CameraBlendTransition : public CameraInterface {
public:
    ~CameraBlendTransition() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // A duration of 0 finishes the blend at once: from is destroyed and to kept.
    CameraBlendTransition* Init(CameraInterface* from, CameraInterface* to, uint32_t duration);
    // (1 - cos(pi (fraction + elapsed) / duration)) / 2.
    float Ease(float fraction) const;

    CameraInterface* From() const { return from_; }
    CameraInterface* To() const { return to_; }
    uint32_t Elapsed() const { return elapsed_; }

private:
    void Finish();

    CameraInterface* from_ = nullptr;
    CameraInterface* to_ = nullptr;  // null once the blend has finished
    uint32_t duration_ = 0;
    uint32_t elapsed_ = 0;
};

// A new blend from `from` to `to` over duration ticks, which owns both.
CameraInterface* NewCameraBlend(CameraInterface* from, CameraInterface* to, uint32_t duration);

class CameraSwitch : public CameraInterface {
public:
    ~CameraSwitch() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    CameraSwitch* Init(CameraInterface* from, CameraInterface* to);

    CameraInterface* From() const { return from_; }
    CameraInterface* To() const { return to_; }

private:
    CameraInterface* from_ = nullptr;
    CameraInterface* to_ = nullptr;  // null after the cut
    int32_t countdown_ = 2;
    uint8_t justCut_ = 0;  // set on the tick of the cut, cleared by the next GetView
};

class SnapshotCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override {}
    void GetView(CameraViewRecord* record) override;

    // Freezes the camera's current view; the camera is not kept.
    SnapshotCamera* Capture(CameraInterface* camera);

private:
    CameraViewRecord record_{};
};
