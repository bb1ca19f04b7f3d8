/*
 * Forwards sector drawing to a SceneRenderer built on the given view for each call, and area
 * portals and masks to the occluder service.
 */
#include "core/Factory.h"
#include "render/OccluderManager.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "world/SectorRenderSink.h"

namespace {
// Looked up anew on each call, so no pointer outlives the service; the callers drop their request
// while the slot is empty.
OccluderManager* Occluders() { return static_cast<OccluderManager*>(ServiceTable::Get(ServiceId::OccluderManager)); }
}  // namespace

uint32_t RendererSectorSink::SubmitBatch(RenderView* view, const InstanceParams* records, uint32_t count) {
    // Without a view nothing is submitted and the count returned is 0.
    return view ? SceneRenderer(*view).SubmitInstanceBatch(records, count) : 0;
}

void RendererSectorSink::SubmitInstance(RenderView* view, const InstanceParams& instance) {
    if (view) SceneRenderer(*view).SubmitInstance(instance);
}

void RendererSectorSink::SubmitInstanceSimple(RenderView* view, const ExtendedInstance& instance) {
    if (view) SceneRenderer(*view).SubmitInstanceSimple(instance);
}

void RendererSectorSink::SubmitSectorInstance(RenderView* view, SectorInstance& instance) {
    if (view) SceneRenderer(*view).SubmitSectorInstance(instance);
}

bool RendererSectorSink::IsVisible(RenderView* view, const Vec4 corners[8]) {
    // A null view counts as visible, so the missing view by itself culls nothing; the submit calls
    // then do nothing.
    return view == nullptr || SceneRenderer(*view).IsVisible(corners, true, false, 1);
}

void RendererSectorSink::AddAreaPortal(const Vec4 corners[4], uint32_t areaMask) {
    if (OccluderManager* occluders = Occluders()) occluders->AddAreaPortal(corners, areaMask);
}

void RendererSectorSink::SetVisibleAreaMask(uint32_t mask) {
    if (OccluderManager* occluders = Occluders()) occluders->SetVisibleAreaMask(mask);
}

