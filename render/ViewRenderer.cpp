/*
 * Keeps one view's state for the effects and carries its queued draws to the device.
 * BeginViewFrame empties what the last frame left, the setters and QueuePart fill the view, and
 * Flush draws it through the shader manager. The pending flag ties these together: queuing sets
 * it, Flush does nothing on the device without it, and BeginViewFrame clears it. Viewport and fog
 * colour are device state that views share, so each flush sets them afresh.
 */
#include "render/ViewRenderer.h"

#include <cstring>

#include "core/WholeNumber.h"
#include "render/DrawList.h"
#include "render/RendererGlobals.h"
#include "render/RenderSettings.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"

using namespace platform;

ViewRenderer::ViewRenderer()
    : m_viewProjection(Mat44::Identity()),
      m_camera(Mat44::Identity()),
      m_projection(Mat44::Identity()),
      m_view(Mat44::Identity()) {}

void ViewRenderer::SetMatrices(const Mat44& viewProjection, const Mat44& camera, const Mat44& projection,
                               const Mat44& view) {
    m_viewProjection = viewProjection;
    m_camera = camera;
    m_projection = projection;
    m_view = view;
}

void ViewRenderer::SetAmbient(const Vec4& colour) {
    // The debug variable is read when the colour is set, so a change shows only after the next
    // call. With SetLight's black it leaves a constant white for lighting.
    m_ambient = DebugVariableValue(DebugVar::ShowOverdraw) ? Vec4(1.0f, 1.0f, 1.0f, 1.0f)
                                                           : Vec4(colour.x, colour.y, colour.z, 1.0f);
}

void ViewRenderer::SetLight(const Vec4& direction, const Vec4& colour) {
    m_lightDirection = direction;
    m_lightColour = DebugVariableValue(DebugVar::ShowOverdraw) ? Vec4(0.0f, 0.0f, 0.0f, 0.0f)
                                                               : Vec4(colour.x, colour.y, colour.z, 1.0f);
}

void ViewRenderer::SetShadow(const Vec4& shadowDirection, const Vec4& lightDirection) {
    m_shadowDirection = Vec4(shadowDirection.x, shadowDirection.y, shadowDirection.z, 1.0f);
    m_shadowLightDirection = lightDirection;
}

bool ViewRenderer::AddViewRecord(const float* record) {
    if (!record || m_projectorCount >= kMaxProjectorRecords) return false;
    // Copies the 16 floats, so the caller's record need not outlive the call.
    std::memcpy(m_projectors[m_projectorCount++], record, sizeof m_projectors[0]);
    return true;
}

Mat44 ViewRenderer::ProjectorRecord(int index) const {
    // An index outside this frame's records gives the identity matrix.
    Mat44 matrix = Mat44::Identity();
    if (index >= 0 && index < m_projectorCount) std::memcpy(matrix.m, m_projectors[index], sizeof matrix.m);
    return matrix;
}

std::uint32_t ViewRenderer::FogColour(const FogBlock& fog) {
    auto channel = [](float value) {
        // Clamped first so a channel cannot spill into its neighbour; the fraction is then
        // dropped, so 0.5 gives 127.5 and is stored as 127.
        const float scaled = ClampF(value, 0.0f, 1.0f) * 255.0f;
        return WholePartOr<std::uint32_t>(scaled, 0u);
    };
    return 0xFF000000u | channel(fog.red) << 16 | channel(fog.green) << 8 | channel(fog.blue);
}

namespace {
void FogConstant(const FogBlock& fog, float constant[4]) {
    // Start and end must differ, as both terms divide by the range. For 175 and 200 they are -0.04
    // and 8, so distance * -0.04 + 8 falls from 1 at the start to 0 at the end. An amount of 1200
    // clamps to 1 and makes the third value 0.
    const float range = fog.end - fog.start;
    constant[0] = -1.0f / range;
    constant[1] = fog.end / range;
    constant[2] = 1.0f - ClampF(fog.amount * 0.01f, 0.0f, 1.0f);
    constant[3] = 70.0f;
}
}  // namespace

