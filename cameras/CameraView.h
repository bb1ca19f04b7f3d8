#pragma once
// CameraView (ObjectFactory 324): a camera slot holding an owner camera and an optional
// override shown over it. The owner keeps running underneath an override. Both belong to the
// view. Used by the world session's camera chain, the film director's stack and the camera
// mode objects.
#include "cameras/CameraInterface.h"

class CameraView : public CameraInterface {
public:
    ~CameraView() override;
    Mat44* GetMatrix(Mat44* out) override;
    // The owner, then the override.
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    CameraView* Init(CameraInterface* owner, CameraInterface* override);
    bool HasOverride() const { return override_ != nullptr; }
    // Destroys the current override and shows camera instead (null: the owner again).
    void SetOverride(CameraInterface* camera);
    // Blends from the current override to camera over duration ticks; with no override it is
    // SetOverride (there is nothing to blend from).
    void BlendOverride(CameraInterface* camera, uint32_t duration);

    CameraInterface* Owner() const { return owner_; }
    CameraInterface* Override() const { return override_; }

private:
    CameraInterface* Shown() const { return override_ ? override_ : owner_; }

    CameraInterface* owner_ = nullptr;
    CameraInterface* override_ = nullptr;
};
