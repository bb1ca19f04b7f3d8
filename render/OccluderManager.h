#pragma once
// OccluderManager (ServiceFactory 5): holds the occluder sets of the areas streamed in (at
// most 9) and the one culling context the views share. The level load sequencer creates it;
// the world streaming creates and releases sets through its chunk-handler provider slots.
// Before the world is drawn into a view, Update fills the context with the view volume and
// the occluders of the sets near enough to matter and hands it to the view; EndView takes it
// back after the view is drawn.
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "render/CullVolumes.h"

class OccluderSet;
class RenderView;

class OccluderManager : public RootObject, public ChunkHandlerProvider {
public:
    static constexpr int kMaxSets = 9;
    // Half sizes of the box around a set's centre.
    static constexpr float kSetHalfWidth = 240.0f;
    static constexpr float kSetHalfHeight = 500.0f;

    struct SetSlot {
        OccluderSet* set;
        std::uint32_t quadCount;
        std::uint8_t active;
        const std::uint8_t* quads;
    };

    // Destroys the sets still held.
    ~OccluderManager() override;

    // A new set in the first free slot; null when all 9 are taken.
    OccluderSet* CreateSet();
    // Removes the set from its slot and destroys it; a set held by no slot is left alone.
    void ReleaseSet(OccluderSet* set);
    // ChunkHandlerProvider: the two slots above (the notifications do nothing).
    ChunkHandler* CreateHandler() override;
    void DestroyHandler(ChunkHandler* handler) override;

    // Gives the view the context, built for its camera: view volume, then the quads of the
    // camera's own set, then those of every other set not hidden.
    void Update(RenderView* view);
    // Takes the context back from the view.
    void EndView(RenderView* view);
    // False when the 30 area volumes are taken.
    bool AddAreaPortal(const Vec4 corners[4], std::uint32_t areaMask) { return m_context.AddAreaPortal(corners, areaMask); }
    void SetVisibleAreaMask(std::uint32_t mask) { m_context.SetVisibleAreaMask(mask); }

    CullVolumes& Context() { return m_context; }
    const SetSlot& Slot(int i) const { return m_slots[i]; }
    std::int32_t LargestVolumeCount() const { return m_largestVolumeCount; }

private:
    void AddQuads(const SetSlot& slot);

    std::int32_t m_largestVolumeCount = 0;
    SetSlot m_slots[kMaxSets] = {};
    CullVolumes m_context;
};
