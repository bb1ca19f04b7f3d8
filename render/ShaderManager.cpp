/*
 * Turns queued draw records into keyed draw parts, owns the effects that draw them and plays a
 * view's lists through the render passes. A view goes through BeginViewFrame, routing, AddOverlays
 * and FlushView in that order. The shadows-queued flag belongs to the manager and not to a view,
 * so one view's BeginViewFrame must not fall between another's routing and its overlays. The
 * current pass decides how an effect id becomes a key: it has to be opaque while records are
 * queued, and FlushView puts it back at its end. Parts and shadow copies live in frame allocator
 * memory.
 */
#include "render/ShaderManager.h"

#include <cstring>
#include <new>

#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "render/EffectClasses.h"
#include "render/EffectListDrawer.h"
#include "render/RenderStateCache.h"
#include "render/ScreenTextures.h"
#include "render/ShaderEffect.h"
#include "render/TextureRecord.h"
#include "render/ViewRenderer.h"
#include "render/WorldRenderer.h"
#include "render/effects/EffectLibrary.h"

using namespace platform;

// Ids 1 to 47 without 15, each once. CreateEffects stops at the first failure, so an id's place
// here decides whether it exists by then.
const int ShaderManager::kCreationOrder[46] = {1,  2,  3,  5,  6,  9,  7,  4,  16, 17, 10, 11, 22, 12, 13, 21,
                                               23, 24, 25, 26, 14, 8,  43, 30, 31, 32, 33, 29, 34, 35, 36, 37,
                                               38, 39, 40, 18, 19, 20, 27, 28, 44, 45, 46, 47, 41, 42};

namespace {
struct RemapRow {
    std::uint32_t id, flags, c, d, effect;
};
// A combination with no row keeps its shader id. The sixth row turns id 1 with states 2, 1 and 4
// into effect 9.
constexpr RemapRow kRemapRows[] = {
    {1, 1, 0, 0, 1},   {1, 1, 1, 0, 2},   {1, 2, 1, 0, 3},   {1, 1, 1, 1, 5},   {1, 2, 1, 1, 6},
    {1, 2, 1, 4, 9},   {10, 1, 1, 0, 11}, {12, 1, 0, 0, 12}, {12, 1, 1, 0, 12}, {12, 2, 1, 0, 12},
    {23, 2, 0, 3, 24}, {25, 2, 0, 3, 26}, {27, 2, 0, 3, 28}, {30, 1, 0, 0, 30}, {30, 1, 2, 0, 31},
    {30, 2, 2, 0, 32}, {34, 1, 0, 0, 34}, {34, 1, 0, 1, 35}, {34, 1, 1, 1, 36}, {34, 2, 1, 1, 37},
};

// Packs the values as digits, with room for 4 flags, 3 c and 5 d per id, so 48 ids fill the 2880
// entries. Id 1 with flags 2, c 1 and d 4 gives ((4 + 2) * 3 + 1) * 5 + 4 = 99. New rows must keep
// flags below 4, c below 3 and d below 5, or two combinations share an entry.
std::uint64_t RemapIndex(std::uint64_t id, std::uint64_t flags, std::uint64_t c, std::uint64_t d) {
    return ((id * 4 + (flags & 0x7F)) * 3 + c) * 5 + d;
}

// Folds the variants of effects 1 and 34 back onto them for keys made without the remap. Ids 11,
// 31 and 32 are remap results too, but pass through unchanged.
std::uint32_t BaseEffect(std::uint32_t id) {
    switch (id) {
        case 2: case 3: case 5: case 6: case 9: return 1;
        case 35: case 36: case 37: return 34;
        default: return id;
    }
}

// A skinned record before its light block: header, bone count and bones.
constexpr std::size_t kSkinnedCopyBytes = sizeof(DrawRecord) + 16 + sizeof(Mat44) * SkinnedDrawRecord::kMaxBones;

// A draw record and its part from the frame allocator.
template <class Record>
Record* FrameRecord() {
    // No constructor runs on this memory, so the caller tests it for null and fills in the fields
    // it relies on.
    return static_cast<Record*>(WorldRenderer::Instance().FrameAlloc(sizeof(Record)));
}

// The key depends on the manager's current pass, and in the opaque pass EffectKey also refreshes
// the material's cached effectKey. A texture handle on the part itself wins over the first layer's
// texture.
std::uint64_t PartKey(const ShaderManager& manager, const DrawRecord* record, PartGeometry& part) {
    const TextureLayer* layers = nullptr;
    MaterialRecord* material = CurrentMaterial(part, record, &layers);
    const std::uint32_t key = manager.EffectKey(record ? record->effectId : 0, material);
    const std::uint32_t texture = part.textureHandle ? part.textureHandle : LayerTexture(material, layers, 0);
    return MakeDrawKey(material ? material->type : 0, key & 0x7F, record ? record->modelHandle : 0, texture,
                       material != nullptr);
}
}  // namespace

