/*
 * Turns a package's stored model records into flat arrays of parts and indexed draws, then
 * attaches materials to the draws by texture. BuildModelLists counts, reserves, fills and only
 * then binds, because the arrays point into one another. Draws with the same resolved texture
 * handle share one binding, so BindTexture can refresh their materials without rebuilding the
 * draws.
 */
#include "render/PackageModelLists.h"

#include <cstring>
#include <unordered_map>

#include "platform/Debug.h"
#include "platform/Display.h"
#include "render/RenderPackageData.h"

// Counts in 64 bits so that tripling a large primitive count cannot wrap. Ten triangles need 30
// indices as a list but 12 as a strip.
std::uint64_t PrimitiveIndexCount(std::uint32_t primitiveType, std::uint32_t primitives) {
    const std::uint64_t n = primitives;
    switch (primitiveType) {
        case platform::PrimPointList: return n;
        case platform::PrimLineList: return 2 * n;
        case platform::PrimLineStrip: return n + 1;
        case platform::PrimTriangleList: return 3 * n;
        case platform::PrimTriangleStrip: case platform::PrimTriangleFan: return n + 2;
        default: return 0;
    }
}

namespace {
constexpr std::uint32_t kIndexBytes = 2;  // the package's index data is 16-bit
}  // namespace

// Clears the old frames and layers first, so it can run repeatedly on one binding, and then
// rewrites the pointers of every draw in users. When no frame is collected, those draws get null
// material, layers and set.
void RenderPackageData::BindTexture(PackageModelLists::TextureBinding& binding) {
    binding.frames.clear();
    binding.layers.clear();
    const TexturePack* pack = PackOf(binding.handle);
    const TextureSetRecord* set = nullptr;
    if (pack) {
        // The handle's upper 16 bits name the holder. For this package the lower 16 bits index its
        // own pack; otherwise the whole handle is looked up.
        set = (binding.handle >> 16) == kTextureThisPackage ? pack->GetTextureRecord(binding.handle & 0xFFFFu)
                                                             : FindPackageTexture(binding.handle);
    }
    CollectMaterials(pack, set, binding.frames, &binding.layers);
    const auto count = static_cast<std::uint32_t>(binding.frames.size());
    // Taken after collecting, because the set keeps the addresses of the vectors' storage and
    // growth could move it.
    binding.set = MaterialSet{set ? set->flags : 0u, set ? set->frameRate : 0.0f, count, binding.frames.data(),
                              binding.layers.data()};
    for (std::uint32_t index : binding.users) {
        PartGeometry& geometry = m_lists.geometry[index];
        geometry.material = count ? binding.frames[0] : nullptr;
        geometry.layers = count ? binding.layers[0] : nullptr;
        // Only a texture with several frames needs the set; a single frame is fully described by
        // material and layers.
        geometry.set = count > 1 ? &binding.set : nullptr;
    }
}

