#pragma once
// The camera side of the film director:
// - DirectorShotCamera (ObjectFactory DirectorShotCamera): the camera one keyframe describes,
//   with the keyframe's speed and blur on its view; a cut-scene marker, or a keyframe without a
//   camera, shows the world session's chain view below the director. A keyframe whose target is
//   no longer tracked gets a rotating view on the first player instead and is marked lost.
// - DirectorPlaybackCamera (DirectorPlaybackCamera): shows the keyframes in order as the replay
//   runs, switching on the tick a keyframe starts; any list change rebuilds its shot.
// - DirectorCameraStack (DirectorCameraStack): the director's level-1 camera: the playback
//   camera under a camera view whose override blends (120 ticks) into a previewed shot while a
//   keyframe is built or edited; the camera input steers a previewed tripod.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/KeyframeList.h"

class ActionTarget;
class CameraView;
class EditableCamera;

class DirectorShotCamera : public CameraInterface {
public:
    static constexpr int32_t kSubstituteKind = 11;

    ~DirectorShotCamera() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    DirectorShotCamera* Build(const KeyframeRecord& k);
    // The tripod input port: the input moves a tripod's eye (and a plain tripod's angles) in the
    // shot data; other kinds ignore it.
    void OnInput(ActionTarget* input, float* shotData);
    bool IsLost() const { return lost != 0; }

    CameraInterface* inner = nullptr;  // owned; null: the chain view
    EditableCamera* editable = nullptr;  // inner, for tripods
    int32_t kind = 0;
    float speed = 1.0f;
    float motionBlur = 0.0f;
    uint8_t lost = 0;

private:
    CameraInterface* Shown() const;
};

DirectorShotCamera* DirectorCameraFromKeyframe(const KeyframeRecord& k);

class DirectorPlaybackCamera : public CameraInterface, public KeyframeObserver {
public:
    ~DirectorPlaybackCamera() override;
    Mat44* GetMatrix(Mat44* out) override;
    // Moves to the next keyframe on the tick it starts, then updates the shot.
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    void OnKeyframesChanged() override;

    DirectorPlaybackCamera* Init();

    int32_t current = -1;  // index of the keyframe shown; -1 for none
    DirectorShotCamera* shot = nullptr;  // owned
    KeyframeRecord shown{};

private:
    void Rebuild();
};

class DirectorCameraStack : public CameraInterface {
public:
    static constexpr uint32_t kPreviewBlendTicks = 120;

    ~DirectorCameraStack() override;
    Mat44* GetMatrix(Mat44* out) override;
    // The view, unless a preview runs (the director updates it then).
    void Update() override;
    // The view; no motion blur while the director speed is 0.
    void GetView(CameraViewRecord* record) override;

    DirectorCameraStack* Init();
    void TickPreview();
    // Keeps the running preview camera when k equals the previewed keyframe.
    void SetPreview(const KeyframeRecord& k, bool inputFlag);
    void EndPreview();
    float* PreviewShotData() { return preview.shot; }
    bool InputEnabled() const { return inputEnabled != 0; }
    bool CameraLost() const;
    // Once per frame: the preview blend runs while paused; the input steers the tripod.
    void FrameUpdate();
    DirectorPlaybackCamera* Playback() const;

    KeyframeRecord preview{};
    CameraView* view = nullptr;  // owned; owner the playback camera
    ActionTarget* input = nullptr;  // owned
    DirectorShotCamera* previewCamera = nullptr;  // held by the view's override
    uint8_t inputEnabled = 0;
};

// The camera in slot replaced by a blend from it to camera over ticks.
void PushCameraWithBlend(CameraInterface** slot, CameraInterface* camera, uint32_t ticks);
void DestroyCameraPooled(CameraInterface* camera);
