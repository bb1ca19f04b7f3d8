/*
 * Serialises a layout description into the bytes of a render package and builds ready-made layouts
 * for tests. WriteMdpc first counts and places the tables, then allocates the zeroed buffer once
 * and patches fields into it at fixed offsets. The chosen offsets go back with the bytes, so a
 * test can find a record and alter it. TexturePackage and TwoModelPackage only fill in layouts;
 * the texture block comes from render_kit as finished bytes and is copied in whole.
 */
#include "kit/MdpcWriter.h"

#include <cstring>

#include "render/kit/TextureBlockWriter.h"

namespace testkit {
namespace {
// Stored sizes in bytes. MdpcBytes::ModelAt and SubRecordAt in the header repeat 392 and 56 as
// literals, so a change here must be made there too.
constexpr std::uint32_t kHeaderSize = 0x44;
constexpr std::uint32_t kModelSize = 392;
constexpr std::uint32_t kPartSize = 88;
constexpr std::uint32_t kSubRecordSize = 56;
constexpr std::uint32_t kDescriptorSize = 28;

// Rounds up to the next multiple of 16 and leaves exact multiples alone: 0x44 becomes 0x50, 0x50
// stays.
std::uint32_t Align16(std::size_t value) { return static_cast<std::uint32_t>((value + 15) & ~std::size_t{15}); }

// Overwrites bytes that already exist and never grows the vector, so the buffer needs its final
// size first. The copy allows any alignment and keeps the host's byte order.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}
void PutFloat(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
    std::memcpy(bytes.data() + at, &value, 4);
}
}  // namespace

MdpcBytes WriteMdpc(const MdpcLayout& layout) {
    MdpcBytes out;
    std::uint32_t partCount = 0;
    std::uint32_t subCount = 0;
    // The totals are needed before anything is placed, because each table starts where the one
    // before it ends.
    for (const MdpcModelLayout& model : layout.models) {
        for (const auto& list : model.lists) {
            partCount += static_cast<std::uint32_t>(list.size());
            for (const MdpcPartLayout& part : list) subCount += static_cast<std::uint32_t>(part.textures.size());
        }
    }
    const auto modelCount = static_cast<std::uint32_t>(layout.models.size());
    const auto descriptorCount = static_cast<std::uint32_t>(layout.descriptors.size());
    // For TwoModelPackage (2 models, 6 parts, 7 sub-records, 2 descriptors) this gives models at
    // 80, parts at 864, sub-records at 1392, descriptors at 1792 and the texture block at 1856.
    out.modelsOffset = Align16(kHeaderSize);
    out.partsOffset = Align16(out.modelsOffset + kModelSize * modelCount);
    out.subRecordsOffset = Align16(out.partsOffset + kPartSize * partCount);
    out.descriptorsOffset = Align16(out.subRecordsOffset + kSubRecordSize * subCount);
    std::size_t end = out.descriptorsOffset + kDescriptorSize * descriptorCount;
    if (!layout.textureBlock.empty()) {
        out.textureBlockOffset = Align16(end);
        end = out.textureBlockOffset + layout.textureBlock.size();
    }
    // A caller's offset is used as it stands, without rounding, and the vertex data and the total
    // size follow from it.
    out.indexOffset = layout.indexOffset ? layout.indexOffset : Align16(end);
    end = out.indexOffset + layout.indices.size();
    for (const MdpcDescriptorLayout& d : layout.descriptors) {
        out.vertexOffsets.push_back(Align16(end));
        end = out.vertexOffsets.back() + d.vertices.size();
    }
    std::vector<std::uint8_t>& bytes = out.bytes;
    // Zero filling gives the fields not written below their value, and the padding between tables
    // too.
    bytes.assign(Align16(end), 0);

    Put32(bytes, 0x04, static_cast<std::uint32_t>(layout.container));
    Put32(bytes, 0x08, modelCount);
    // An empty table is stored as offset 0, although out still reports the place it would have
    // had.
    Put32(bytes, 0x0C, modelCount ? out.modelsOffset : 0);
    Put32(bytes, 0x18, subCount);
    Put32(bytes, 0x1C, subCount ? out.subRecordsOffset : 0);
    Put32(bytes, 0x2C, out.textureBlockOffset);
    Put32(bytes, 0x34, static_cast<std::uint32_t>(layout.indices.size()));
    // An offset the caller asked for is stored even when there are no indices; only a default one
    // is dropped to 0.
    Put32(bytes, 0x38, layout.indices.empty() && !layout.indexOffset ? 0 : out.indexOffset);
    Put32(bytes, 0x3C, descriptorCount);
    Put32(bytes, 0x40, descriptorCount ? out.descriptorsOffset : 0);

    // Both counters run on across models and lists, so records lie in model, list, part order, the
    // order the offsets stored in lists and parts rely on.
    std::uint32_t part = 0;
    std::uint32_t sub = 0;
    for (std::uint32_t m = 0; m < modelCount; ++m) {
        const MdpcModelLayout& model = layout.models[m];
        const std::size_t at = out.ModelAt(m);
        Put16(bytes, at + 0x18, model.number);
        Put16(bytes, at + 0x1A, static_cast<std::uint16_t>(model.type));
        Put32(bytes, at + 0x1C, model.flags);
        Put32(bytes, at, model.ids[0]);
        Put32(bytes, at + 4, model.ids[1]);
        // Bits 0, 1 and 2 of corner pick the maximum of x, y and z: corner 5 is max x, min y, max
        // z. The eight 16-byte corners end at 0xA8, where the list entries begin.
        for (int corner = 0; corner < 8; ++corner) {
            const std::size_t c = at + 0x28 + 16 * corner;
            PutFloat(bytes, c, corner & 1 ? model.boundsMax[0] : model.boundsMin[0]);
            PutFloat(bytes, c + 4, corner & 2 ? model.boundsMax[1] : model.boundsMin[1]);
            PutFloat(bytes, c + 8, corner & 4 ? model.boundsMax[2] : model.boundsMin[2]);
            PutFloat(bytes, c + 12, 1.0f);
        }
        for (int l = 0; l < 7; ++l) {
            const auto& list = model.lists[static_cast<std::size_t>(l)];
            // The 32-byte entry of an empty list stays zero, so a mask set for that list is not
            // written. Seven entries from 0xA8 end exactly at 392, the model size.
            if (list.empty()) continue;
            const std::size_t listAt = at + 0xA8 + 32 * l;
            // Has to be taken before the loop below advances part, as it points at the list's
            // first part.
            Put32(bytes, listAt, out.partsOffset + kPartSize * part);
            Put32(bytes, listAt + 8, static_cast<std::uint32_t>(list.size()));
            Put32(bytes, listAt + 0x14, model.masks[static_cast<std::size_t>(l)]);
            for (const MdpcPartLayout& p : list) {
                const std::size_t partAt = out.partsOffset + kPartSize * part++;
                // sub has not moved yet, so this is the part's first sub-record; the others follow
                // it directly.
                Put32(bytes, partAt, p.textures.empty() ? 0 : out.SubRecordAt(sub));
                // The matrix is stored even when transform is 0. Its 64 bytes end at 0x48, where
                // the texture count sits.
                for (std::size_t i = 0; i < 16; ++i) PutFloat(bytes, partAt + 0x08 + 4 * i, p.matrix[i]);
                Put16(bytes, partAt + 0x48, static_cast<std::uint16_t>(p.textures.size()));
                Put16(bytes, partAt + 0x4A, p.transform);
                for (std::size_t t = 0; t < p.textures.size(); ++t) {
                    const std::size_t subAt = out.SubRecordAt(sub++);
                    // The texture count decides how many sub-records exist, so surplus draws are
                    // ignored. A texture without a draw gets type 0, not the default 4 of
                    // MdpcDrawLayout.
                    if (t < p.draws.size()) {
                        const MdpcDrawLayout& d = p.draws[t];
                        Put32(bytes, subAt + 0x00, d.type);
                        Put32(bytes, subAt + 0x04, static_cast<std::uint32_t>(d.baseVertex));
                        Put32(bytes, subAt + 0x08, d.minIndex);
                        Put32(bytes, subAt + 0x0C, d.vertexCount);
                        Put32(bytes, subAt + 0x10, d.startIndex);
                        Put32(bytes, subAt + 0x14, d.primitives);
                        Put16(bytes, subAt + 0x20, d.vertexBuffer);
                    }
                    // The buffer is already zero, so only a non-zero byte here can show whether
                    // the clearing took place.
                    bytes[subAt + 0x18] = 0xAB;  // cleared at load
                    Put32(bytes, subAt + 0x30, p.textures[t]);
                }
            }
        }
    }
    for (std::uint32_t i = 0; i < descriptorCount; ++i) {
        const MdpcDescriptorLayout& d = layout.descriptors[i];
        const std::size_t at = out.descriptorsOffset + kDescriptorSize * i;
        Put32(bytes, at, d.stride);
        Put32(bytes, at + 0x04, static_cast<std::uint32_t>(d.vertices.size()));
        Put32(bytes, at + 0x08, d.vertices.empty() ? 0 : out.vertexOffsets[i]);
        // The count is the caller's and is not derived from the byte size and stride, so the three
        // can be made to disagree.
        Put16(bytes, at + 0x0C, d.count);
        Put32(bytes, at + 0x10, d.word10);
        std::memcpy(bytes.data() + out.vertexOffsets[i], d.vertices.data(), d.vertices.size());
    }
    if (!layout.textureBlock.empty())
        std::memcpy(bytes.data() + out.textureBlockOffset, layout.textureBlock.data(), layout.textureBlock.size());
    if (!layout.indices.empty())
        std::memcpy(bytes.data() + out.indexOffset, layout.indices.data(), layout.indices.size());
    return out;
}

std::vector<std::uint8_t> TextureBlockOf(std::uint32_t textures) {
    return render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(textures, textures)).bytes;
}