ShaderManager::ShaderManager() = default;
// At process exit the effects go with the display they were made on.
ShaderManager::~ShaderManager() = default;

// ---- Creation --------------------------------------------------------------------------------

DisplayResult ShaderManager::Init() {
    // Makes a repeated Init start from nothing; on a manager not yet set up it finds nothing to
    // free.
    Release();
    m_ownDrawer = std::make_unique<EffectListDrawer>();
    ResourceTable<EffectResource>& effects = ResourceTables::Effects();
    // A failure returns without undoing the steps before it; the next Init or Release clears them.
    if (!effects.NewBlock(&m_effectGroup) || !effects.NewBlock(&m_secondGroup)) {
        DebugOutput("shader manager: no effect group\n");
        return kDisplayOutOfMemory;
    }
    // Room for 256 quads of six 20-byte vertices, 30720 bytes. Dynamic, because FullScreenQuad
    // rewrites it with discard and no-overwrite locks.
    BufferDesc quads{};
    quads.length = kMaxQuads * kQuadBytes;
    quads.format[0] = WorldRenderer::kQuadVertexBytes;
    quads.usageKind = BufferDesc::kDynamic;
    CreateVertexBufferRecord(quads, WorldRenderer::Instance().Blocks().vertex, &m_quadHandle);
    const DisplayResult result = CreateEffects();
    m_quadCounter = 0;
    return result;
}

DisplayResult ShaderManager::CreateEffects() {
    const EffectLibrary& library = m_library ? *m_library : EffectLibrary::Standard();
    // The shared effect comes first because the others are created with its pool. Nothing else
    // owns it until it is in m_shared, so a failure deletes it here.
    if (m_sharedCount < kSharedSlots) {
        auto* shared = new SharedParameterEffect(m_effectGroup);
        const DisplayResult result = shared->Create(library.Find(0));
        if (result < 0) {
            delete shared;
            return result;
        }
        m_shared[m_sharedCount++] = shared;
    }
    GpuEffectPool* pool = m_shared[0]->Pool();
    for (int id : kCreationOrder) {
        ShaderEffect* effect = MakeEffectObject(id, m_effectGroup);
        const EffectDesc* desc = library.Find(id);
        const DisplayResult result = desc ? effect->CreateFromMemory(desc, pool) : kDisplayFail;
        // An id the library does not know fails like a creation error. The effect is not in a slot
        // yet and is deleted here; those stored earlier stay until Release.
        if (result < 0) {
            DebugPrintf("shader manager: effect %d not created (0x%08X)\n", id, static_cast<unsigned>(result));
            delete effect;
            return result;
        }
        StoreEffect(id, effect);
    }
    // Made effects start on their first valid technique. Advanced shaders already off (the
    // options set before this device, or a game before this one in the process) means the plain
    // technique, which the switch would have chosen: it sees no change and would leave them.
    if (!m_advancedShaders) {
        for (ShaderEffect* effect : m_effects) {
            if (effect) effect->SelectTechnique(0);
        }
    }
    BuildRemap();
    return kDisplayOk;
}

void ShaderManager::BuildRemap() {
    // Zero means no remap, so effect 0 cannot be the target of a row.
    std::memset(m_remap, 0, sizeof m_remap);
    for (const RemapRow& row : kRemapRows) m_remap[RemapIndex(row.id, row.flags, row.c, row.d)] = row.effect;
}

