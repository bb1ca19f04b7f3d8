// WorldRenderer: the device objects it shares with the effects and views: texture lookup and
// the special-texture map, cube textures, declarations and programs, and the dynamic buffer
// slots with their pending byte ranges.
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Random.h"
#include "platform/Debug.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

using namespace platform;

namespace {
// Keeps the device objects and lookups that draws share. Texture ids outside the package slots
// resolve through one generic record or a sorted linked list in a fixed node array. Declarations,
// programs and constant records are bound by index, and CreateShaders and ReleaseShaders make and
// drop the first two together. For the dynamic slots, an owner writes into the slot's memory and
// reports the bytes with AddDirtyRange; UploadDirtySlots, which RenderViews calls before the views
// are flushed, copies the reported ranges to the device buffer. InitCore has to run before the
// special map is used, as it links the free nodes.
constexpr std::uint32_t kSlotHandleBase = 0x00010000u;
// Cannot be taken for a device slot: its high half is 0xFFFF, while a device slot's is 1, as in
// 0x00010005 for slot 5.
constexpr std::uint32_t kMemorySlotHandle = 0xFFFFFFFFu;

// The vertex declarations, by index.
struct DeclarationTable {
    const VertexElement* elements;
    std::uint32_t count;
};
// 20 bytes in all, the layout of QuadVertex below: two floats, a packed colour at 8, two floats at
// 12.
constexpr VertexElement kSprite[] = {{0, 0, VertexType::Float2, VertexUsage::Position, 0},
                                     {0, 8, VertexType::Colour, VertexUsage::Colour, 0},
                                     {0, 12, VertexType::Float2, VertexUsage::TexCoord, 0}};
constexpr VertexElement kLitModel[] = {{0, 0, VertexType::Float3, VertexUsage::Position, 0},
                                       {0, 12, VertexType::Float3, VertexUsage::Normal, 0},
                                       {0, 24, VertexType::Float2, VertexUsage::TexCoord, 0},
                                       {0, 32, VertexType::Float4, VertexUsage::Tangent, 0}};
constexpr VertexElement kColouredModel[] = {{0, 0, VertexType::Float3, VertexUsage::Position, 0},
                                            {0, 12, VertexType::Float3, VertexUsage::Normal, 0},
                                            {0, 24, VertexType::Float2, VertexUsage::TexCoord, 0},
                                            {0, 32, VertexType::Float4, VertexUsage::Colour, 0}};
constexpr VertexElement kLine[] = {{0, 0, VertexType::Float3, VertexUsage::Position, 0},
                                   {0, 12, VertexType::Float4, VertexUsage::Colour, 0}};
constexpr VertexElement kMorph[] = {{0, 0, VertexType::Float3, VertexUsage::Position, 0},
                                    {0, 12, VertexType::Float3, VertexUsage::Normal, 0},
                                    {0, 24, VertexType::Float2, VertexUsage::TexCoord, 0},
                                    {0, 32, VertexType::Float3, VertexUsage::Position, 1},
                                    {0, 44, VertexType::Float3, VertexUsage::Normal, 1},
                                    {0, 56, VertexType::Float1, VertexUsage::Tangent, 0}};
constexpr VertexElement kWorldRendererResourcesSkinned[] = {{0, 0, VertexType::Float3, VertexUsage::Position, 0},
                                      {0, 12, VertexType::Float3, VertexUsage::Normal, 0},
                                      {0, 24, VertexType::Float2, VertexUsage::TexCoord, 0},
                                      {0, 32, VertexType::Float3, VertexUsage::Tangent, 0},
                                      {0, 44, VertexType::Colour, VertexUsage::Colour, 0},
                                      {0, 48, VertexType::Float4, VertexUsage::BlendWeight, 0}};
// Elements are listed by offset, not by usage index: position 0 is the last, at 68, so a vertex
// takes 80 bytes.
constexpr VertexElement kBillboard[] = {{0, 0, VertexType::Float3, VertexUsage::Position, 1},
                                        {0, 12, VertexType::Float3, VertexUsage::TexCoord, 1},
                                        {0, 24, VertexType::Float3, VertexUsage::TexCoord, 2},
                                        {0, 36, VertexType::Colour, VertexUsage::Colour, 0},
                                        {0, 40, VertexType::Colour, VertexUsage::Colour, 1},
                                        {0, 44, VertexType::Float2, VertexUsage::Position, 2},
                                        {0, 52, VertexType::Float2, VertexUsage::TexCoord, 3},
                                        {0, 60, VertexType::Float2, VertexUsage::TexCoord, 0},
                                        {0, 68, VertexType::Float3, VertexUsage::Position, 0}};
// The order has to follow the Declaration enum, and each count has to match its array. Entries 1
// and 2 both use kLitModel, yet CreateShaders makes a separate declaration for each.
constexpr DeclarationTable kDeclarationTable[WorldRenderer::kDeclarations] = {
    {kSprite, 3}, {kLitModel, 4}, {kLitModel, 4}, {kLine, 2}, {kMorph, 6}, {kWorldRendererResourcesSkinned, 6}, {kBillboard, 9},
    {kColouredModel, 4}};

// Vertex programs by table entry; the program id is the entry. Entries 1 and 4 are made only
// while empty.
struct ProgramEntry {
    int entry;
    bool onlyWhileEmpty;
};
// Six of the 13 entries get a program; the others stay null, and BindVertexShader passes that null
// on.
constexpr ProgramEntry kVertexProgramEntries[] = {{8, false}, {9, false}, {1, true},
                                                  {5, false}, {3, false}, {4, true}};

template <class T>
void ReleaseAndClear(T*& object) {
    if (object) platform::Release(object);
    object = nullptr;
}
}  // namespace