std::vector<std::uint8_t> TexturePackage(std::int32_t container, const std::vector<std::uint32_t>& colours,
                                         std::uint32_t side, const std::vector<std::uint32_t>& materials,
                                         const std::vector<std::uint8_t>& ramps) {
    MdpcLayout layout;
    layout.container = container;
    const auto count = static_cast<std::uint32_t>(colours.size());
    render_kit::TextureBlockLayout block = render_kit::SimpleTextureBlock(count, count);
    for (std::uint32_t t = 0; t < count; ++t) {
        block.textures[t].width = block.textures[t].height = side;
        // Forces the alpha byte to 0xFF: 0x102030 becomes 0xFF102030.
        block.textures[t].colour = 0xFF000000u | colours[t];
        if (t < ramps.size()) block.textures[t].ramp = static_cast<render_kit::ImageLayout::Ramp>(ramps[t]);
        // Rebuilds the material with its word replaced; the texture list is carried over from the
        // old value, which is read before the assignment overwrites it.
        block.materials[t] = {.word = t < materials.size() ? materials[t] : kPlainMaterial,
                              .textures = block.materials[t].textures};
    }
    layout.textureBlock = render_kit::WriteTextureBlock(block).bytes;
    return WriteMdpc(layout).bytes;
}

MdpcLayout TwoModelPackage() {
    MdpcLayout layout;
    layout.container = 5;
    MdpcModelLayout first;
    first.number = 0;
    first.type = 1;
    first.lists[0] = {MdpcPartLayout{{0xFFFD0000u, 0xFFFD0001u}, {}}, MdpcPartLayout{{0xCCCCCCCCu}, {}}};
    first.lists[1] = {MdpcPartLayout{{0xFFFD0002u}, {}}};
    first.lists[5] = {MdpcPartLayout{{0xFFFD0003u}, {}}};
    MdpcModelLayout second;
    second.number = 1;
    second.type = 6;
    second.lists[0] = {MdpcPartLayout{{0x00050003u}, {}}};
    second.lists[6] = {MdpcPartLayout{{0xFFFD0000u}, {}}};
    layout.models = {first, second};
    for (int d = 0; d < 2; ++d) {
        MdpcDescriptorLayout descriptor;
        descriptor.stride = 32;
        descriptor.count = 4;
        descriptor.word10 = 0x77;
        // 4 vertices of 32 bytes. Adding d shifts the second buffer's bytes by one (1, 2, 3
        // instead of 0, 1, 2), so the two buffers can be told apart.
        for (std::uint32_t i = 0; i < 4 * 32; ++i) descriptor.vertices.push_back(static_cast<std::uint8_t>(i + d));
        layout.descriptors.push_back(descriptor);
    }
    // Twelve 16-bit indices, low byte first, running 0, 1, 2, 3 three times, so each stays within
    // the 4 vertices of a buffer.
    for (std::uint16_t i = 0; i < 12; ++i) {
        layout.indices.push_back(static_cast<std::uint8_t>(i % 4));
        layout.indices.push_back(0);
    }
    layout.textureBlock = TextureBlockOf(4);
    return layout;
}

}  // namespace testkit