// The option flags, the library and a drawer set from outside are kept, so the next Init works
// under the same settings.
DisplayResult ShaderManager::Release() {
    for (int i = 0; i < m_sharedCount; ++i) {
        delete m_shared[i];
        m_shared[i] = nullptr;
    }
    m_sharedCount = 0;
    // A reference, so that clearing it empties the slot and not a copy.
    for (ShaderEffect*& effect : m_effects) {
        if (!effect) continue;
        effect->Release();
        delete effect;
        effect = nullptr;
    }
    if (m_effectGroup != kNoGroup) ResourceTables::Effects().FreeBlock(m_effectGroup);
    if (m_secondGroup != kNoGroup) ResourceTables::Effects().FreeBlock(m_secondGroup);
    m_effectGroup = m_secondGroup = kNoGroup;
    if (m_quadHandle != kNoResource) DestroyVertexBufferRecord(m_quadHandle);
    m_quadHandle = kNoResource;
    // From here ListDrawer answers null unless a drawer was set from outside, and FlushView then
    // draws nothing.
    m_ownDrawer.reset();
    return kDisplayOk;
}

GpuVertexBuffer* ShaderManager::QuadBuffer() const {
    const VertexBufferRecord* record = ResourceTables::VertexBuffers().Lookup(m_quadHandle);
    return record ? record->Object() : nullptr;
}

// Deletes a different effect already in the slot, while storing the same pointer again leaves it
// alone. An id outside 0 to 63 is ignored, and the effect is then still the caller's to delete.
void ShaderManager::StoreEffect(int id, ShaderEffect* effect) {
    if (id < 0 || id >= kEffectSlots) return;
    if (m_effects[id] && m_effects[id] != effect) delete m_effects[id];
    m_effects[id] = effect;
}

ShaderEffect* ShaderManager::GetEffectSlot(int id) const {
    return id >= 0 && id < kEffectSlots ? m_effects[id] : nullptr;
}

// Before any effect is made this only keeps the flag, and CreateEffects applies it later.
void ShaderManager::SetAdvancedShaders(std::uint8_t flag) {
    if (flag == m_advancedShaders) return;
    for (ShaderEffect* effect : m_effects) {
        if (effect) effect->SelectTechnique(flag ? 2 : 0);
    }
    m_advancedShaders = flag;
}

// ---- Keys ------------------------------------------------------------------------------------

std::uint32_t ShaderManager::PrecomputeKey(std::uint32_t shaderId, MaterialRecord* material) const {
    if (!material) return shaderId;
    // An index past the table (content bytes out of range) reads as entry 0: no remap.
    const std::uint64_t index = RemapIndex(shaderId, material->stateA, material->stateB, material->stateC);
    const std::uint32_t entry = index < kRemapEntries ? m_remap[index] : 0;
    const std::uint32_t key = entry ? entry : shaderId;
    // EffectKey reads this back in the shadowed passes. Slot ids stay below 64, so a byte holds
    // them.
    material->effectKey = static_cast<std::uint8_t>(key);
    return key;
}

// In the opaque pass the material picks the variant: id 1 with states 2, 1 and 1 becomes 6. In
// pass 7 the same id stays 1.
std::uint32_t ShaderManager::EffectKey(std::uint32_t shaderId, MaterialRecord* material) const {
    std::uint32_t id = shaderId;
    if (material && m_pass == kPassOpaque) {
        // Type 16 overrides the table whatever its shader id and states.
        if (material->type == 16) {
            material->effectKey = 7;
            return 7;
        }
        // The main pass draws the remapped variant itself.
        return PrecomputeKey(shaderId, material);
    } else if (material && (m_pass == kPassShadowedCorrected || m_pass == kPassShadowed) && id == 30) {
        // Id 30 is drawn again with the variant cached in the material, so the passes agree. This
        // needs the opaque key, or PrecomputeKey, to have been made for the material before.
        id = material->effectKey;
    }
    return BaseEffect(id);
}

ShaderEffect* ShaderManager::GetEffect(std::uint32_t shaderId, MaterialRecord* material) const {
    const std::uint32_t key = EffectKey(shaderId, material);
    return key < kEffectSlots ? m_effects[key] : nullptr;
}

// ---- Routing ---------------------------------------------------------------------------------

void ShaderManager::RouteModel(DrawRecord* record, DrawListSet* lists) {
    if (!record || !lists) return;
    // Read before the bit is cleared: the shadow is queued as a separate copy, and the record
    // itself goes on without it.
    const bool castsShadow = (record->flags & kRecordCastsShadow) != 0;
    record->flags = static_cast<std::uint16_t>((record->flags & ~kRecordCastsShadow) | kRecordRouted);
    // GatherParts reads the alpha, so a record without its own must start at 1.
    if (!(record->flags & kRecordOwnAlpha)) record->alpha = 1.0f;
    if (lists->lists[0]) lists->lists[0]->AddRecordParts(record, m_gatherer);
    if (castsShadow && m_shadowsEnabled) AddShadow(record, lists);
}

