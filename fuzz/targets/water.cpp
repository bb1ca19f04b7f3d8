// Water chunks. The input is a 32-bit length, a "GWTR" chunk of that many bytes, then a "GWRD"
// cell. The water system and the cell grid (2 x 2 cells) take them; the grid is asked for water
// over and around its extent, the water system draws its models and shore waves and rebuilds
// the strips, and the wave surface fills its grid: every loop ends and nothing is read or
// written outside the chunks and buffers.
#include <cmath>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "world/CellGrid.h"
#include "world/WaterSurface.h"
#include "world/WaterSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput in(data, size);
    const std::uint32_t length = in.U32() % 65536u;
    ChunkImage gwtr("GWTR", 5, in.Bytes(length));
    ChunkImage gwrd("GWRD", 0, in.Rest());
    if (!gwtr.Opened() || !gwrd.Opened()) return 0;
    GameClock clock;
    ServiceTable::Set(ServiceId::GameClock, &clock);
    auto* water = CreateService<WaterSystem>(ServiceId::WaterSystem);
    auto* grid = CreateService<WorldCellGrid>(ServiceId::WorldCellGrid);
    grid->Allocate(4);
    water->CreateHandler()->Load(gwtr.File(), 0);
    ChunkHandler* cell = grid->CreateHandler();
    cell->Load(gwrd.File(), 0);
    for (float x = -600.0f; x <= 600.0f; x += 37.5f) {
        for (float z = -600.0f; z <= 600.0f; z += 41.25f) {
            const float amount = grid->WaterAmount(x, z);
            FUZZ_CHECK(amount >= 0.0f && amount <= 15.0f + 1e-3f);
            grid->HasWater(x, z);
            Vec4 colour;
            grid->WaterColour(&colour, x, z);
        }
    }
    water->Prepare();
    WaterSurface surface;
    surface.Init();
    Mat44 camera = Mat44::Identity();
    const float s = std::sqrt(0.5f);
    camera.SetRow(1, Vec4(0, s, s, 0));
    camera.SetRow(2, Vec4(0, s, -s, 0));
    for (int frame = 0; frame < 3; ++frame) {
        clock.SetTicks(frame * 30);
        camera.SetRow(3, Vec4(float(frame) * 40.0f - 40.0f, water->WaterHeight() + 4.0f, 10.0f, 1.0f));
        surface.Draw(camera, nullptr);
        water->Shore().Rebuild();
        surface.FillSurface();
        for (int m = 0; m < water->Shore().Strips().Models(); ++m)
            FUZZ_CHECK(water->Shore().Strips().Count(m) <= water->Shore().Strips().Capacity());
        for (int m = 0; m < surface.SurfaceBuffer().Models(); ++m)
            FUZZ_CHECK(surface.SurfaceBuffer().Count(m) <= surface.SurfaceBuffer().Capacity());
        Vec4 p(10.0f, 0.0f, 10.0f, 1.0f);
        surface.WaveHeightAt(&p);
    }
    cell->Unload();
    grid->DestroyHandler(cell);
    water->CreateHandler()->Unload();
    ServiceTable::Destroy(ServiceId::WorldCellGrid);
    ServiceTable::Destroy(ServiceId::WaterSystem);
    ServiceTable::Clear(ServiceId::GameClock);
    return 0;
}