// ---- Core tables -----------------------------------------------------------------------------------

bool WorldRenderer::InitCore() {
    // Has to come first: the steps below overwrite m_genericTexture and the map nodes, and an
    // earlier generic record would be lost.
    ShutdownCore();
    // Chains the 64 nodes into the free list by index, 0 to 1 to 2 and so on; the next line ends
    // it with -1 after node 63.
    for (int i = 0; i < kSpecialTextureNodes; ++i) m_specialNodes[i] = SpecialNode{0, nullptr, i + 1};
    m_specialNodes[kSpecialTextureNodes - 1].next = -1;
    m_specialFree = 0;
    m_specialHead = -1;
    if (!ResourceBlocks::Open(m_blocks)) {
        ResourceBlocks::Close(m_blocks);
        return false;
    }
    m_genericTexture = new TextureRecord();
    AddSpecialTexture(kGenericTextureId, m_genericTexture);
    for (int i = 0; i < kChannels; ++i) m_channels[i] = static_cast<std::uint8_t>(i < 4 ? i : 0);
    for (std::int32_t& id : m_currentState.resourceIds) id = -1;
    return true;
}

void WorldRenderer::ShutdownCore() {
    for (int slot = 0; slot < kCubeSlots; ++slot) ReleaseCubeTexture(slot);
    for (std::int32_t& id : m_currentState.resourceIds) id = -1;
    std::memset(m_channels, 0, sizeof m_channels);
    // The record leaves the map before it is deleted, so no node keeps a pointer to freed memory.
    if (m_genericTexture) RemoveSpecialTexture(kGenericTextureId);
    delete m_genericTexture;
    m_genericTexture = nullptr;
    ResourceBlocks::Close(m_blocks);
    m_specialHead = -1;
    m_missingTextureCount = 0;
}

// ---- Textures --------------------------------------------------------------------------------------

TextureRecord* WorldRenderer::LookupOtherTexture(std::uint32_t id) {
    const std::uint32_t high = id >> 16;
    const std::uint32_t low = id & 0xFFFFu;
    if (high == kNoTextureHalf || low == kNoTextureHalf) return nullptr;
    if (high == 0xFFFFu) {
        if (!m_genericTexture) return nullptr;
        // There is a single generic record, so this overwrites the word of the previous lookup: id
        // 0xFFFF0012 sets 0x0012 and classifies the material anew. A caller that holds on to the
        // pointer sees the word of the latest lookup.
        m_genericTexture->material.SetWord(low);
        ClassifyMaterial(m_genericTexture->material);
        return m_genericTexture;
    }
    if (high == 0xFFFCu || high == 0xFFFEu || high == 0xF00Du) {
        TextureRecord** entry = FindSpecial(id);
        return entry ? *entry : nullptr;
    }
    return nullptr;
}