void ShaderManager::AddShadow(const DrawRecord* record, DrawListSet* lists) {
    if (!record || !lists) return;
    DrawRecord* copy = nullptr;
    // Lit and unlit kinds are treated alike, as the light bit is masked off. Other kinds cast no
    // shadow.
    switch (record->kind & ~kRecordLightBit) {
        case kRecordModel: case kRecordPart: case kRecordSector: {
            auto* made = FrameRecord<ModelDrawRecord>();
            if (!made) return;
            // The header and the two words after it.
            std::memcpy(static_cast<void*>(made), record, sizeof(DrawRecord) + 2 * sizeof(std::uint32_t));
            // A single-part record becomes a model record here, so GatherParts picks its lists by
            // mask and not one list by LOD bit.
            made->kind = kRecordModel;
            made->effectId = kShadowEffect;
            copy = made;
            break;
        }
        case kRecordSkinned: {
            auto* made = FrameRecord<SkinnedDrawRecord>();
            if (!made) return;
            // The bones are copied at full capacity whatever their count. The light block is left
            // out, as the copy is of the unlit kind.
            std::memcpy(static_cast<void*>(made), record, kSkinnedCopyBytes);
            made->kind = kRecordSkinned;
            made->effectId = kSkinnedShadowEffect;
            copy = made;
            break;
        }
        default: return;
    }
    // The shadow bit alone, so GatherParts takes only model lists whose mask has it.
    copy->flags = kRecordCastsShadow;
    if (lists->lists[1]) lists->lists[1]->AddRecordParts(copy, m_gatherer);
    m_shadowsQueued = 1;
}

// Fills parts with up to capacity entries, each one block holding a DrawPart and its own copy of
// the geometry. Answers the number written: 0 for an unknown model, fewer than the model has when
// capacity or frame memory runs out.
std::uint32_t ShaderManager::Gatherer::GatherParts(const DrawRecord* constRecord, const DrawPart** parts,
                                                   std::uint32_t capacity) {
    if (!constRecord) return 0;
    const ModelDrawLists* model = FindModelLists(constRecord->modelHandle);
    if (!model) return 0;
    // Gathering settles the record's alpha, as the lists are chosen.
    DrawRecord* record = const_cast<DrawRecord*>(constRecord);
    std::uint32_t count = 0;
    const ShaderManager& manager = ShaderManager::Instance();
    auto gather = [&](const ModelPart& part) {
        std::uint32_t n = part.subPartCount;
        // count stays at or below capacity, so the subtraction cannot wrap.
        if (n > capacity - count) n = capacity - count;
        for (std::uint32_t i = 0; i < n; ++i) {
            auto* made = static_cast<std::uint8_t*>(WorldRenderer::Instance().FrameAlloc(sizeof(DrawPart) + sizeof(PartGeometry)));
            if (!made) return;
            auto* geometry = reinterpret_cast<PartGeometry*>(made + sizeof(DrawPart));
            *geometry = part.subParts[i];
            geometry->source = &part;
            auto* drawPart = reinterpret_cast<DrawPart*>(made);
            *drawPart = DrawPart{PartKey(manager, record, *geometry), geometry};
            parts[count++] = drawPart;
        }
    };
    const std::uint32_t kind = record->kind;
    // A single-part record takes the first part of one list: LOD bits 1, 2, 4 and 8 choose lists
    // 4, 0, 1 and 2. No bit, or several, gathers nothing.
    if (kind == kRecordPart || kind == kRecordLitPart) {
        int list = -1;
        switch (record->flags & kRecordLodBits) {
            case 1: list = 4; break;
            case 2: list = 0; break;
            case 4: list = 1; break;
            case 8: list = 2; break;
            default: break;
        }
        if (list >= 0 && model->lists[list].count > 0 && model->lists[list].parts) gather(model->lists[list].parts[0]);
        return count;
    }
    const std::uint32_t lod = record->flags & kRecordLodBits;
    // Isolates the lowest set LOD bit, so bits 6 give 2. An alpha of 1 gives 0, which matches no
    // list below.
    const std::uint32_t lowest = record->alpha == 1.0f ? 0u : (lod & (0u - lod));
    for (const ModelDrawLists::List& list : model->lists) {
        if (!(list.mask & record->flags) || !list.parts) continue;
        const std::uint32_t maskLowest = list.mask & (0u - list.mask);
        // A list whose lowest mask bit is the record's lowest LOD bit keeps the alpha and is
        // skipped at alpha 0; another matching list sets the alpha to 1. With LOD bits 6 and alpha
        // 0, a list of mask 2 is skipped and one of mask 4 is gathered at alpha 1. The alpha
        // belongs to the record, so parts gathered earlier share the final value.
        if (!(maskLowest & lowest)) {
            record->alpha = 1.0f;
        } else if (record->alpha == 0.0f) {
            continue;
        }
        for (std::uint32_t p = 0; p < list.count && count < capacity; ++p) gather(list.parts[p]);
    }
    return count;
}