void RenderPackageData::BuildModelLists() {
    m_lists.Clear();
    // Nulled before the early return below, so a package that cannot be built does not keep
    // offering the arrays just cleared.
    m_modelTable.lists = nullptr;
    MdpcModelRecord* models = m_view.Models();
    const std::int32_t container = m_header ? m_header->containerId : -1;
    // Getting past this line also proves that m_header is not null, since a missing header gives
    // container -1.
    if (!models || container < 0 || container >= WorldRenderer::kContainers) return;
    const std::uint32_t modelCount = m_header->modelCount;

    // Counts first: parts and draws point into these arrays, which must not move.
    std::uint64_t partTotal = 0;
    std::uint64_t subTotal = 0;
    for (std::uint32_t m = 0; m < modelCount; ++m) {
        for (const MdpcPartList& list : models[m].lists) {
            const MdpcPartRecord* parts = m_view.Parts(list);
            if (!parts) continue;
            partTotal += list.partCount;
            for (std::uint32_t p = 0; p < list.partCount; ++p) subTotal += parts[p].subRecordCount;
        }
    }
    m_lists.models.resize(modelCount);
    // Reserved rather than resized, because the current size serves as the fill position. The
    // sub-record total includes those dropped later, so geometry may end up shorter than its
    // reservation but does not outgrow it.
    m_lists.parts.reserve(partTotal);
    m_lists.geometry.reserve(subTotal);

    const MdpcVertexDescriptor* descriptors = Descriptors();
    // Capped at kMdpcMaxDescriptors; it is 0 without descriptors, which makes drawable refuse
    // every sub-record.
    const std::uint32_t descriptorCount =
        descriptors ? (m_header->descriptorCount < kMdpcMaxDescriptors ? m_header->descriptorCount : kMdpcMaxDescriptors)
                    : 0;
    // Without an index buffer this is 0 and nothing is drawable. An index size of 600 bytes gives
    // 300 indices.
    const std::uint64_t indexCount = m_indexBuffer != kNoResource ? m_header->indexSize / kIndexBytes : 0;
    // A draw must stay inside the index data and the vertex buffer it names.
    const auto drawable = [&](const MdpcSubRecord& sub) {
        const std::uint64_t indices = PrimitiveIndexCount(sub.primitiveType, sub.primitiveCount);
        // With 300 indices, a list of 4 triangles starting at 290 would end at 302 and is refused.
        if (indices == 0 || std::uint64_t{sub.startIndex} + indices > indexCount) return false;
        if (sub.vertexBuffer >= descriptorCount || m_vertexBuffers[sub.vertexBuffer] == kNoResource) return false;
        // baseVertex can be negative, so the lowest vertex is worked out in signed 64 bits: -10
        // with a minIndex of 4 gives -6, refused below.
        const std::int64_t first = std::int64_t{sub.baseVertex} + sub.minIndex;
        const MdpcVertexDescriptor& d = descriptors[sub.vertexBuffer];
        if (first < 0) return false;
        // word0 acts as the bytes per vertex. With first 100, 50 vertices and word0 32, the buffer
        // must hold 4800 bytes; a word0 of 0 skips the test.
        return d.word0 == 0 || (static_cast<std::uint64_t>(first) + sub.vertexCount) * d.word0 <= d.dataSize;
    };

    std::unordered_map<std::uint32_t, PackageModelLists::TextureBinding*> byHandle;
    // Finds or creates the one binding of a resolved handle. The map can hold plain pointers
    // because appending to a deque does not move its elements.
    const auto bindingFor = [&](std::uint32_t resolved) -> PackageModelLists::TextureBinding* {
        if (resolved == kTextureNone) return nullptr;
        auto found = byHandle.find(resolved);
        if (found != byHandle.end()) return found->second;
        PackageModelLists::TextureBinding& binding = m_lists.bindings.emplace_back();
        binding.handle = resolved;
        binding.foreign = (resolved >> 16) != kTextureThisPackage;
        byHandle.emplace(resolved, &binding);
        return &binding;
    };

    // A buffer is named by its container from bit 10 up and its index below that: container 3 with
    // buffer 2 gives 3074.
    const auto bufferHigh = static_cast<std::uint32_t>(container) << 10;
    for (std::uint32_t m = 0; m < modelCount; ++m) {
        const MdpcModelRecord& model = models[m];
        ModelDrawLists& out = m_lists.models[m];
        out = ModelDrawLists{};
        for (int c = 0; c < 8; ++c)
            out.corners[c] = Vec4(model.bounds[c][0], model.bounds[c][1], model.bounds[c][2], model.bounds[c][3]);
        out.effectId = model.effectId;
        out.flags = static_cast<std::uint8_t>(model.flags);
        out.type = static_cast<std::uint8_t>(model.type);
        out.idWords[0] = model.word0[0];
        out.idWords[1] = model.word0[1];
        for (int l = 0; l < kMdpcPartLists; ++l) {
            const MdpcPartList list = model.lists[l];
            const MdpcPartRecord* parts = m_view.Parts(list);
            if (!parts) continue;
            ModelDrawLists::List& drawn = out.lists[l];
            drawn.mask = list.lodMask;
            // This is the address the next appended part will have, which holds only because the
            // reservation prevents reallocation.
            drawn.parts = m_lists.parts.data() + m_lists.parts.size();
            drawn.count = list.partCount;
            for (std::uint32_t p = 0; p < list.partCount; ++p) {
                const MdpcPartRecord part = parts[p];
                ModelPart& made = m_lists.parts.emplace_back();
                made.transform = part.transform != 0 ? 1 : 0;
                std::memcpy(&made.matrix, part.matrix, sizeof part.matrix);
                // Dropped sub-records are never appended, so the kept ones form an unbroken run
                // from here and subPartCount counts just those.
                made.subParts = m_lists.geometry.data() + m_lists.geometry.size();
                made.subPartCount = 0;
                const MdpcSubRecord* subs = m_view.SubRecords(part);
                for (std::uint32_t s = 0; subs && s < part.subRecordCount; ++s) {
                    const MdpcSubRecord sub = subs[s];
                    if (!drawable(sub)) {
                        ++m_lists.dropped;
                        continue;
                    }
                    PartGeometry& geometry = m_lists.geometry.emplace_back();
                    geometry = PartGeometry{};
                    geometry.primitiveType = sub.primitiveType;
                    geometry.baseVertex = sub.baseVertex;
                    geometry.minIndex = sub.minIndex;
                    geometry.vertexCount = sub.vertexCount;
                    geometry.startIndex = sub.startIndex;
                    geometry.primitiveCount = sub.primitiveCount;
                    geometry.buffer = static_cast<std::uint16_t>(bufferHigh | sub.vertexBuffer);
                    geometry.indexed = 1;
                    geometry.textureHandle = sub.texture;
                    // Users are kept as indices of the draw just appended. A handle of
                    // kTextureNone gets no binding, so its draw keeps the default material fields.
                    if (PackageModelLists::TextureBinding* binding = bindingFor(sub.resolved))
                        binding->users.push_back(static_cast<std::uint32_t>(m_lists.geometry.size() - 1));
                    ++made.subPartCount;
                }
            }
        }
    }
    m_lists.draws = static_cast<std::uint32_t>(m_lists.geometry.size());
    // Binding waits until all draws exist, since each users list is complete only now; the model
    // table is pointed at the lists after that.
    for (PackageModelLists::TextureBinding& binding : m_lists.bindings) BindTexture(binding);
    m_modelTable.lists = m_lists.models.data();
    if (m_lists.dropped)
        platform::DebugPrintf("RenderPackage: %u sub-records outside the package's buffers are not drawn\n",
                              m_lists.dropped);
    // Packages that draw with this one's textures take them now.
    RebindForeignTextures();
}