TextureRecord* WorldRenderer::LookupDrawnTexture(std::uint32_t id) {
    TextureRecord* found = LookupTexture(id, 0);
    // 0 and the "none" halves ask for no texture.
    if (found || id == 0 || id >> 16 == kNoTextureHalf || (id & 0xFFFFu) == kNoTextureHalf) return found;
    // A linear search of at most 64 ids, reached only for an id that was not found, so draws with
    // a known texture do not pay for it.
    for (int i = 0; i < m_missingTextureCount; ++i)
        if (m_missingTextures[i] == id) return nullptr;
    // With the list full, further ids go unlogged, since they could not be remembered and would be
    // logged again on each draw.
    if (m_missingTextureCount == kMissingTexturesLogged) return nullptr;
    m_missingTextures[m_missingTextureCount++] = id;
    DebugPrintf("WorldRenderer: no package holds texture 0x%08X; drawn without it\n", id);
    return nullptr;
}

TextureRecord* WorldRenderer::FindSpecialTexture(std::uint32_t id) {
    TextureRecord** entry = FindSpecial(id);
    return entry ? *entry : nullptr;
}

TextureRecord** WorldRenderer::FindSpecial(std::uint32_t id) {
    for (std::int32_t node = m_specialHead; node >= 0; node = m_specialNodes[node].next) {
        if (m_specialNodes[node].id == id) return &m_specialNodes[node].record;
        // The list is sorted by ascending id, so the first larger id proves that this one is
        // absent.
        if (m_specialNodes[node].id > id) break;
    }
    return nullptr;
}

TextureRecord** WorldRenderer::FindOrInsertSpecial(std::uint32_t id) {
    // The link points at the index that leads to the current node, either the head or a node's
    // next, so inserting at the front needs no special case. With ids 10 and 30 in the list,
    // inserting 20 stops at the link that holds the node of 30 and puts the new node between them.
    std::int32_t* link = &m_specialHead;
    while (*link >= 0 && m_specialNodes[*link].id < id) link = &m_specialNodes[*link].next;
    if (*link >= 0 && m_specialNodes[*link].id == id) return &m_specialNodes[*link].record;
    if (m_specialFree < 0) {
        DebugPrintf("WorldRenderer: special-texture map full, 0x%08X not entered\n", id);
        return nullptr;
    }
    const std::int32_t node = m_specialFree;
    m_specialFree = m_specialNodes[node].next;
    // The new node takes over the old link value as its next before the link is redirected; the
    // other order would lose the rest of the list.
    m_specialNodes[node] = SpecialNode{id, nullptr, *link};
    *link = node;
    return &m_specialNodes[node].record;
}

bool WorldRenderer::AddSpecialTexture(std::uint32_t id, TextureRecord* record) {
    // Needed because FindOrInsertSpecial also answers an existing entry, whose record would then
    // be overwritten.
    if (FindSpecial(id)) return false;
    TextureRecord** entry = FindOrInsertSpecial(id);
    if (!entry) return false;
    *entry = record;
    return true;
}

void WorldRenderer::RemoveSpecialTexture(std::uint32_t id) {
    for (std::int32_t* link = &m_specialHead; *link >= 0; link = &m_specialNodes[*link].next) {
        if (m_specialNodes[*link].id != id) continue;
        // Copied out because the link is about to change. The node goes to the front of the free
        // list and is the next one handed out.
        const std::int32_t node = *link;
        *link = m_specialNodes[node].next;
        m_specialNodes[node] = SpecialNode{0, nullptr, m_specialFree};
        m_specialFree = node;
        return;
    }
}

