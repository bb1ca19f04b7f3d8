#pragma once
// Writes "MDPC" render-package chunks for tests: header, model records with their seven part
// lists, part records, the sub-record table, vertex-buffer descriptors, index data, vertex data
// and a texture block. Fields are written at their stored offsets, not through the loader's
// record declarations.
//
//   testkit::MdpcBytes package = testkit::WriteMdpc(testkit::TwoModelPackage());
//   testkit::ChunkWriter inner;
//   inner.Add("MDPC", package.bytes, /*version*/ 6);
#include <array>
#include <cstdint>
#include <vector>

namespace testkit {

// The draw of a sub-record: primitive type, base vertex, minimum index, vertex count, start
// index, primitive count and the vertex buffer (descriptor) number.
struct MdpcDrawLayout {
    std::uint32_t type = 4;
    std::int32_t baseVertex = 0;
    std::uint32_t minIndex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t startIndex = 0;
    std::uint32_t primitives = 0;
    std::uint16_t vertexBuffer = 0;
};

struct MdpcPartLayout {
    std::vector<std::uint32_t> textures;  // one sub-record per texture handle
    std::vector<MdpcDrawLayout> draws;    // sub-record i draws draws[i] (all zero past the end)
    std::uint16_t transform = 0;          // non-zero: the matrix (translation in the last column) applies
    std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct MdpcModelLayout {
    std::uint16_t number = 0;
    std::int16_t type = 1;
    std::uint32_t flags = 0;
    std::array<std::vector<MdpcPartLayout>, 7> lists;  // an empty list is absent
    std::array<std::uint32_t, 7> masks = {};           // each list's level-of-detail mask word
    std::uint32_t ids[2] = {0, 0};                     // the model's first two words
    float boundsMin[3] = {-1, -1, -1};
    float boundsMax[3] = {1, 1, 1};
};

struct MdpcDescriptorLayout {
    std::uint32_t stride = 32;
    std::uint16_t count = 0;
    std::uint32_t word10 = 0;
    std::vector<std::uint8_t> vertices;
};

struct MdpcLayout {
    std::int32_t container = -1;
    std::vector<MdpcModelLayout> models;
    std::vector<MdpcDescriptorLayout> descriptors;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> textureBlock;  // block and images (render_kit::WriteTextureBlock)
    std::uint32_t indexOffset = 0;           // 0: right after the records and the texture block
};

struct MdpcBytes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t modelsOffset = 0;
    std::uint32_t partsOffset = 0;
    std::uint32_t subRecordsOffset = 0;
    std::uint32_t descriptorsOffset = 0;
    std::uint32_t textureBlockOffset = 0;
    std::uint32_t indexOffset = 0;
    std::vector<std::uint32_t> vertexOffsets;
    // Sub-records in table order: model, list, part, sub-record.
    std::uint32_t SubRecordAt(std::uint32_t index) const { return subRecordsOffset + 56 * index; }
    std::uint32_t ModelAt(std::uint32_t index) const { return modelsOffset + 392 * index; }
};

MdpcBytes WriteMdpc(const MdpcLayout& layout);

// Two models (numbers 0 and 1, types 1 and 6): model 0 with list 0 (two parts, textures
// 0xFFFD0000, 0xFFFD0001 and 0xCCCCCCCC), list 1 and shadow list 5; model 1 with list 0 and
// shadow list 6. Two descriptors of 4 vertices, 12 indices, and a texture block of four
// textures, one texture record each.
MdpcLayout TwoModelPackage();

// The texture block of `textures` textures, one texture record (of one part) each.
std::vector<std::uint8_t> TextureBlockOf(std::uint32_t textures);

// An "MDPC" package of no models registered under container whose texture block holds one
// side x side A8R8G8B8 texture per colour (0xRRGGBB, alpha 0xFF): texture i is set i's, its
// material of the word materials[i] gives (kPlainMaterial past its end): kPlainMaterial (drawn in
// the passes sprites and models take, opaque), kTranslucentMaterial (blended by the draw's alpha,
// writing no depth: the effects') or kAdditiveMaterial (added to what lies behind: the lights').
// ramps[i] (render_kit::ImageLayout::Ramp, flat past its end) makes texture i fall off from its
// colour at the centre to nothing at the edge.
inline constexpr std::uint32_t kPlainMaterial = 2, kTranslucentMaterial = 21, kAdditiveMaterial = 21 | 0x10000;
std::vector<std::uint8_t> TexturePackage(std::int32_t container, const std::vector<std::uint32_t>& colours,
                                         std::uint32_t side = 4, const std::vector<std::uint32_t>& materials = {},
                                         const std::vector<std::uint8_t>& ramps = {});

}  // namespace testkit
