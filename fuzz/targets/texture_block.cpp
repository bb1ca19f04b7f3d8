// Texture blocks. The input is one flag byte (bit 0 resident, bit 1 the night city, bit 2
// container 7), then a texture block followed by its images; the input is also the image base.
// The block is accepted; an accepted block has its textures created on a headless device,
// every texture set walked through its parts, materials and layers, is accepted again (the
// references bound), and its textures are released and the block freed. Counts, references and
// classified materials are checked only in blocks whose tables lie apart (creation and binding
// write into the tables); in the others every access must stay checked.
#include <cstring>
#include <vector>

#include "kit/FuzzKit.h"
#include "platform/Display.h"
#include "platform/Memory.h"
#include "render/DeviceSettings.h"
#include "render/EffectListDrawer.h"
#include "render/Material.h"
#include "render/ShaderManager.h"
#include "render/RendererGlobals.h"
#include "render/ResourceObjects.h"
#include "render/TexturePack.h"

namespace {
// The header and the five tables of a block are pairwise apart (entries count from the image
// base, which is the block here).
bool TablesApart(const TextureBlockHeader& h) {
    struct Range {
        std::uint64_t begin, end;
    };
    const Range ranges[] = {{0, sizeof(TextureBlockHeader)},
                            {std::uint32_t(h.sets), std::uint32_t(h.sets) + 24ull * h.setCount},
                            {std::uint32_t(h.parts), std::uint32_t(h.parts) + 8ull * h.partCount},
                            {std::uint32_t(h.materials), std::uint32_t(h.materials) + 32ull * h.materialCount},
                            {std::uint32_t(h.references), std::uint32_t(h.references) + 8ull * h.referenceCount},
                            {std::uint32_t(h.entries), std::uint32_t(h.entries) + 32ull * h.entryCount}};
    for (const Range& a : ranges)
        for (const Range& b : ranges)
            if (&a != &b && a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end) return false;
    return true;
}

// A headless device, made afresh every 1024 inputs so the released objects the headless
// display keeps do not pile up over a long run.
void EnsureDevice() {
    static std::uint32_t inputs = 0;
    if (inputs++ % 1024 != 0) return;
    DeviceSettings& settings = DeviceSettings::Instance();
    settings.Release();
    AdapterList::Instance().Release();
    DisplayModeList::Instance().Clear();
    platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
    FUZZ_CHECK(settings.Init(1) >= 0);
    FUZZ_CHECK(settings.CreateDevice(0, 0, true) >= 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    EnsureDevice();
    platform::headless::ClearDisplayTrace();
    FuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::size_t length = size > 0 ? size - 1 : 0;
    auto* bytes = static_cast<std::uint8_t*>(platform::AlignedAlloc(length ? length : 1, 16));
    FUZZ_CHECK(bytes != nullptr);
    if (length) std::memcpy(bytes, data + 1, length);
    NightCitySwitch = flags & 2 ? 1 : 0;
    const int texturesBefore = platform::headless::LiveTextures();
    {
        TexturePack pack;
        const bool resident = (flags & 1) != 0;
        if (pack.Accept(bytes, length, resident, flags & 4 ? TexturePack::kNightContainer : 0)) {
            FUZZ_CHECK(pack.HasBlock());
            CountAccepted();
            const TextureBlockHeader* header = pack.Header();
            FUZZ_CHECK(header != nullptr);
            // Creating and binding the textures writes the entries' created flags and the
            // references' handles, and classification rewrote the materials: where the tables
            // overlap, those writes change counts and offsets, so only checked access (no wrong
            // read) is expected then; tables apart keep every count and reference.
            const bool apart = TablesApart(*header);
            pack.CreateTextures(bytes, length);
            for (std::uint32_t i = 0; i <= header->setCount && i < 4096; ++i) {
                const TextureSetRecord* set = pack.GetTextureRecord(i);
                FUZZ_CHECK(set == nullptr || i < header->setCount);
                if (apart) FUZZ_CHECK((set != nullptr) == (i < header->setCount));
                if (!set) continue;
                const TexturePartRecord* part = pack.PartAt(set->firstPart);
                if (!part) continue;
                const MaterialRecord* material = pack.MaterialAt(part->material);
                if (!material) continue;
                if (const TextureLayer* layers = pack.Layers(*material)) {
                    for (std::uint32_t l = 0; apart && l < material->layerCount; ++l) {
                        FUZZ_CHECK(layers[l].textureIndex < header->entryCount);
                    }
                }
            }
            // Every accepted material is classified into a known type with a state block, and
            // a model over copies of them (plain and special) gets a known effect.
            std::vector<MaterialRecord> copies;
            for (std::uint32_t i = 0; i < header->materialCount && i < 4096; ++i) {
                const MaterialRecord* material = pack.Material(i);
                if (!apart) continue;
                FUZZ_CHECK(material != nullptr);
                FUZZ_CHECK(material->type <= 51);
                FUZZ_CHECK(material->blendMode <= 5);
                FUZZ_CHECK(MaterialStateBlock(material->type) < 42);
                copies.push_back(*material);
            }
            for (std::uint32_t modelFlags : {0u, kModelFlagSpecialEffect}) {
                std::vector<MaterialRecord> mats = copies;
                ModelRecord model;
                model.type = static_cast<std::int16_t>(flags >> 3);
                model.flags = modelFlags;
                model.lists[0].emplace_back();
                for (MaterialRecord& m : mats) model.lists[0][0].materials.push_back(&m);
                SelectModelEffect(model);
                FUZZ_CHECK(model.effectId <= 34);
                for (const MaterialRecord& m : mats) FUZZ_CHECK(modelFlags == 0 ? m.type != 25 : m.stateD == 5);
            }
            // Every material is refined and keyed for every shader id in every pass: the remap
            // only ever picks a drawing effect.
            ShaderManager& manager = ShaderManager::Instance();
            for (std::size_t i = 0; i < copies.size() && i < 64; ++i) {
                MaterialRecord refined = copies[i];
                RefineMaterial(refined);
                for (std::uint32_t pass : {2u, 4u, 5u, 6u, 7u}) {
                    manager.SetCurrentPass(pass);
                    for (std::uint32_t shader = 0; shader < 48; ++shader) {
                        MaterialRecord keyed = refined;
                        const std::uint32_t key = manager.EffectKey(shader, &keyed);
                        // Pass 7 keeps the cached key of shader 30 (a content byte: the drawer
                        // skips keys without a slot).
                        FUZZ_CHECK(key <= 0xFF);
                        if (shader != 30 || pass == 2 || pass == 4 || pass == 5)
                            FUZZ_CHECK(key == shader || key <= 37);
                        EffectListDrawer::PassesFilter(&keyed, pass);
                    }
                }
                manager.SetCurrentPass(ShaderManager::kPassOpaque);
            }
            FUZZ_CHECK(pack.Accept(bytes, length, resident, 0));
            FUZZ_CHECK(pack.IsBound());
            pack.ReleaseTextures();
            pack.Free(resident);
        } else {
            FUZZ_CHECK(!pack.HasBlock());
        }
    }
    FUZZ_CHECK(platform::headless::LiveTextures() == texturesBefore);
    platform::AlignedFree(bytes);
    return 0;
}