GpuTexture* WorldRenderer::CreateCubeTexture(TextureRecord* const* textures, std::uint32_t count, int slot) {
    if (slot < 0 || slot >= kCubeSlots || !textures || count == 0 || !m_device) return nullptr;
    GpuTexture* first = textures[0] && textures[0]->resource ? textures[0]->resource->Texture() : nullptr;
    TextureDesc desc{};
    GpuTexture* cube = nullptr;
    if (!first || GetTextureDesc(first, &desc) < 0 ||
        platform::CreateCubeTexture(m_device, desc.width, 1, 0, desc.format, kPoolManaged, &cube) < 0 || !cube) {
        ReleaseAndClear(m_currentState.textures[slot]);
        return nullptr;
    }
    for (std::uint32_t face = 0; face < kCubeFaces; ++face) {
        // A count below six leaves the remaining faces without a source, which counts as a failed
        // copy, so a cube needs six usable textures.
        GpuTexture* source = face < count && textures[face] && textures[face]->resource
                                 ? textures[face]->resource->Texture()
                                 : nullptr;
        GpuSurface* from = nullptr;
        GpuSurface* to = nullptr;
        // Each step runs only if the one before succeeded. Both surfaces start as null, so the
        // releases below fit success and failure alike.
        DisplayResult result = source ? GetTextureSurface(source, 0, 0, &from) : kDisplayFail;
        if (result >= 0) result = GetTextureSurface(cube, face, 0, &to);
        if (result >= 0) result = CopySurface(to, from);
        if (from) platform::Release(from);
        if (to) platform::Release(to);
        if (result < 0) {
            DebugPrintf("WorldRenderer: cube face %u not filled\n", face);
            platform::Release(cube);
            return nullptr;
        }
    }
    // The old cube is dropped here, once the new one is complete, so a face that cannot be filled
    // leaves the slot as it was.
    ReleaseAndClear(m_currentState.textures[slot]);
    m_currentState.textures[slot] = cube;
    return cube;
}

void WorldRenderer::ReleaseCubeTexture(int slot) {
    if (slot >= 0 && slot < kCubeSlots) ReleaseAndClear(m_currentState.textures[slot]);
}

GpuTexture* WorldRenderer::CubeTexture(int slot) const {
    return slot >= 0 && slot < kCubeSlots ? m_currentState.textures[slot] : nullptr;
}

// ---- Declarations, programs, constants ---------------------------------------------------------------

void WorldRenderer::CreateShaders() {
    if (m_shadersCreated || !m_device) return;
    for (int i = 0; i < kDeclarations; ++i) {
        if (!m_declarations[i])
            CreateVertexDeclaration(m_device, kDeclarationTable[i].elements, kDeclarationTable[i].count,
                                    &m_declarations[i]);
    }
    for (const ProgramEntry& program : kVertexProgramEntries) {
        GpuVertexProgram*& entry = m_vertexPrograms[program.entry];
        if (program.onlyWhileEmpty && entry) continue;
        ReleaseAndClear(entry);
        CreateVertexProgram(m_device, static_cast<std::uint32_t>(program.entry), &entry);
    }
    ReleaseAndClear(m_pixelPrograms[0]);
    CreatePixelProgram(m_device, 0, &m_pixelPrograms[0]);
    m_shadersCreated = true;
}

void WorldRenderer::ReleaseShaders() {
    if (!m_shadersCreated) return;
    if (m_device) {
        // Unbinds before releasing, so the device is not left with a program or declaration that
        // is about to go.
        SetPixelProgram(m_device, nullptr);
        SetVertexProgram(m_device, nullptr);
        SetVertexDeclaration(m_device, nullptr);
    }
    for (GpuVertexDeclaration*& declaration : m_declarations) ReleaseAndClear(declaration);
    for (GpuVertexProgram*& program : m_vertexPrograms) ReleaseAndClear(program);
    for (GpuPixelProgram*& program : m_pixelPrograms) ReleaseAndClear(program);
    m_shadersCreated = false;
}

