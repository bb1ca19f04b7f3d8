#include "effects/kit/EffectKit.h"

#include <cstring>

#include "core/Factory.h"
#include "core/Random.h"
#include "core/TaskList.h"
#include "effects/EffectManager.h"
#include "effects/ParticleEmitter.h"
#include "render/DisplayDevice.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"
#include "render/kit/HeadlessDisplay.h"

namespace effects_kit {
namespace {

render_kit::HeadlessDisplay g_display;

// Copies 26 floats for kind 0 and 23 for other kinds, so words must hold at least that many. The
// record starts zeroed, which leaves words 23 to 25 at 0 for the shorter kinds.
void Record(uint16_t block, uint32_t slot, int32_t kind, const float* words) {
    WrittenRecord r{block, slot, kind, {}};
    std::memcpy(r.words, words, (kind == 0 ? 26 : 23) * sizeof(float));
    EffectStage::Records().push_back(r);
}

}  // namespace

void ResetGenerators() {
    effects::SetEmitterRandomState(0);
    SetFastRandomSeedForTesting(0);
}

std::vector<WrittenRecord>& EffectStage::Records() {
    static std::vector<WrittenRecord> records;
    return records;
}

EffectStage::EffectStage() {
    device = g_display.Start();
    ShaderManager::Instance().SetParticlesEnabled(1);
    effects::BorrowedServices::Install(&services);
    ResetGenerators();
    // Emptied before the observer goes in, so a new stage never starts with records of an earlier
    // one.
    Records().clear();
    effects::SetParticleRecordObserver(&Record);
}

// The manager goes first, while the services and the device it was started with are still in
// place. The task list is run at most four times, so a list that keeps refilling cannot hang the
// teardown.
EffectStage::~EffectStage() {
    DestroyManager();
    effects::SetParticleRecordObserver(nullptr);
    effects::BorrowedServices::Install(nullptr);
    // Set only after HideDevice; the slot gets its device back before the releases and Stop.
    if (hidden_) ServiceTable::Set(ServiceId::DisplayDevice, hidden_);
    if (device) {
        for (RenderView*& view : views_) device->ReleaseView(&view);
        for (RenderPackage*& store : stores_) device->ReleasePackage(&store);
    }
    // Deferred package releases run now, while the device still exists.
    if (auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList))
        for (int i = 0; i < 4 && !tasks->IsEmpty(); ++i) tasks->Run();
    g_display.Stop();
    Records().clear();
}

RenderPackage* EffectStage::MakeStore() {
    if (!device) return nullptr;
    RenderPackage* store = nullptr;
    device->CreatePackage(&store, RenderPackage::kTypeDynamicModel, nullptr);
    // The pointer starts null, so a refused package is returned as null and leaves nothing to
    // release.
    if (store) stores_.push_back(store);
    return store;
}

RenderView* EffectStage::MakeView() {
    if (!device) return nullptr;
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    if (view) views_.push_back(view);
    return view;
}

effects::EffectManager* EffectStage::StartManager() {
    auto* manager = CreateService<effects::EffectManager>(ServiceId::EffectManager);
    if (manager) manager->Init();
    return manager;
}

void EffectStage::DestroyManager() {
    if (effects::EffectManager::Live()) ServiceTable::Destroy(ServiceId::EffectManager);
}

// Call once per stage: a second call would overwrite hidden_ with what the emptied slot returns.
// The device member is left as it is.
void EffectStage::HideDevice() {
    hidden_ = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    ServiceTable::Clear(ServiceId::DisplayDevice);
}

uint32_t BlockCount(const RenderPackage* store) {
    const DynamicModelTable* table = store ? store->Models() : nullptr;
    if (!table) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < DynamicModelTable::kEntries; ++i)
        if (table->Entry(static_cast<uint16_t>(i)).textureId != DynamicModelTable::kFreeTexture) ++n;
    return n;
}

// Sums itemCount over the used entries only: two used entries of 10 and 5 items give 15, whatever
// a free entry still holds.
uint32_t SlotCount(const RenderPackage* store) {
    const DynamicModelTable* table = store ? store->Models() : nullptr;
    if (!table) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < DynamicModelTable::kEntries; ++i) {
        const DynamicModelEntry& e = table->Entry(static_cast<uint16_t>(i));
        if (e.textureId != DynamicModelTable::kFreeTexture) n += e.itemCount;
    }
    return n;
}

bool StoreFinished(const RenderPackage* store) {
    const DynamicModelTable* table = store ? store->Models() : nullptr;
    return table && table->Slot() != nullptr;
}

std::vector<Submission> Submissions(RenderView* view) {
    std::vector<Submission> out;
    if (!view) return out;
    uint32_t count = 0;
    const FlatEntry* flat = view->GetViewRenderer().List(2)->Flatten(&count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* record = static_cast<const PartDrawRecord*>(flat[i].owner);
        // Checked before the part's data is cast, since only particle records are read as
        // PartGeometry here.
        if (record->kind != kRecordParticles) continue;
        const auto* geometry = static_cast<const PartGeometry*>(flat[i].part->data);
        out.push_back({record->modelHandle, record->time, geometry->textureHandle, geometry->vertexCount});
    }
    return out;
}

void NewViewFrame(RenderView* view) {
    // As the end of a drawn frame: the frame's records rewound and every view's lists emptied.
    WorldRenderer::Instance().EndFrame();
    // The rewind above happens even without a view, but only the given view's three lists are
    // emptied here.
    if (!view) return;
    for (int i = 0; i < 3; ++i) view->GetViewRenderer().List(i)->BeginFrame();
}

}  // namespace effects_kit
