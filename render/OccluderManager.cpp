/*
 * Keeps a fixed table of occluder sets and, for each view, adds the quads of the sets worth
 * testing to one shared culling context. Sets enter through CreateSet and leave through
 * ReleaseSet, and the chunk-handler entry points end in the same two. Update gives the view the
 * context before it reads the camera from it, then picks slots, then adds quads. EndView leaves
 * the view with no context.
 */
#include "render/OccluderManager.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "render/OccluderSet.h"
#include "render/RenderView.h"

VELKOR_REGISTER_SERVICE(OccluderManager, CreateOnHeap<OccluderManager>);

OccluderManager::~OccluderManager() {
    for (SetSlot& slot : m_slots) {
        if (slot.set) DestroyPooled(static_cast<RootObject*>(slot.set));
        slot = SetSlot{};
    }
}

OccluderSet* OccluderManager::CreateSet() {
    for (SetSlot& slot : m_slots) {
        if (slot.set) continue;
        auto* set = static_cast<OccluderSet*>(ObjectFactory::Create(ObjectId::OccluderSet));
        if (!set) return nullptr;
        slot = SetSlot{set, 0, 0, nullptr};
        return set;
    }
    return nullptr;
}

void OccluderManager::ReleaseSet(OccluderSet* set) {
    if (!set) return;
    for (SetSlot& slot : m_slots) {
        if (slot.set != set) continue;
        slot = SetSlot{};
        DestroyPooled(static_cast<RootObject*>(set));
        return;
    }
    platform::DebugPrintf("OccluderManager: released a set it does not hold\n");
}

ChunkHandler* OccluderManager::CreateHandler() { return CreateSet(); }

void OccluderManager::DestroyHandler(ChunkHandler* handler) {
    for (SetSlot& slot : m_slots) {
        // OccluderSet has two bases, so the set is cast to its ChunkHandler part before the
        // addresses are compared.
        if (slot.set && static_cast<ChunkHandler*>(slot.set) == handler) {
            ReleaseSet(slot.set);
            return;
        }
    }
}

void OccluderManager::AddQuads(const SetSlot& slot) {
    Vec4 corners[4];
    for (std::uint32_t q = 0; q < slot.quadCount; ++q) {
        OccluderSet::ReadQuad(slot.quads, q, corners);
        m_context.AddOccluder(corners[0], corners[1], corners[2], corners[3]);
    }
}

void OccluderManager::Update(RenderView* view) {
    if (!view) return;
    view->SetupView(&m_context);
    m_context.EnableViewVolume();
    const Vec4 camera = m_context.CameraPosition();
    int cameraSlot = -1;
    for (int i = 0; i < kMaxSets; ++i) {
        SetSlot& slot = m_slots[i];
        slot.active = 0;
        if (!slot.set) continue;
        // Fetched anew on each update, since the set may have loaded or unloaded its chunk in
        // between; an unloaded set yields 0 quads.
        slot.set->GetQuads(&slot.quadCount, &slot.quads);
        Vec4 centre;
        if (!slot.set->GetCentre(&centre)) {
            slot.active = 1;
            continue;
        }
        // A centre x of 1000 gives a box from 760 to 1240; y reaches 500 either way.
        const float x0 = centre.x - kSetHalfWidth, x1 = centre.x + kSetHalfWidth;
        const float y0 = centre.y - kSetHalfHeight, y1 = centre.y + kSetHalfHeight;
        const float z0 = centre.z - kSetHalfWidth, z1 = centre.z + kSetHalfWidth;
        const Vec4 box[8] = {Vec4(x0, y0, z0, 1.0f), Vec4(x1, y0, z0, 1.0f), Vec4(x0, y1, z0, 1.0f),
                             Vec4(x1, y1, z0, 1.0f), Vec4(x0, y0, z1, 1.0f), Vec4(x1, y0, z1, 1.0f),
                             Vec4(x0, y1, z1, 1.0f), Vec4(x1, y1, z1, 1.0f)};
        // No quads are added during this loop, so the order of the slots does not affect the
        // answer.
        if (m_context.BoxHidden(box)) continue;
        slot.active = 1;
        // Height is not compared. If several boxes contain the camera, the highest slot wins.
        if (camera.x >= x0 && camera.x <= x1 && camera.z >= z0 && camera.z <= z1) cameraSlot = i;
    }
    if (cameraSlot >= 0) {
        AddQuads(m_slots[cameraSlot]);
        // Cleared so that the loop below does not add the same quads twice.
        m_slots[cameraSlot].active = 0;
    }
    for (const SetSlot& slot : m_slots) {
        if (slot.active) AddQuads(slot);
    }
    if (m_context.VolumeCount() > m_largestVolumeCount) m_largestVolumeCount = m_context.VolumeCount();
}

void OccluderManager::EndView(RenderView* view) {
    if (view) view->SetupView(nullptr);
}
