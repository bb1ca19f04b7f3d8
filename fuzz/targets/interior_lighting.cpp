// Interior sections and their light probes. The input is a 32-bit length, an "IRDT" section of
// that many bytes, then an "ISHM" chunk. The section goes through the interior section service
// (which settles its volumes in place) to the interior lighting, the probes are loaded, and a
// grid of instances and points is lit and masked: every walk ends, answers stay in range.
#include <cmath>

#include "core/Factory.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "world/InteriorLighting.h"
#include "world/SectionServices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput in(data, size);
    const std::uint32_t length = in.U32() % 65536u;
    ChunkImage irdt("IRDT", 2, in.Bytes(length));
    ChunkImage ishm("ISHM", 0, in.Rest());
    if (!irdt.Opened() || !ishm.Opened()) return 0;
    auto* lighting = CreateService<InteriorLighting>(ServiceId::InteriorLighting);
    auto* service = CreateService<IrdtService>(ServiceId::WorldChunkHandler75);
    ChunkHandler* section = service->CreateHandler();
    section->Load(irdt.File(), 0);
    ChunkHandler* probes = lighting->CreateHandler();
    probes->Load(ishm.File(), 0);
    lighting->SetOrigin(Vec4(0, 0, 0, 1), 1000.0f);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            const Vec4 p(float(i) * 7.0f - 20.0f, float(j % 3) * 3.0f - 2.0f, float(j) * 7.0f - 20.0f, 1.0f);
            InstanceParams instance{};
            instance.worldMatrix = Mat44::Translation(p.x, p.y, p.z);
            instance.Init();
            InteriorLight light;
            float weight = -1.0f;
            const bool lit = lighting->LightInstance(instance, &light, &weight);
            FUZZ_CHECK(lit == (weight > 0.0f));
            FUZZ_CHECK(!(weight > 1.0f));
            if (lit) {
                for (float c : {light.colour.x, light.colour.y, light.colour.z, light.ambient.x})
                    FUZZ_CHECK(!(c > 0.6f + 1e-5f));
            }
            lighting->RoomMask(p, 0.5f);
        }
    }
    for (int r = -1; r < 40; ++r) FUZZ_CHECK(lighting->RoomTransform(r) != nullptr);
    probes->Unload();
    section->Unload();
    FUZZ_CHECK(lighting->InteriorData() == nullptr);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler75);
    ServiceTable::Destroy(ServiceId::InteriorLighting);
    return 0;
}
