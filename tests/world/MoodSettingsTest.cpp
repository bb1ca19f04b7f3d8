/*
 * Exercises the mood loader by writing small mood text files, loading them through the task list
 * and comparing the resulting getters with expected numbers. The fixture starts the services, and
 * a test writes a file with WriteMood, then calls LoadAndRun, which works the task list until it
 * is empty, so values are read after the load has finished. Text sent to the renderer arrives
 * through a sink in g_sent, while time of day and weather land in the level service rather than in
 * the mood object. The last test passes the loaded lights on to a recording view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/city/CityWriters.h"
#include "world/LevelSetup.h"
#include "world/LightingView.h"
#include "world/MoodSettings.h"

namespace {

// The sink is a plain function pointer with no object behind it, so what it receives has to live
// at file scope. SetUp empties it, which keeps one test's text out of the next.
std::vector<std::string> g_sent;
// The length handed to the sink includes the terminating zero, so a text of three characters
// arrives with length 4.
void Capture(const char* text, int32_t length) {
    EXPECT_EQ(int32_t(std::strlen(text) + 1), length);
    g_sent.emplace_back(text);
}

class MoodSettingsTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        g_sent.clear();
        MoodSettings::SetRenderSettingSink(&Capture);
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        level = CreateService<LevelSetup>(ServiceId::LevelSetup);
        mood = CreateService<MoodSettings>(ServiceId::MoodSettings);
    }
    // Outstanding tasks run while the services still exist, then the services go in the reverse
    // order of their creation. The sink is taken out before the base class shuts down.
    void TearDown() override {
        tasks->Run();
        ServiceTable::Destroy(ServiceId::MoodSettings);
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        MoodSettings::SetRenderSettingSink(nullptr);
        FileServicesTest::TearDown();
    }
    // The number is padded to two digits, so 4 becomes Moods/Mood04.txt and 10 becomes
    // Moods/Mood10.txt.
    void WriteMood(int n, const std::string& text) {
        char name[32];
        std::snprintf(name, sizeof name, "Moods/Mood%02d.txt", n);
        folder.Write(name, text);
    }
    // The cap of 1000 passes turns a task that never finishes into a failed assertion instead of a
    // hanging test.
    void LoadAndRun(int n) {
        mood->Load(n);
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
        ASSERT_TRUE(tasks->IsEmpty());
    }
    static std::string Lines(const std::vector<std::string>& lines) { return citykit::AsString(citykit::MoodText(lines)); }
    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
    MoodSettings* mood = nullptr;
};

void ExpectColour(const Vec4& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.x, r);
    EXPECT_FLOAT_EQ(c.y, g);
    EXPECT_FLOAT_EQ(c.z, b);
    EXPECT_FLOAT_EQ(c.w, a);
}

TEST_F(MoodSettingsTest, MissingFileKeepsDefaultsAndStillSendsTheCurve) {
    level->SetTimeOfDay(2);
    level->SetWeather(1);
    LoadAndRun(4);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], MoodSettings::kRenderCurveText);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that pins the opening of the text.
    EXPECT_EQ(g_sent[0].rfind("CR_CURVE: -123.8, -1.87142145e-002,", 0), 0u);
    EXPECT_EQ(level->GetTimeOfDay(), 2);
    EXPECT_EQ(level->GetWeather(), 1);
    EXPECT_STREQ(mood->SkydomeName(), "Dev:sky.vkc");
    EXPECT_STREQ(mood->MusicName(), "MUSIC\\MUSIC.XA");
    EXPECT_FLOAT_EQ(mood->KerbHeight(), 0.18f);
    EXPECT_FLOAT_EQ(mood->SunElevation(), 0.534f);
    ExpectColour(*mood->LightAmbientColour(), 0.3984375f, 0.3984375f, 0.3984375f, 1);
    ExpectColour(mood->Fog().colour, 0.5f, 0.5f, 0.6f, 1);
    EXPECT_FLOAT_EQ(mood->Fog().farValue, 1350.0f);
    // The sun follows the default light: horizontal part normalised, lifted by the elevation.
    const Vec4& h = mood->SkyMatrix()[0];
    // The default light vector is (0.579, -0.573, -0.579). Its horizontal length is about 0.8188,
    // and 0.579 / 0.8188 gives 0.7071.
    EXPECT_NEAR(h.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(h.z, -0.70710678f, 1e-6f);
    const Vec4& side = mood->SkyMatrix()[2];
    // The side row is level and at right angles to the first row: 0.7071 * 0.7071 - 0.7071 *
    // 0.7071 = 0.
    EXPECT_NEAR(side.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(side.z, 0.70710678f, 1e-6f);
    const Vec4& sun = *mood->SunDirection();
    EXPECT_NEAR(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z, 1.0f, 1e-5f);
    // Height over horizontal length is the tangent of the elevation, about 0.59 for 0.534, and
    // negative because the vector points down from the sun.
    EXPECT_NEAR(sun.y / std::sqrt(sun.x * sun.x + sun.z * sun.z), -std::tan(0.534f), 2e-3f);
}

TEST_F(MoodSettingsTest, MoodZeroReadsMoodOneAndTheTextGoesToTheRenderer) {
    const std::string text = Lines({"KERB_HEIGHT: 0.3", "SKYDOME_NAME: \"Dev:night.vkc\"", "MUSIC_NAME: \"M\\A.XA\""});
    WriteMood(1, text);
    LoadAndRun(0);
    EXPECT_FLOAT_EQ(mood->KerbHeight(), 0.3f);
    EXPECT_STREQ(mood->SkydomeName(), "Dev:night.vkc");
    EXPECT_STREQ(mood->MusicName(), "M\\A.XA");
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], MoodSettings::kRenderCurveText);
    // The renderer gets the file's text unchanged, after the curve.
    EXPECT_EQ(g_sent[1], text);
}

TEST_F(MoodSettingsTest, ValuesAreClampedAndKeywordsMatchByPrefix) {
    // SEA_COLOUR is held to 1..5 once a file sets it, so -3 gives 1 and the later 9 gives 5. The
    // light switches are held to 0..1. DAYDAWN is accepted as a value beginning with DAY, while
    // the misspelt TINX keyword leaves the tint at 1.
    WriteMood(2, Lines({"SEA_COLOUR: -3", "STREET_LIGHTS: 7", "HEAD_LIGHTS: -2", "RAIN: 1",
                        "SHINY_WATER_TINX: 0.5, 0.5, 0.5", "TIME_OF_DAY: DAYDAWN", "WEATHER: OVERCAST",
                        "CAR_SPECULAR_INTENSITY: 0.3", "CAR_SPECULAR_COLOUR: 0.2, 0.3, 0.4",
                        "SUN_FLARE_COLOUR: 0.1, 0.2, 0.3", "SUN_FLARE_INTENSITY: 0.6", "FOG_COLOUR: 0.2, x",
                        "FOG_NEARDISTANCE: none", "SHORE_WAVE_INTENSITY: 0.25",
                        "LIGHT_DIRECTIONAL_VECTOR: 0, -1, 0", "SUN_ELEVATION: 0.5"}));
    // Starts from a time other than the expected 1, so the check below proves that the file
    // changed it.
    level->SetTimeOfDay(3);
    LoadAndRun(2);
    EXPECT_EQ(mood->SeaColour(), 1);
    EXPECT_EQ(mood->StreetLights(), 1);
    EXPECT_EQ(mood->HeadLights(), 0);
    EXPECT_EQ(mood->Rain(), 1);
    ExpectColour(mood->ShinyWaterTint(), 1, 1, 1, 1);
    EXPECT_EQ(level->GetTimeOfDay(), 1);
    EXPECT_EQ(level->GetWeather(), 1);
    ExpectColour(mood->CarSpecularColour(), 0.2f, 0.3f, 0.4f, 1.0f);  // the intensity came first
    // Here the colour line comes before the intensity line, so the 0.6 survives in w, unlike the
    // car specular pair above.
    ExpectColour(*mood->SunFlareColour(), 0.1f, 0.2f, 0.3f, 0.6f);
    // The second number does not parse and the third is absent; both stay at 1.
    ExpectColour(mood->Fog().colour, 0.2f, 1, 1, 1);
    EXPECT_FLOAT_EQ(mood->Fog().nearDistance, 50.0f);
    EXPECT_FLOAT_EQ(mood->ShoreWaveColour()->w, 0.25f);
    // A light straight down has no horizontal part: x is taken.
    ExpectColour(mood->SkyMatrix()[0], 1, 0, 0, 0);
    EXPECT_FALSE(std::isnan(mood->SunDirection()->y));

    // Keywords without a value must not disturb the lines after them. The time was left at 1 by
    // the previous load, so the 2 comes from DUSK.
    WriteMood(3, Lines({"SEA_COLOUR: 9", "TIME_OF_DAY", "WEATHER", "TIME_OF_DAY: DUSK", "WEATHER: RAINY"}));
    LoadAndRun(3);
    EXPECT_EQ(mood->SeaColour(), 5);
    EXPECT_EQ(level->GetTimeOfDay(), 2);
    EXPECT_EQ(level->GetWeather(), 2);
}

TEST_F(MoodSettingsTest, OnlyThirtyFiveLinesOfTheFirst2048BytesCount) {
    std::vector<std::string> lines(34, "; filler");
    lines.push_back("KERB_HEIGHT: 0.5");  // line 35
    lines.push_back("SEA_COLOUR: 3");     // line 36
    WriteMood(5, Lines(lines));
    LoadAndRun(5);
    EXPECT_FLOAT_EQ(mood->KerbHeight(), 0.5f);
    EXPECT_EQ(mood->SeaColour(), 0);

    // The first line is 17 characters long with its line feed, and the spaces fill the rest of the
    // 2048 bytes. SEA_COLOUR therefore begins just past the limit.
    std::string text = "KERB_HEIGHT: 0.7\n" + std::string(2048 - 17, ' ');
    ASSERT_EQ(text.size(), 2048u);
    text += "SEA_COLOUR: 4\n";  // from byte 2049 on
    WriteMood(6, text);
    LoadAndRun(6);
    EXPECT_FLOAT_EQ(mood->KerbHeight(), 0.7f);
    EXPECT_EQ(mood->SeaColour(), 0);

    WriteMood(7, "SEA_COLOUR: 2 KERB_HEIGHT: 0.9");  // no line feed: one line
    LoadAndRun(7);
    EXPECT_EQ(mood->SeaColour(), 2);
    // The previous load left 0.7, so 0.18 also shows that a load starts again from the defaults.
    EXPECT_FLOAT_EQ(mood->KerbHeight(), 0.18f);
}

TEST_F(MoodSettingsTest, SunStraightUpGivesNoNaN) {
    // Both inputs are degenerate together: the elevation is a quarter turn, whose cosine is almost
    // zero, and the light has no horizontal part to normalise.
    WriteMood(8, Lines({"SUN_ELEVATION: 1.5707964", "LIGHT_DIRECTIONAL_VECTOR: 0, -1, 0"}));
    LoadAndRun(8);
    const Vec4& sun = *mood->SunDirection();
    for (float v : {sun.x, sun.y, sun.z}) EXPECT_FALSE(std::isnan(v));
    EXPECT_LT(sun.y, -0.99f);
}

// A number that is not finite counts as one that does not parse: a single-number keyword keeps
// its field, the numbers of a colour or vector keep their preset 1.0.
TEST_F(MoodSettingsTest, NonFiniteNumbersNeverReachTheLights) {
    WriteMood(9, Lines({"SUN_ELEVATION: nan", "LIGHT_DIRECTIONAL_VECTOR: inf, -1, nan",
                        "SHADOW_VECTOR: 0.5, -INFINITY, 0.5", "KERB_HEIGHT: 1e999", "FOG_COLOUR: 0.2, NAN, 0.4",
                        "SUN_FLARE_INTENSITY: -inf"}));
    LoadAndRun(9);
    ExpectColour(mood->LightDirectionalVector(), 1, -1, 1, 0);
    ExpectColour(*mood->ShadowVector(), 0.5f, 1, 0.5f, 0);
    EXPECT_FLOAT_EQ(mood->KerbHeight(), 0.18f);
    ExpectColour(mood->Fog().colour, 0.2f, 1, 0.4f, 1);
    EXPECT_FLOAT_EQ(mood->SunFlareColour()->w, 1.0f);
    // Copied rather than referenced, because the second load computes the sun again and its result
    // is compared with this one.
    const Vec4 sun = *mood->SunDirection();
    for (float v : {sun.x, sun.y, sun.z}) EXPECT_TRUE(std::isfinite(v));
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(mood->SkyMatrix()[row].x)) << row;

    // The same sun as from the default elevation with that vector.
    WriteMood(10, Lines({"LIGHT_DIRECTIONAL_VECTOR: 1, -1, 1"}));
    LoadAndRun(10);
    ExpectColour(*mood->SunDirection(), sun.x, sun.y, sun.z, sun.w);
}

// The mode starts at 9, so finding 0 afterwards proves that SetLightMode was called.
class MoodRecordingView : public LightingView {
public:
    void SetLightMode(uint32_t m) override { mode = m; }
    void SetAmbientColour(const Vec4& c) override { ambient = c; }
    void SetDirectionalLight(const Vec4& d, const Vec4& s) override {
        direction = d;
        shadow = s;
    }
    void SetFog(const float f[8]) override { std::copy(f, f + 8, fog); }
    uint32_t mode = 9;
    Vec4 ambient, direction, shadow;
    float fog[8] = {};
};

TEST_F(MoodSettingsTest, ApplyLightingHandsTheViewTheLights) {
    WriteMood(9, Lines({"FOG_FARDISTANCE: 900", "SHADOW_VECTOR: 0.1, -0.9, 0.2"}));
    LoadAndRun(9);
    MoodRecordingView view;
    mood->ApplyLighting(&view);
    EXPECT_EQ(view.mode, 0u);
    ExpectColour(view.ambient, 0.3984375f, 0.3984375f, 0.3984375f, 1);
    ExpectColour(view.direction, 0.579f, -0.573f, -0.579f, 0);
    ExpectColour(view.shadow, 0.1f, -0.9f, 0.2f, 0);
    // The two distances come first, with 900 from the file in the third place, then the default
    // far value 1350 and the four colour components from index 4.
    const float fog[8] = {50, 0, 900, 1350, 0.5f, 0.5f, 0.6f, 1};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(view.fog[i], fog[i]) << i;
}

}  // namespace
