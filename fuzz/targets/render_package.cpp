// Render packages. The input is one flag byte (bit 0 the chunk stays resident, bit 1 synchronous
// loading, bits 2-7 a container to move a non-resident package to, 63 meaning detach), then an
// "MDPC" chunk. The chunk is chunk 0 (version 6) of an in-memory image handed to HandleChunk, and
// Update loads it on a headless device or ends empty. A loaded package has its models looked up
// and every sub-record's texture resolved, is moved to another container when it does not keep
// its chunk, is unloaded synchronously and released; no buffer or texture may remain and no
// container-table entry may point at it.
#include <cstring>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "kit/FuzzKit.h"
#include "platform/Display.h"
#include "platform/Memory.h"
#include "render/DeviceSettings.h"
#include "render/RenderPackage.h"
#include "render/RendererGlobals.h"
#include "render/WorldRenderer.h"

namespace {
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

int LiveResources() {
    return platform::headless::LiveVertexBuffers() + platform::headless::LiveIndexBuffers() +
           platform::headless::LiveTextures();
}

// Every model is reachable through its container's drawing entry; textures look up safely.
void CheckModels(const RenderPackage& package) {
    const RenderPackageData& data = package.Data();
    const MdpcView& view = data.View();
    const MdpcHeader* header = view.Header();
    FUZZ_CHECK(header != nullptr);
    const std::int32_t container = header->containerId;
    FUZZ_CHECK(container >= -1 && container <= 63);
    for (std::uint32_t m = 0; m < header->modelCount; ++m) {
        MdpcModelRecord* model = view.Model(m);
        FUZZ_CHECK(model != nullptr);
        if (container >= 0) {
            const auto handle = static_cast<std::uint16_t>(container << 10 | m);
            FUZZ_CHECK(WorldRenderer::Instance().FindModel(handle) == reinterpret_cast<const std::uint8_t*>(model));
        }
        // Records may overlap in a hostile chunk, so what one fix-up wrote another may have
        // overwritten: the lookups stay checked, not valid.
        view.ForEachSubRecord(*model, 0, 6, [&](int, MdpcSubRecord& sub) { (void)data.ResolvedTexture(sub); });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    EnsureDevice();
    platform::headless::ClearDisplayTrace();
    FuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint32_t length = size > 1 ? static_cast<std::uint32_t>(size - 1) : 0;
    if (size > (1u << 24)) return 0;

    // The image: header, one directory entry, the chunk at offset 32.
    const std::uint32_t imageSize = 32 + length;
    auto* image = static_cast<std::uint8_t*>(platform::AlignedAlloc(imageSize, 16));
    FUZZ_CHECK(image != nullptr);
    std::memset(image, 0, 32);
    const ChunkHeader header{ChunkFile::kMagic, 0, 1, 3};
    const ChunkDirEntry entry{MakeTag("MDPC"), 32, static_cast<std::uint8_t>(kMdpcVersion), 0, 4, 0, length};
    std::memcpy(image, &header, sizeof header);
    std::memcpy(image + 16, &entry, sizeof entry);
    if (length) std::memcpy(image + 32, data + 1, length);

    const int before = LiveResources();
    SynchronousLoading = flags & 2 ? 1 : 0;
    SynchronousUnloading = 1;
    const bool resident = (flags & 1) != 0;
    {
        ChunkFile file;
        if (file.OpenFromMemory(image, imageSize, true)) {
            RenderPackage package;
            package.Init(RenderPackage::kTypeChunk, nullptr);
            ChunkDataResident = resident ? 1 : 0;
            package.HandleChunk(file, 0);
            ChunkDataResident = 1;
            FUZZ_CHECK(package.Update());
            FUZZ_CHECK(package.GetState() == RenderPackage::State::Idle);
            if (package.IsRegistered()) {
                CheckModels(package);
                if (!resident) {
                    const std::int32_t target = (flags >> 2) == 63 ? -1 : flags >> 2;
                    package.AssignContainer(target);
                    if (package.GetState() != RenderPackage::State::Idle) {
                        SynchronousLoading = 1;
                        package.AssignContainer(target);
                    }
                    package.AssignContainer(RenderPackage::kCurrentContainer);
                } else {
                    package.Unload();
                    FUZZ_CHECK(package.Update());
                    FUZZ_CHECK(!package.IsRegistered());
                    FUZZ_CHECK(LiveResources() == before);
                }
            }
            package.Teardown();
        }
    }
    FUZZ_CHECK(LiveResources() == before);
    for (int container = 0; container < WorldRenderer::kContainers; ++container) {
        FUZZ_CHECK(WorldRenderer::Instance().FindModel(static_cast<std::uint16_t>(container << 10)) == nullptr);
        FUZZ_CHECK(RenderPackageData::FindPackageTexture(static_cast<std::uint32_t>(container) << 16) == nullptr);
    }
    SynchronousLoading = 0;
    SynchronousUnloading = 0;
    platform::AlignedFree(image);
    return 0;
}
