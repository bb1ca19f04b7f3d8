#pragma once
// Where the world sectors hand what they draw: the view's scene submission and culling, and the
// occluder manager's area portals. RendererSectorSink is the real one.
#include <cstdint>

#include "core/InstanceParams.h"
#include "core/Vec4.h"

class RenderView;
struct ExtendedInstance;
struct SectorInstance;

class SectorRenderSink {
public:
    virtual ~SectorRenderSink() = default;
    // Culls and queues up to 64 records; answers how many were drawn.
    virtual uint32_t SubmitBatch(RenderView* view, const InstanceParams* records, uint32_t count) = 0;
    virtual void SubmitInstance(RenderView* view, const InstanceParams& instance) = 0;
    virtual void SubmitInstanceSimple(RenderView* view, const ExtendedInstance& instance) = 0;
    virtual void SubmitSectorInstance(RenderView* view, SectorInstance& instance) = 0;
    // Whether a box of eight corners is at least partly in the view (with occlusion).
    virtual bool IsVisible(RenderView* view, const Vec4 corners[8]) = 0;
    virtual void AddAreaPortal(const Vec4 corners[4], uint32_t areaMask) = 0;
    virtual void SetVisibleAreaMask(uint32_t mask) = 0;
};

class RendererSectorSink : public SectorRenderSink {
public:
    uint32_t SubmitBatch(RenderView* view, const InstanceParams* records, uint32_t count) override;
    void SubmitInstance(RenderView* view, const InstanceParams& instance) override;
    void SubmitInstanceSimple(RenderView* view, const ExtendedInstance& instance) override;
    void SubmitSectorInstance(RenderView* view, SectorInstance& instance) override;
    bool IsVisible(RenderView* view, const Vec4 corners[8]) override;
    // Through the OccluderManager service; nothing without it.
    void AddAreaPortal(const Vec4 corners[4], uint32_t areaMask) override;
    void SetVisibleAreaMask(uint32_t mask) override;
};