// ---- View lists ------------------------------------------------------------------------------

DrawListSet* ShaderManager::CreateViewLists(ViewRenderer&) {
    // The braces leave the list pointers null, so DestroyViewLists can take a half-built set.
    DrawListSet* set = new (std::nothrow) DrawListSet{};
    if (!set) return nullptr;
    set->count = DrawListSet::kCount;
    for (DrawList*& list : set->lists) {
        list = new (std::nothrow) DrawList();
        if (!list || !list->Init()) {
            DestroyViewLists(set);
            return nullptr;
        }
    }
    return set;
}

void ShaderManager::DestroyViewLists(DrawListSet* lists) {
    if (!lists) return;
    for (DrawList* list : lists->lists) delete list;
    delete lists;
}

void ShaderManager::BeginViewFrame(ViewRenderer& view) {
    StateSelector::Instance().Reset();
    if (DrawListSet* lists = view.Lists()) {
        for (DrawList* list : lists->lists) list->BeginFrame();
    }
    m_shadowsQueued = 0;
}

// ---- Overlays --------------------------------------------------------------------------------

void ShaderManager::FullScreenQuad(ViewRenderer& view, DrawListSet* lists, int list, std::uint32_t colour,
                                   int captureEntry) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // The counter restarts in FlushView, so the limit covers the quads queued since the last flush
    // began.
    if (m_quadCounter >= kMaxQuads) {
        DebugOutput("shader manager: quad buffer full; overlay dropped\n");
        return;
    }
    TextureRecord* entry = ScreenTextures::Instance().Entry(captureEntry);
    auto* record = FrameRecord<PartDrawRecord>();
    auto* made = static_cast<std::uint8_t*>(renderer.FrameAlloc(sizeof(DrawPart) + sizeof(PartGeometry)));
    if (!record || !made || !lists || !lists->lists[list]) return;
    record->kind = kRecordSprites;
    record->effectId = kQuadEffect;
    record->flags = 0xFFFF;
    record->viewId = static_cast<std::uint32_t>(view.ViewId());
    // The slot sits in the low bits of the handle, which goes into the draw key. kQuadBuffer has
    // its low 11 bits clear and slot 255 gives 510, so the two do not overlap.
    record->modelHandle = static_cast<std::uint16_t>(kQuadBuffer | (m_quadCounter * 2));
    record->world = Mat44::Identity();
    record->alpha = 1.0f;
    auto* geometry = reinterpret_cast<PartGeometry*>(made + sizeof(DrawPart));
    *geometry = PartGeometry{};
    geometry->primitiveType = PrimTriangleList;
    // Counted in vertices: slot 2 starts at vertex 12, which is byte 240.
    geometry->baseVertex = static_cast<std::int32_t>(m_quadCounter * 6);
    geometry->vertexCount = 6;
    geometry->primitiveCount = 2;
    geometry->buffer = kQuadBuffer;
    geometry->textureHandle = ScreenTextures::kHandleBase | static_cast<std::uint32_t>(captureEntry);
    // Set before PartKey runs below, as the key is made from this geometry.
    if (entry) {
        geometry->material = &entry->material;
        geometry->layers = &entry->layer;
        geometry->texture = entry->resource ? entry->resource->Texture() : nullptr;
    }
    auto* part = reinterpret_cast<DrawPart*>(made);
    record->part = part;

    struct Vertex {
        float x, y;
        std::uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 20);
    const Vertex p0{-1, -1, colour, 0, 1}, p1{1, -1, colour, 1, 1}, p2{-1, 1, colour, 0, 0}, p3{1, 1, colour, 1, 0};
    const Vertex vertices[6] = {p0, p2, p3, p1, p3, p0};
    if (GpuVertexBuffer* buffer = QuadBuffer()) {
        void* data = nullptr;
        // The first quad asks for fresh memory, so draws still using the old contents are not
        // disturbed. Later quads promise to leave those already written alone.
        const std::uint32_t flags = m_quadCounter == 0 ? kLockDiscard : kLockNoOverwrite;
        if (LockVertexBuffer(buffer, m_quadCounter * kQuadBytes, kQuadBytes, flags, &data) >= 0 && data) {
            std::memcpy(data, vertices, sizeof vertices);
            UnlockVertexBuffer(buffer);
        }
    }
    *part = DrawPart{PartKey(*this, record, *geometry), geometry};
    lists->lists[list]->AddPart(part, record);
    ++m_quadCounter;
}

