#pragma once
// The per-view part of the world renderer: the view's matrices, lights, fog and fade as the
// effects read them, its three draw lists, the frame record and projector records of the
// current frame, and the pending and first-frame flags. The world renderer registers it
// (giving the view id and the lists), resets it at every view-frame start and flushes it
// once per presented frame.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "platform/Display.h"
#include "render/DrawList.h"

struct DrawPart;
struct DrawRecord;

// Fog start, a second word, fog end, fog amount (a percentage), colour R, G, B, A (0-1).
struct FogBlock {
    float start;
    float second;
    float end;
    float amount;
    float red;
    float green;
    float blue;
    float alpha;
};
static_assert(sizeof(FogBlock) == 32);


// The batch records of one view frame: 6 geometry classes, 5 particle classes, 1 instances.
struct ViewFrameRecord {
    void* batches[12];
};

class ViewRenderer {
public:
    static constexpr int kMaxProjectorRecords = 8;
    static constexpr int kProjectorFloats = 16;
    static constexpr std::uint32_t kRenderStateFogColour = 34;

    ViewRenderer();

    void SetMatrices(const Mat44& viewProjection, const Mat44& camera, const Mat44& projection, const Mat44& view);
    // Alpha forced to 1; white while "Show Overdraw" is set.
    void SetAmbient(const Vec4& colour);
    // Colour alpha forced to 1; black while "Show Overdraw" is set.
    void SetLight(const Vec4& direction, const Vec4& colour);
    // The shadow direction (w forced to 1) and the light direction that goes with it.
    void SetShadow(const Vec4& shadowDirection, const Vec4& lightDirection);
    void SetFog(const FogBlock& fog) { m_fog = fog; }
    void SetFadeAmount(float amount) { m_fadeAmount = amount; }
    // A view drawn over another's picture (the HUD's radar) starts its flush with its viewport's
    // depth and stencil cleared, so the depth the views before it left there hides none of it.
    void SetClearsDepth(bool on) { m_clearsDepth = on; }
    bool ClearsDepth() const { return m_clearsDepth; }
    // Adds a projector record of 16 floats for this frame; false (dropped) when full.
    bool AddViewRecord(const float* record);

    // The fog constant (-1 / (end - start), end / (end - start), 1 - clamp(amount / 100, 0, 1),
    // 70) and the fog colour 0xFF RR GG BB from the view's fog block; the colour is set on the
    // display device too, when there is one.
    void FogFromView(float constant[4], std::uint32_t* colour) const;
    static std::uint32_t FogColour(const FogBlock& fog);
    // The same from the debug variables "FOG Start", "FOG End", "FOG Density" (the amount) and
    // "FOG Colour" (a grey level), when the override is on; false (nothing written) when off.
    static bool FogFromSettings(bool overrideOn, float constant[4], std::uint32_t* colour);
    // Sets the device viewport to the active viewport, origin and size scaled by the factors
    // when either exceeds 0.00001, and the fog colour.
    void ApplyViewport(platform::GpuDevice* device, float scaleX, float scaleY) const;

    // Registration (by the world renderer).
    std::int32_t ViewId() const { return m_viewId; }
    void SetViewId(std::int32_t id) { m_viewId = id; }
    DrawListSet* Lists() const { return m_lists; }
    void SetLists(DrawListSet* lists) { m_lists = lists; }
    DrawList* List(int index) const;
    void SetViewport(const platform::Viewport* viewport) { m_viewport = viewport; }
    const platform::Viewport* Viewport() const { return m_viewport; }

    bool IsPending() const { return m_pending; }
    // Every submission marks the view, so only views with queued draws are flushed.
    void MarkPending() { m_pending = true; }
    bool FirstFrame() const { return m_firstFrame; }
    void SetFirstFrame() { m_firstFrame = true; }

    // A new view frame: the lists are reset when the view was pending, a zeroed frame record
    // is taken from the frame allocator, and the projector records are emptied.
    void BeginViewFrame();
    // When pending: the view pre-pass and the lists drawn in pass order. The first-frame flag
    // lasts for one flush.
    void Flush();

    // Queues a part into one of the view's lists and marks the view pending.
    void QueuePart(int list, const DrawPart* part, const DrawRecord* record);

    const Mat44& ViewProjection() const { return m_viewProjection; }
    const Mat44& Camera() const { return m_camera; }
    const Mat44& Projection() const { return m_projection; }
    const Mat44& View() const { return m_view; }
    const Vec4& Ambient() const { return m_ambient; }
    const Vec4& LightColour() const { return m_lightColour; }
    void SetLightColour(const Vec4& colour) { m_lightColour = colour; }
    const Vec4& LightDirection() const { return m_lightDirection; }
    const Vec4& ShadowDirection() const { return m_shadowDirection; }
    const Vec4& ShadowLightDirection() const { return m_shadowLightDirection; }
    const FogBlock& Fog() const { return m_fog; }
    float FadeAmount() const { return m_fadeAmount; }
    ViewFrameRecord* FrameRecord() const { return m_frameRecord; }
    int ProjectorRecordCount() const { return m_projectorCount; }
    // A projector record as a matrix (row after row).
    Mat44 ProjectorRecord(int index) const;
    // What the projector texture shows: 1 and 2 special textures, 0 the plain 16 x 16 one.
    std::uint32_t ProjectorKind() const { return m_projectorKind; }
    void SetProjectorKind(std::uint32_t kind) { m_projectorKind = kind; }
    // While set, every flush copies the finished picture (for the next frame's fade).
    bool ScreenCopyRequested() const { return m_screenCopy; }
    void RequestScreenCopy(bool on) { m_screenCopy = on; }

private:
    Mat44 m_viewProjection;
    Mat44 m_camera;
    Mat44 m_projection;
    Mat44 m_view;
    Vec4 m_ambient{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_lightColour{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_lightDirection{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 m_shadowDirection{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_shadowLightDirection{0.0f, 0.0f, 0.0f, 0.0f};
    float m_projectors[kMaxProjectorRecords][kProjectorFloats] = {};
    int m_projectorCount = 0;
    float m_fadeAmount = 0.0f;
    std::uint32_t m_projectorKind = 0;
    bool m_screenCopy = false;
    std::int32_t m_viewId = -1;
    FogBlock m_fog{175.0f, 0.0f, 200.0f, 1200.0f, 0.6f, 0.6f, 0.6f, 0.6f};
    ViewFrameRecord* m_frameRecord = nullptr;
    bool m_pending = false;
    bool m_firstFrame = false;
    bool m_clearsDepth = false;
    DrawListSet* m_lists = nullptr;
    const platform::Viewport* m_viewport = nullptr;
};