DisplayResult WorldRenderer::BindVertexShader(int index) {
    if (!m_device || index < 0 || index >= kVertexPrograms) return kDisplayFail;
    return SetVertexProgram(m_device, m_vertexPrograms[index]);
}

DisplayResult WorldRenderer::BindPixelShader(int index) {
    if (!m_device || index < 0 || index >= kPixelPrograms) return kDisplayFail;
    return SetPixelProgram(m_device, m_pixelPrograms[index]);
}

DisplayResult WorldRenderer::BindDeclaration(int index) {
    if (!m_device || index < 0 || index >= kDeclarations) return kDisplayFail;
    return SetVertexDeclaration(m_device, m_declarations[index]);
}

DisplayResult WorldRenderer::BindVertexConstants(int index) {
    if (!m_device || index < 0 || index >= kConstantRecords || !m_vertexConstants[index].data) return kDisplayOk;
    const ConstantRecord& record = m_vertexConstants[index];
    return SetVertexConstants(m_device, record.startRegister, record.data, record.vectorCount);
}

DisplayResult WorldRenderer::BindPixelConstants(int index) {
    if (!m_device || index < 0 || index >= kConstantRecords || !m_pixelConstants[index].data) return kDisplayOk;
    const ConstantRecord& record = m_pixelConstants[index];
    return SetPixelConstants(m_device, record.startRegister, record.data, record.vectorCount);
}

void WorldRenderer::SetVertexConstantRecord(int index, const ConstantRecord& record) {
    // Copies the start register, count and pointer, not the floats, which must stay valid for as
    // long as the record may be bound.
    if (index >= 0 && index < kConstantRecords) m_vertexConstants[index] = record;
}

void WorldRenderer::SetPixelConstantRecord(int index, const ConstantRecord& record) {
    if (index >= 0 && index < kConstantRecords) m_pixelConstants[index] = record;
}

GpuVertexDeclaration* WorldRenderer::DeclarationAt(int index) const {
    return index >= 0 && index < kDeclarations ? m_declarations[index] : nullptr;
}

// 0 means that nothing was bound, or that the stream itself carries a count of 0. Dynamic kinds
// bring no index buffer, so for them the device's index buffer is set to null.
std::uint16_t WorldRenderer::BindGeometry(std::uint16_t modelHandle, int kind) {
    StreamRecord record{};
    if (!m_device || !FindStream(modelHandle, kind, &record)) return 0;
    SetIndices(m_device, record.indexBuffer);
    SetStreamSource(m_device, 0, record.vertexBuffer, 0, record.format[0]);
    return static_cast<std::uint16_t>(record.format[1]);
}

// ---- Dynamic buffer slots ----------------------------------------------------------------------------

bool WorldRenderer::SlotBuffer(BufferSlot& slot) {
    if (!m_device) return false;
    return platform::CreateVertexBuffer(m_device, slot.size, kUsageWriteOnly, kPoolManaged, &slot.buffer) >= 0 &&
           slot.buffer;
}

// The slots sit in a member array, so the returned pointer keeps its place until
// ReleaseBufferSlot. The memory starts zeroed, but nothing is queued for upload: the owner has to
// report each write with AddDirtyRange.
BufferSlot* WorldRenderer::AcquireBufferSlot(std::uint32_t type, std::uint32_t size, std::uint8_t** memory) {
    if (memory) *memory = nullptr;
    if ((type != kBufferSlotDevice && type != kBufferSlotMemory) || size == 0) return nullptr;
    for (int index = 0; index < kBufferSlots; ++index) {
        BufferSlot& slot = m_slots[index];
        if (slot.type) continue;
        std::uint8_t* bytes = new (std::nothrow) std::uint8_t[size]();
        if (!bytes) return nullptr;
        slot = BufferSlot{};
        slot.type = type;
        slot.size = size;
        slot.memory = bytes;
        slot.handle = type == kBufferSlotDevice ? kSlotHandleBase | static_cast<std::uint32_t>(index)
                                                : kMemorySlotHandle;
        // A failed device buffer does not fail the call: the slot keeps its memory, uploads skip
        // it, and RecreateSlotBuffers tries again after a reset.
        if (type == kBufferSlotDevice) SlotBuffer(slot);
        if (memory) *memory = bytes;
        return &slot;
    }
    DebugOutput("WorldRenderer: all 64 buffer slots are in use\n");
    return nullptr;
}

