// The light effects on the game's own start-up: the drivable MiniCity played for a few frames at
// night (street lights, the car's beam and glow, the installed night lighting) and by day (the
// ground shadows), with no model source: every ring reaches its view as a render-buffer item and
// the headless device as a draw.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Display.h"

#include "core/kit/FileServices.h"
#include "effects/EffectManager.h"
#include "effects/LightWorld.h"
#include "effects/kit/LightKit.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "world/MoodSettings.h"
#include "world/NightLightingSource.h"
#include "kit/DrawTrace.h"

namespace {
using effects::EffectManager;

class NightFrameTest : public DrivableLevelTest {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    testkit::SessionLevelPlan Plan(int timeOfDay) const {
        testkit::SessionLevelPlan plan;
        plan.folder = &folder;
        plan.ticks = 300;
        plan.steerFrom = 1000;
        plan.timeOfDay = timeOfDay;
        plan.loadAroundStart = true;
        return plan;
    }
};

struct Seen {
    int nearLights = 0, pools = 0, flares = 0, quads = 0, shadowPatches = 0;
    bool poolsDrawn = false, flaresDrawn = false, quadsDrawn = false, shadowsDrawn = false;
    bool poolsOnDevice = false, flaresOnDevice = false, quadsOnDevice = false, shadowsOnDevice = false;
    float litColour = 0.0f;
};

// Device triangle-list draws since the trace was last cleared of a quad item of `elements`
// elements (four a quad, drawn as two triangles), starting at the item's first vertex.
int DeviceQuadDraws(uint32_t elements) {
    using platform::headless::DisplayCall;
    int n = 0;
    for (const platform::headless::DisplayCallRecord& r : platform::headless::DisplayTrace())
        n += r.call == DisplayCall::DrawPrimitive && r.args[0] == platform::PrimTriangleList && r.args[1] == 0 &&
             r.args[2] == elements / 2;
    return n;
}

// The frame's rings reach the views as render-buffer items (the recording view sees them on
// their way to the scene's queue) and, past the view's lists, the headless device: the items of
// each ring are checked against what the ring held, the device's draws against the items.
TEST_F(NightFrameTest, StreetLightsCarLightsAndNightLightingAtNight) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    effects_kit::RecordingView recording(true);
    Seen seen;
    testkit::SessionLevelPlan plan = Plan(3);
    plan.afterSessionUpdate = [&] {
        EffectManager* m = EffectManager::Live();
        if (!m || !m->NightLights()) return;
        // What the last frame collected and drew.
        const effects::NightLightList& list = *m->NightLights();
        const effects::LightRing& flares = m->GetFlareHolder()->ring;
        const effects::LightRing& quads = m->LightQuads()->rings[0];
        seen.nearLights = std::max(seen.nearLights, list.nearCount);
        seen.pools = std::max(seen.pools, int(list.pools.Count()));
        seen.flares = std::max(seen.flares, int(flares.Count()));
        seen.quads = std::max(seen.quads, int(quads.Count()));
        auto drawn = [&](const effects::LightRing& ring) {
            return ring.Count() > 0 && recording.VerticesOf(ring.Handle()) == ring.Count() * 4;
        };
        auto onDevice = [&](const effects::LightRing& ring) {
            return drawn(ring) && DeviceQuadDraws(ring.Count() * 4) >= recording.DrawsOf(ring.Handle());
        };
        seen.poolsDrawn |= drawn(list.pools);
        seen.flaresDrawn |= drawn(flares);
        seen.quadsDrawn |= drawn(quads);
        seen.poolsOnDevice |= onDevice(list.pools);
        seen.flaresOnDevice |= onDevice(flares);
        seen.quadsOnDevice |= onDevice(quads);
        recording.draws.clear();
        platform::headless::ClearDisplayTrace();
        NightLighting night;
        const Vec4 lamp = list.nearCount > 0 ? list.nearLights[0].position : Vec4(0, 0, 0, 1);
        NightLightingSource::Installed().QueryLighting(Vec4(lamp.x, lamp.y - 6.0f, lamp.z, 1.0f), &night);
        seen.litColour = std::max(seen.litColour, night.colour.x + night.colour.y + night.colour.z);
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    ASSERT_TRUE(run.sessionStarted) << (run.faults.empty() ? "" : run.faults[0]);
    // The start's cell carries the city's world points, each once.
    EXPECT_EQ(seen.nearLights, MiniCity::kStreetLights);
    EXPECT_EQ(seen.pools, MiniCity::kPoolLights);  // kinds 1 and 28
    EXPECT_GE(seen.flares, 3);  // all but kind 33
    EXPECT_EQ(seen.quads, 1);   // the car's glow on the ground
    EXPECT_TRUE(seen.poolsDrawn);
    EXPECT_TRUE(seen.flaresDrawn);
    EXPECT_TRUE(seen.quadsDrawn);
    EXPECT_TRUE(seen.poolsOnDevice);
    EXPECT_TRUE(seen.flaresOnDevice);
    EXPECT_TRUE(seen.quadsOnDevice);
    // The installed night lighting (interiors, vehicles, debris) is lit under a street light.
    EXPECT_GT(seen.litColour, 0.0f);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

TEST_F(NightFrameTest, GroundShadowsByDay) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    effects_kit::RecordingView recording(true);
    Seen seen;
    testkit::SessionLevelPlan plan = Plan(1);
    // The shadows are built once where play begins and again only when the camera has gone far:
    // the casters round the start are in by then, as the mission's loading waits for them.
    int castersAtStart = 0;
    plan.afterSessionStart = [&] {
        effects::Marker found[16];
        castersAtStart = effects::LightWorld::Current().CollectNear(
            effects::LightWorld::kShadowCasters, Vec4(MiniCity::kStartX, 0.0f, MiniCity::kStartZ, 1.0f), 200.0f, found, 16);
    };
    plan.afterSessionUpdate = [&] {
        EffectManager* m = EffectManager::Live();
        if (!m || !m->Shadows()) return;
        const effects::GroundShadows& shadows = *m->Shadows();
        seen.shadowPatches = std::max(seen.shadowPatches, shadows.Patches(0) + shadows.Patches(2));
        if (shadows.Patches(0) > 0 && shadows.Buffer(0)) {
            const uint32_t elements = recording.VerticesOf(shadows.Buffer(0)->ItemHandle(0));
            seen.shadowsDrawn |= elements == uint32_t(shadows.Patches(0)) * 16;
            seen.shadowsOnDevice |= elements == uint32_t(shadows.Patches(0)) * 16 && DeviceQuadDraws(elements) >= 1;
        }
        recording.draws.clear();
        platform::headless::ClearDisplayTrace();
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    ASSERT_TRUE(run.sessionStarted) << (run.faults.empty() ? "" : run.faults[0]);
    EXPECT_EQ(castersAtStart, MiniCity::kShadowCasters);
    EXPECT_EQ(seen.shadowPatches, MiniCity::kShadowCasters);
    EXPECT_TRUE(seen.shadowsDrawn);
    EXPECT_TRUE(seen.shadowsOnDevice);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