void ViewRenderer::FogFromView(float constant[4], std::uint32_t* colour) const {
    FogConstant(m_fog, constant);
    const std::uint32_t fogColour = FogColour(m_fog);
    if (colour) *colour = fogColour;
    // What lies past the fog's end takes this colour: the device hears of it with the constant.
    if (g_displayObjects.device) platform::SetRenderState(g_displayObjects.device, kRenderStateFogColour, fogColour);
}

bool ViewRenderer::FogFromSettings(bool overrideOn, float constant[4], std::uint32_t* colour) {
    if (!overrideOn) return false;
    const float grey = static_cast<float>(DebugVariableValue(DebugVar::FogColour)) / 255.0f;
    const FogBlock fog{static_cast<float>(DebugVariableValue(DebugVar::FogStart)), 0.0f,
                       static_cast<float>(DebugVariableValue(DebugVar::FogEnd)),
                       static_cast<float>(DebugVariableValue(DebugVar::FogDensity)), grey, grey, grey, 1.0f};
    // Unlike FogFromView, this leaves the device's fog colour alone and needs no view.
    FogConstant(fog, constant);
    if (colour) *colour = FogColour(fog);
    return true;
}

void ViewRenderer::ApplyViewport(GpuDevice* device, float scaleX, float scaleY) const {
    if (!device || !m_viewport) return;
    platform::Viewport viewport = *m_viewport;
    // Either factor passing the threshold applies both, so a caller scaling one side must give 1
    // for the other: 0 would shrink it to nothing. Flush passes two zeros to keep the viewport
    // unscaled.
    if (scaleX > 0.00001f || scaleY > 0.00001f) {
        // A scale that takes a side beyond the whole numbers leaves it as it was.
        viewport.x = WholePartOr<std::uint32_t>(static_cast<float>(viewport.x) * scaleX, viewport.x);
        viewport.width = WholePartOr<std::uint32_t>(static_cast<float>(viewport.width) * scaleX, viewport.width);
        viewport.y = WholePartOr<std::uint32_t>(static_cast<float>(viewport.y) * scaleY, viewport.y);
        viewport.height = WholePartOr<std::uint32_t>(static_cast<float>(viewport.height) * scaleY, viewport.height);
    }
    platform::SetViewport(device, &viewport);
    platform::SetRenderState(device, kRenderStateFogColour, FogColour(m_fog));
}

DrawList* ViewRenderer::List(int index) const {
    // Null without a list set or outside its count, which QueuePart relies on.
    return m_lists && index >= 0 && index < m_lists->count ? m_lists->lists[index] : nullptr;
}

void ViewRenderer::BeginViewFrame() {
    // Only a pending view has had draws queued, so the others skip the reset. The flag is cleared
    // here and not by Flush itself.
    if (m_pending) ShaderManager::Instance().BeginViewFrame(*this);
    m_pending = false;
    m_frameRecord = static_cast<ViewFrameRecord*>(WorldRenderer::Instance().FrameAlloc(sizeof(ViewFrameRecord)));
    m_projectorCount = 0;
}

void ViewRenderer::Flush() {
    if (m_pending) {
        // Views keep their viewports in the device's own pixels (their render-target size follows
        // the device's), so nothing is rescaled here.
        platform::GpuDevice* device = g_displayObjects.device;
        // Comes before the clear, which is confined to the viewport set here.
        ApplyViewport(device, 0.0f, 0.0f);
        // Inside the viewport only: the picture under it stays.
        if (device && m_clearsDepth)
            platform::Clear(device, 0, nullptr, platform::kClearDepth | platform::kClearStencil, 0, 1.0f, 0);
        ShaderManager& manager = ShaderManager::Instance();
        manager.AddOverlays(*this);
        manager.FlushView(*this);
        // What draws next (another view, the device's own clears) covers the whole target again.
        if (device) platform::SetViewport(device, &WorldRenderer::Instance().FullViewport());
    }
    // Dropped even when nothing was pending, so an empty view uses up its first frame too.
    m_firstFrame = false;
}

void ViewRenderer::QueuePart(int list, const DrawPart* part, const DrawRecord* record) {
    DrawList* target = List(list);
    // A part for a missing list is dropped without marking the view pending.
    if (!target) return;
    target->AddPart(part, record);
    m_pending = true;
}