platform::GpuVertexBuffer* WorldRenderer::FindSlotBuffer(ResourceHandle handle) const {
    const std::uint32_t index = handle & 0xFFFFu;
    // Both halves are tested before indexing. Handle 0x00010005 reaches slot 5, while 0x00010040
    // is index 64 and is refused.
    if ((handle & ~0xFFFFu) != kSlotHandleBase || index >= static_cast<std::uint32_t>(kBufferSlots)) return nullptr;
    const BufferSlot& slot = m_slots[index];
    // A released slot has type 0 and handle 0, so a handle kept after ReleaseBufferSlot finds
    // nothing until the slot is taken again.
    return slot.type == kBufferSlotDevice && slot.handle == handle ? slot.buffer : nullptr;
}

void WorldRenderer::ReleaseBufferSlot(BufferSlot* slot) {
    // Accepts only pointers into m_slots. For a slot already released the steps below do nothing,
    // its pointers being null.
    if (!slot || slot < m_slots || slot >= m_slots + kBufferSlots) return;
    if (slot->buffer) platform::Release(slot->buffer);
    delete[] slot->memory;
    *slot = BufferSlot{};
}

std::uint32_t FirstTouchingRange(const ByteRange* ranges, std::uint32_t count, std::uint32_t start, std::uint32_t end) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Four ranges a step. Every range lies inside its slot, so its end fits 32 bits; unsigned
    // order is signed order after flipping the top bit.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i from = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(start)), flip);
    const __m128i to = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(end)), flip);
    // Apart: the range starts after `end`, or ends before `start`.
    auto apart = [&](const ByteRange* four) {
        // Each load takes two pairs of start and length; the shuffles below gather elements 0 and
        // 2 as the four starts, 1 and 3 as the four lengths.
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four + 2)));
        const __m128i starts = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i lengths = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i ends = _mm_add_epi32(starts, lengths);
        // Strictly greater on both sides, so a range that ends exactly where the write starts, or
        // starts where it ends, counts as touching.
        return _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(starts, flip), to),
                            _mm_cmpgt_epi32(from, _mm_xor_si128(ends, flip)));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i low = apart(ranges + i), high = apart(ranges + i + 4);
        // Eight at a time; only a group with a touching range is looked into.
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(low, high))) == 0xF) continue;
        // A set mask bit means apart, so the inverse marks the touching ranges and its lowest set
        // bit is the first of them. With low = 1011 and high = 1111 the join is 11111011, the
        // inverse 00000100, and ctz gives i + 2.
        const int touching = ~(_mm_movemask_ps(_mm_castsi128_ps(low)) | _mm_movemask_ps(_mm_castsi128_ps(high)) << 4) & 0xFF;
        return i + static_cast<std::uint32_t>(__builtin_ctz(static_cast<unsigned>(touching)));
    }
    // Runs at most once, for a remainder of 4 to 7; a count of 15 is split into 8, 4 and 3.
    for (; i + 4 <= count; i += 4) {
        const int touching = ~_mm_movemask_ps(_mm_castsi128_ps(apart(ranges + i))) & 0xF;
        if (touching) return i + static_cast<std::uint32_t>(__builtin_ctz(static_cast<unsigned>(touching)));
    }
#endif
    // Takes the last ranges, or the whole list without SSE2. The test is the same one, so both
    // builds find the same index.
    for (; i < count; ++i) {
        if (ranges[i].start <= end && start <= std::uint64_t{ranges[i].start} + ranges[i].length) return i;
    }
    return count;
}