void ShaderManager::AddOverlays(ViewRenderer& view) {
    DrawListSet* lists = view.Lists();
    if (!lists) return;
    if (m_shadowsQueued && m_shadowsEnabled) {
        FullScreenQuad(view, lists, 0, 0x00FFFFFFu, 3);
        FullScreenQuad(view, lists, 0, 0xFFFFFFFFu, 2);
    }
    const float scaled = view.FadeAmount() * 255.0f;
    // A fade of 0.5 gives 127.5 and so 127, which makes the quad colour 0x7FFFFFFF. A positive
    // amount under 1/255 gives 0 and draws no quad.
    const int fade = WholePartOr<int>(scaled, 0);
    if ((view.ScreenCopyRequested() || view.FirstFrame() || fade != 0) && lists->lists[2]) {
        // The marker's pointer is only a value and must not be read through; IsMarkerPart tells it
        // apart.
        lists->lists[2]->AddEntry(DrawEntry{CopyMarkerPart(), nullptr, PrePassKey()});
    }
    if (fade > 0) {
        // Held at 255, as a larger value would lose its top bits in the shift.
        const std::uint32_t alpha = static_cast<std::uint32_t>(fade > 255 ? 255 : fade);
        FullScreenQuad(view, lists, 2, alpha << 24 | 0x00FFFFFFu, 0);
    }
}

// ---- Flush -----------------------------------------------------------------------------------

void ShaderManager::ChangePass(std::uint32_t pass) {
    // EffectKey reads m_pass while the selector sets the states, so both have to change before the
    // list is drawn.
    m_pass = pass;
    StateSelector& selector = StateSelector::Instance();
    selector.SetPass(pass);
    selector.Apply();
}

void ShaderManager::FlushView(ViewRenderer& view) {
    DrawListSet* lists = view.Lists();
    m_quadCounter = 0;
    StateSelector::Instance().Reset();
    m_pass = kPassOpaque;
    ViewListDrawer* drawer = ListDrawer();
    if (drawer) {
        drawer->PrePass(view);
        drawer->BeginView(view);
    }
    if (!lists) return;
    std::uint32_t counts[DrawListSet::kCount] = {};
    const FlatEntry* entries[DrawListSet::kCount] = {};
    // Flattened once, since lists 0 and 1 can each be drawn twice from the same entries.
    for (int i = 0; i < DrawListSet::kCount; ++i) entries[i] = lists->lists[i]->Flatten(&counts[i]);
    if (!drawer) return;
    // With no opaque entries the shadow passes are skipped as well.
    if (counts[0] > 0) {
        drawer->DrawList(view, 0, kPassOpaque, entries[0], counts[0]);
        if (counts[1] > 0 && m_shadowsEnabled) {
            ChangePass(kPassShadowFront);
            drawer->DrawList(view, 1, kPassShadowFront, entries[1], counts[1]);
            ChangePass(kPassShadowBack);
            drawer->DrawList(view, 1, kPassShadowBack, entries[1], counts[1]);
            // The shadowed areas again, lit by the ambient colour alone.
            const Vec4 light = view.LightColour();
            view.SetLightColour(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
            drawer->UploadViewConstants(view);
            ChangePass(kPassShadowed);
            drawer->DrawList(view, 0, kPassShadowed, entries[0], counts[0]);
            view.SetLightColour(light);
        }
    }
    if (counts[2] > 0) {
        if (m_pass != kPassOpaque) ChangePass(kPassOpaque);
        drawer->DrawList(view, 2, kPassOpaque, entries[2], counts[2]);
    }
    // Records queued next are keyed under this pass. With list 2 empty, the shadow passes would
    // otherwise leave it at 7.
    m_pass = kPassOpaque;
}