void WorldRenderer::AddDirtyRange(BufferSlot* slot, std::uint32_t start, std::uint32_t length) {
    if (!slot || slot < m_slots || slot >= m_slots + kBufferSlots || !slot->type) return;
    // Ranges stay inside the slot.
    if (start >= slot->size) return;
    // Subtracting avoids the overflow that start + length could have: size 100, start 90, length
    // 50 is cut to 10.
    if (length > slot->size - start) length = slot->size - start;
    if (length == 0) return;
    const std::uint64_t end = std::uint64_t{start} + length;
    // Widens a range to cover both itself and the write: 0 to 16 joined with 8 to 40 becomes start
    // 0, length 40. The result stays inside the slot because both parts do.
    auto merge = [&](ByteRange& range) {
        const std::uint64_t rangeEnd = std::uint64_t{range.start} + range.length;
        const std::uint32_t from = range.start < start ? range.start : start;
        const std::uint64_t to = rangeEnd > end ? rangeEnd : end;
        range = ByteRange{from, static_cast<std::uint32_t>(to - from)};
        slot->dirty = true;
    };
    const std::uint32_t first = FirstTouchingRange(slot->ranges, slot->rangeCount, start, static_cast<std::uint32_t>(end));
    if (first < slot->rangeCount) {
        // Only the first touching range grows. It may now overlap a later one, which costs some
        // bytes sent twice but leaves nothing out.
        merge(slot->ranges[first]);
        return;
    }
    if (slot->rangeCount < BufferSlot::kMaxRanges) {
        slot->ranges[slot->rangeCount++] = ByteRange{start, length};
        slot->dirty = true;
        return;
    }
    // No room for another range: widen the nearest one, so the bytes still go up.
    std::uint32_t nearest = 0;
    std::uint64_t bestGap = ~std::uint64_t{0};
    for (std::uint32_t i = 0; i < slot->rangeCount; ++i) {
        const ByteRange& range = slot->ranges[i];
        const std::uint64_t rangeEnd = std::uint64_t{range.start} + range.length;
        // No range touches the write here, so one that does not end before the start must begin
        // after the end, and neither subtraction wraps. For a write of 40 to 48, a range of 0 to
        // 16 has gap 24 and one of 100 to 120 has gap 52.
        const std::uint64_t gap = rangeEnd < start ? start - rangeEnd : range.start - end;
        if (gap < bestGap) {
            bestGap = gap;
            nearest = i;
        }
    }
    // The gap goes up as well: in that example 0 to 16 becomes 0 to 48. The extra bytes are right
    // too, because the upload reads the memory copy, which holds the whole slot.
    merge(slot->ranges[nearest]);
}

void WorldRenderer::UploadDirtySlots() {
    for (BufferSlot& slot : m_slots) {
        // A slot without a buffer keeps its ranges and its dirty flag, so they stay pending until
        // it has one.
        if (!slot.buffer || slot.handle == 0 || slot.handle == kMemorySlotHandle || !slot.dirty) continue;
        for (std::uint32_t i = 0; i < slot.rangeCount; ++i) {
            const ByteRange& range = slot.ranges[i];
            void* data = nullptr;
            if (LockVertexBuffer(slot.buffer, range.start, range.length, kLockNone, &data) < 0) continue;
            std::memcpy(data, slot.memory + range.start, range.length);
            UnlockVertexBuffer(slot.buffer);
        }
        slot.rangeCount = 0;
        slot.dirty = false;
    }
}

// ---- Shared geometry and built-in textures -------------------------------------------------------------

void WorldRenderer::CreateSharedGeometry() {
    ReleaseSharedGeometry();
    // The unit square as two triangles, white, v running from 1 at y = 0 to 0 at y = 1.
    struct QuadVertex {
        float x, y;
        std::uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(QuadVertex) == kQuadVertexBytes);
    static const QuadVertex kQuad[6] = {{0, 0, 0xFFFFFFFFu, 0, 1}, {0, 1, 0xFFFFFFFFu, 0, 0},
                                        {1, 0, 0xFFFFFFFFu, 1, 1}, {1, 0, 0xFFFFFFFFu, 1, 1},
                                        {0, 1, 0xFFFFFFFFu, 0, 0}, {1, 1, 0xFFFFFFFFu, 1, 0}};
    BufferDesc quad{};
    quad.length = sizeof kQuad;
    quad.copySize = sizeof kQuad;
    quad.source = reinterpret_cast<const std::uint8_t*>(kQuad);
    quad.format[0] = kQuadVertexBytes;
    CreateVertexBufferRecord(quad, m_blocks.vertex, &m_quadHandle);
    m_scratch = new (std::nothrow) std::uint8_t[kScratchBytes]();

    ResourceDesc noise{};
    noise.kind = ResourceDesc::kTexture;
    noise.width = 256;
    noise.height = 256;
    noise.format = display_format::kL8;
    noise.mipLevels = 8;
    if (TextureResource* texture = CreateTextureRecord(noise, m_blocks.texture, &m_noiseHandle)) {
        std::vector<std::uint8_t> bytes;
        // Eight levels run from edge 256 down to 2; each is filled with its own random bytes, one
        // per texel, not scaled down from the level above.
        for (std::uint32_t level = 0, edge = 256; level < 8; ++level, edge /= 2) {
            bytes.resize(std::size_t{edge} * edge);
            for (std::uint8_t& byte : bytes) {
                // In the GameRand branch the cast to unsigned comes before the remainder, so a
                // negative number could not give a negative result; 254 is the largest byte.
                byte = static_cast<std::uint8_t>(m_noiseSource ? m_noiseSource() % 255
                                                               : static_cast<std::uint32_t>(GameRand()) % 255);
            }
            WriteTextureLevel(texture->Texture(), 0, level, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
    }
    ResourceDesc small{};
    small.kind = ResourceDesc::kTexture;
    small.width = 16;
    small.height = 16;
    small.format = display_format::kR5G6B5;
    CreateTextureRecord(small, m_blocks.texture, &m_smallHandle);
    // The generic texture (what a draw naming no texture of a package takes: the debris chunks,
    // untextured geometry) samples white, so such a draw shows its vertex colours; without a
    // texture behind it a shader samples black.
    ResourceDesc white{};
    white.kind = ResourceDesc::kTexture;
    white.width = 4;
    white.height = 4;
    white.format = display_format::kA8R8G8B8;
    if (m_genericTexture && m_genericTexture->MakeFromDesc(white, m_blocks.texture) && m_genericTexture->resource) {
        // 16 texels of 4 bytes make 64 bytes of 0xFF: white with full alpha.
        const std::vector<std::uint8_t> texels(4 * 4 * 4, 0xFF);
        WriteTextureLevel(m_genericTexture->resource->Texture(), 0, 0, texels.data(), static_cast<std::uint32_t>(texels.size()));
    }
}

// Shutdown calls this before ShutdownCore, while the resource blocks have not been closed and the
// generic record still exists. The record is only cleared here; ShutdownCore deletes it.
void WorldRenderer::ReleaseSharedGeometry() {
    if (m_quadHandle != kNoResource) DestroyVertexBufferRecord(m_quadHandle);
    if (m_noiseHandle != kNoResource) DestroyTextureRecord(m_noiseHandle);
    if (m_smallHandle != kNoResource) DestroyTextureRecord(m_smallHandle);
    m_quadHandle = m_noiseHandle = m_smallHandle = kNoResource;
    if (m_genericTexture) m_genericTexture->Clear();
    delete[] m_scratch;
    m_scratch = nullptr;
}

GpuTexture* WorldRenderer::NoiseTexture() const {
    const TextureResource* texture = ResourceTables::Textures().Lookup(m_noiseHandle);
    return texture ? texture->Texture() : nullptr;
}

GpuTexture* WorldRenderer::SmallTexture() const {
    const TextureResource* texture = ResourceTables::Textures().Lookup(m_smallHandle);
    return texture ? texture->Texture() : nullptr;
}

GpuVertexBuffer* WorldRenderer::QuadBuffer() const {
    const VertexBufferRecord* buffer = ResourceTables::VertexBuffers().Lookup(m_quadHandle);
    return buffer ? buffer->Object() : nullptr;
}
