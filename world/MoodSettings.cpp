/*
 * Reads a numbered text file that sets the look of a level (sky, light, fog, tints, rain, music)
 * and hands the lighting part to a render view. Load puts the defaults in place and starts the
 * read; Run, called as a deferred task, waits for the file, passes its whole text to the render
 * setting sink and lets ApplyLine overwrite the defaults line by line. ComputeSun follows once the
 * light vector and elevation are final. The time of day and weather lines do not stay here: they
 * change the live level selection.
 */
#include "world/MoodSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/ScalarMath.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "render/DisplayDevice.h"
#include "world/LevelSetupQueries.h"
#include "world/LightingView.h"

VELKOR_REGISTER_SERVICE(MoodSettings, CreateOnHeap<MoodSettings>);

const char MoodSettings::kRenderCurveText[] =
    "CR_CURVE: -123.8, -1.87142145e-002,  5.54514114e-004,  1.55173386e-007\n"
    "CR_COLOUR1: 0.19, 0.21, 0.17\n"
    "CR_COLOUR2: 0.7, 1.0, 0.7\n"
    "CR_LIMITS: -1200, 240\n";

namespace {

void DisplayDeviceSink(const char* text, int32_t length) {
    if (auto* display = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice))
        display->ApplyRenderSetting(text, length);
}

MoodSettings::RenderSettingSink g_sink = &DisplayDeviceSink;

void SendRenderSetting(const char* text) { g_sink(text, int32_t(std::strlen(text) + 1)); }

Vec4 Colour(float r, float g, float b) { return Vec4(r, g, b, 1.0f); }

// Reads "NAME: \"value\"" into name (63 characters at most), dropping the closing quote.
void ReadName(const char* line, const char* format, char* name) {
    // The %63s conversion stops at white space, not at the quote, so the closing quote is read
    // along with the name and cut off afterwards. A name containing a space ends at that space. If
    // nothing parses, the earlier name stays.
    char value[MoodSettings::kNameCapacity] = {};
    if (std::sscanf(line, format, value) != 1) return;
    const size_t n = std::strlen(value);
    if (n > 0 && value[n - 1] == '"') value[n - 1] = '\0';
    std::memcpy(name, value, MoodSettings::kNameCapacity);
}

// Reads up to three numbers over the preset ones; a number that does not parse or is not
// finite ("nan", "inf", an overflow) keeps its preset. Answers how many numbers were taken.
int ReadNumbers(const char* line, const char* format, float* numbers) {
    float read[3] = {numbers[0], numbers[1], numbers[2]};
    const int parsed = std::sscanf(line, format, &read[0], &read[1], &read[2]);
    int taken = 0;
    for (int i = 0; i < parsed && i < 3; ++i) {
        if (!std::isfinite(read[i])) continue;
        numbers[i] = read[i];
        ++taken;
    }
    return taken;
}

void ClampSwitch(int32_t& v) {
    if (v > 1) v = 1;
    if (v < 0) v = 0;
}

}  // namespace

void MoodSettings::SetRenderSettingSink(RenderSettingSink sink) { g_sink = sink ? sink : &DisplayDeviceSink; }

MoodSettings::MoodSettings() { SetDefaults(); }

MoodSettings::~MoodSettings() {
    // The task goes first so that the list cannot call Run on a destroyed object, and the file is
    // closed before the buffer that its read fills is freed.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    if (handle_ >= 0) FileSystem::Close(handle_);
    ReleaseText();
}

void MoodSettings::ReleaseText() {
    if (text_ != nullptr) platform::AlignedFree(text_);
    text_ = nullptr;
}

// These values stand for any keyword the file leaves out. Colours carry 1 in w, the place an
// intensity line overwrites, while directions carry 0.
void MoodSettings::SetDefaults() {
    sunElevation_ = 0.534f;
    std::snprintf(skydome_, sizeof skydome_, "%s", "Dev:sky.vkc");
    std::snprintf(music_, sizeof music_, "%s", "MUSIC\\MUSIC.XA");
    streetLights_ = 0;
    headLights_ = 0;
    rain_ = 0;
    seaColour_ = 0;
    sky_ = Colour(1, 1, 1);
    ambient_ = Colour(0.3984375f, 0.3984375f, 0.3984375f);
    shadow_ = Vec4(0.455f, -0.766f, -0.455f, 0.0f);
    lightVector_ = Vec4(0.579f, -0.573f, -0.579f, 0.0f);
    lightColour_ = Colour(1.1015625f, 1.1015625f, 1.1015625f);
    carSpecular_ = shinyRoad_ = shinyWater_ = sunFlare_ = particle_ = shoreWave_ = Colour(1, 1, 1);
    fog_ = MoodFog{50.0f, 0.0f, 1050.0f, 1350.0f, Colour(0.5f, 0.5f, 0.6f)};
    streetlight_ = Colour(1.0f, 0.9f, 0.7f);
    greenStreetlight_ = Colour(0.8f, 1.0f, 0.6f);
    grey_ = Colour(0.5f, 0.5f, 0.5f);
    cheapHeadlight_ = Colour(0.5f, 0.5f, 0.5f);
    headlightFlare_ = Colour(1, 1, 1);
    kerbHeight_ = 0.18f;
}

void MoodSettings::Load(int32_t mood) {
    // A load still reading is dropped: its buffer and file go.
    if (handle_ >= 0) FileSystem::Close(handle_);
    handle_ = -1;
    ReleaseText();
    // The sun direction stays zero until ComputeSun runs, which for a queued read is not before
    // Run finishes.
    sunDirection_ = Vec4();
    sunElevation_ = 0.0f;
    char name[32];
    // Numbers are padded to two digits, and those below 1 take the first file: 3 gives Mood03.txt,
    // 0 gives Mood01.txt.
    std::snprintf(name, sizeof name, "Moods\\Mood%02d.txt", mood < 1 ? 1 : mood);
    SetDefaults();
    const int handle = FileSystem::Open(name, 0);
    bool reading = false;
    if (handle >= 0) {
        text_ = static_cast<char*>(platform::AlignedAlloc(kTextBytes + 1, 16));
        if (text_ != nullptr) {
            // The extra zeroed byte ends the text even when the file fills all kTextBytes; strlen
            // and the line splitting in Run depend on it.
            std::memset(text_, 0, kTextBytes + 1);
            reading = FileSystem::Read(handle, text_, kTextBytes);
        }
        if (reading) {
            handle_ = handle;
            TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
            // The flag may still be set from an earlier Load whose read was dropped. That task is
            // then reused, as Run looks only at the current handle, and the object is not listed
            // twice.
            if (!queued_ && tasks != nullptr && tasks->AddTask(this)) queued_ = true;
            if (!queued_) {
                // Nobody would finish the read: finish it here.
                FileSystem::Wait(handle_);
                Run();
            }
        } else {
            // An empty file (nothing to read) or no buffer: the defaults stand.
            FileSystem::Close(handle);
            ReleaseText();
        }
    }
    if (!reading) ComputeSun();
    // With a queued read these curve settings go out first and the file's own text follows from
    // Run. When Run was called above, the file's text has already been sent.
    SendRenderSetting(kRenderCurveText);
}

bool MoodSettings::Run() {
    // Reached when a later Load dropped the read and started no new one while the task was still
    // queued. Answering true ends the task.
    if (handle_ < 0) {
        queued_ = false;
        return true;
    }
    if (FileSystem::IsBusy(handle_)) return false;
    const bool failed = FileSystem::HasFailed(handle_);
    FileSystem::Close(handle_);
    handle_ = -1;
    queued_ = false;
    if (failed || text_ == nullptr) {
        ReleaseText();
        ComputeSun();
        return true;
    }
    // The whole text has to be sent before the split below, which turns line feeds into zeros;
    // after it the sink would get the first line only.
    SendRenderSetting(text_);
    // Lines: each line feed ends one; at most 35 lines of the first 2048 bytes.
    const char* lines[kMaxLines];
    int lineCount = 0;
    char* start = text_;
    for (uint32_t i = 0; i < kTextBytes && lineCount < kMaxLines; ++i) {
        if (text_[i] == '\0') break;
        if (text_[i] == '\n') {
            text_[i] = '\0';
            lines[lineCount++] = start;
            start = text_ + i + 1;
        }
    }
    // Takes a last line that has no line feed. If the loop used up all kTextBytes, start may point
    // at the extra zero byte, which reads as no line.
    if (lineCount < kMaxLines && *start != '\0') lines[lineCount++] = start;
    for (int i = 0; i < lineCount; ++i) ApplyLine(lines[i]);
    ClampSwitch(streetLights_);
    ClampSwitch(headLights_);
    ClampSwitch(rain_);
    // The two limits differ: -2 becomes 1 and 9 becomes 5, while 0, the default, is kept.
    if (seaColour_ < 0) seaColour_ = 1;
    if (seaColour_ > 5) seaColour_ = 5;
    ComputeSun();
    ReleaseText();
    return true;
}

// Finds the first table row whose prefix starts the line and stores the value by its kind; a line
// matching no row is ignored. A row reaches its field through a Vec4 member pointer or an
// accessor. Integer rows share the float accessor, so their pointer is cast back to int32_t before
// the write.
void MoodSettings::ApplyLine(const char* line) {
    enum class Kind : uint8_t { Name, Scalar, Integer, Colour, Vector, Intensity, TimeOfDay, Weather };
    struct Keyword {
        const char* prefix;
        const char* format;
        Kind kind;
        Vec4 MoodSettings::*vector;
        float* (*scalar)(MoodSettings&);
    };
#define MOOD_FLOAT(field) [](MoodSettings& m) { return &m.field; }
#define MOOD_INT(field) [](MoodSettings& m) { return reinterpret_cast<float*>(&m.field); }
    static const Keyword kKeywords[] = {
        {"SKYDOME_NAME", "SKYDOME_NAME: \"%63s\"", Kind::Name, nullptr, nullptr},
        {"SUN_ELEVATION", "SUN_ELEVATION: %f", Kind::Scalar, nullptr, MOOD_FLOAT(sunElevation_)},
        {"LIGHT_AMBIENT_COLOUR", "LIGHT_AMBIENT_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::ambient_, nullptr},
        {"LIGHT_DIRECTIONAL_COLOUR", "LIGHT_DIRECTIONAL_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::lightColour_,
         nullptr},
        {"LIGHT_DIRECTIONAL_VECTOR", "LIGHT_DIRECTIONAL_VECTOR: %f, %f, %f", Kind::Vector, &MoodSettings::lightVector_,
         nullptr},
        {"SHADOW_VECTOR", "SHADOW_VECTOR: %f, %f, %f", Kind::Vector, &MoodSettings::shadow_, nullptr},
        {"FOG_NEARDISTANCE", "FOG_NEARDISTANCE: %f", Kind::Scalar, nullptr, MOOD_FLOAT(fog_.nearDistance)},
        {"FOG_NEARVALUE", "FOG_NEARVALUE: %f", Kind::Scalar, nullptr, MOOD_FLOAT(fog_.nearValue)},
        {"FOG_FARDISTANCE", "FOG_FARDISTANCE: %f", Kind::Scalar, nullptr, MOOD_FLOAT(fog_.farDistance)},
        {"FOG_FARVALUE", "FOG_FARVALUE: %f", Kind::Scalar, nullptr, MOOD_FLOAT(fog_.farValue)},
        {"FOG_COLOUR", "FOG_COLOUR: %f, %f, %f", Kind::Colour, nullptr, MOOD_FLOAT(fog_.colour.x)},
        {"STREET_LIGHTS", "STREET_LIGHTS: %d", Kind::Integer, nullptr, MOOD_INT(streetLights_)},
        {"HEAD_LIGHTS", "HEAD_LIGHTS: %d", Kind::Integer, nullptr, MOOD_INT(headLights_)},
        {"CAR_SPECULAR_COLOUR", "CAR_SPECULAR_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::carSpecular_, nullptr},
        {"CAR_SPECULAR_INTENSITY", "CAR_SPECULAR_INTENSITY: %f", Kind::Intensity, &MoodSettings::carSpecular_, nullptr},
        {"RAIN", "RAIN: %d", Kind::Integer, nullptr, MOOD_INT(rain_)},
        {"SEA_COLOUR", "SEA_COLOUR: %d", Kind::Integer, nullptr, MOOD_INT(seaColour_)},
        {"SHINY_ROAD_TINT", "SHINY_ROAD_TINT: %f, %f, %f", Kind::Colour, &MoodSettings::shinyRoad_, nullptr},
        {"SHINY_ROAD_INTENSITY", "SHINY_ROAD_INTENSITY: %f", Kind::Intensity, &MoodSettings::shinyRoad_, nullptr},
        {"SHINY_WATER_TIN", "SHINY_WATER_TINT: %f, %f, %f", Kind::Colour, &MoodSettings::shinyWater_, nullptr},
        {"SHORE_WAVE_COLOUR", "SHORE_WAVE_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::shoreWave_, nullptr},
        {"SHORE_WAVE_INTENS", "SHORE_WAVE_INTENSITY: %f", Kind::Intensity, &MoodSettings::shoreWave_, nullptr},
        {"SUN_FLARE_COLOUR", "SUN_FLARE_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::sunFlare_, nullptr},
        {"SUN_FLARE_INTENSITY", "SUN_FLARE_INTENSITY: %f", Kind::Intensity, &MoodSettings::sunFlare_, nullptr},
        {"PARTICLE_COLOUR", "PARTICLE_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::particle_, nullptr},
        {"SKY_COLOUR", "SKY_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::sky_, nullptr},
        {"PARTICLE_INTENSITY", "PARTICLE_INTENSITY: %f", Kind::Intensity, &MoodSettings::particle_, nullptr},
        {"MUSIC_NAME:", "MUSIC_NAME: \"%63s\"", Kind::Name, nullptr, nullptr},
        {"TIME_OF_DAY", nullptr, Kind::TimeOfDay, nullptr, nullptr},
        {"WEATHER", nullptr, Kind::Weather, nullptr, nullptr},
        {"STREETLIGHT_COLOUR", "STREETLIGHT_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::streetlight_, nullptr},
        {"GREEN_STREETLIGHT_COLOUR", "GREEN_STREETLIGHT_COLOUR: %f, %f, %f", Kind::Colour,
         &MoodSettings::greenStreetlight_, nullptr},
        {"KERB_HEIGHT", "KERB_HEIGHT: %f", Kind::Scalar, nullptr, MOOD_FLOAT(kerbHeight_)},
        {"CHEAP_HEADLIGHT_COLOUR", "CHEAP_HEADLIGHT_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::cheapHeadlight_,
         nullptr},
        {"HEADLIGHT_FLARE_COLOUR", "HEADLIGHT_FLARE_COLOUR: %f, %f, %f", Kind::Colour, &MoodSettings::headlightFlare_,
         nullptr},
    };
#undef MOOD_FLOAT
#undef MOOD_INT
    const size_t length = std::strlen(line);
    for (const Keyword& k : kKeywords) {
        if (std::strncmp(line, k.prefix, std::strlen(k.prefix)) != 0) continue;
        // The numbers of a colour, vector or intensity are preset to 1.0.
        float v[3] = {1.0f, 1.0f, 1.0f};
        switch (k.kind) {
            case Kind::Name:
                // Name rows carry no target field, so the keyword's first letter chooses: S for
                // the skydome, anything else for the music.
                ReadName(line, k.format, k.prefix[0] == 'S' ? skydome_ : music_);
                break;
            case Kind::Scalar: {
                float value[3] = {0.0f, 0.0f, 0.0f};
                // Stored only when the number was taken, so a broken line leaves the default,
                // unlike the colour and vector kinds, which fall back to 1.0.
                if (ReadNumbers(line, k.format, value) == 1) *k.scalar(*this) = value[0];
                break;
            }
            case Kind::Integer: {
                int value;
                if (std::sscanf(line, k.format, &value) == 1) *reinterpret_cast<int32_t*>(k.scalar(*this)) = value;
                break;
            }
            case Kind::Colour: {
                ReadNumbers(line, k.format, v);
                // A row without a member pointer means the fog colour, which lies inside fog_. The
                // whole vector is replaced: "FOG_COLOUR: 0.5, 0.6" gives (0.5, 0.6, 1.0) with w 1.
                Vec4& target = k.vector ? this->*k.vector : fog_.colour;
                target = Vec4(v[0], v[1], v[2], 1.0f);
                break;
            }
            case Kind::Vector:
                ReadNumbers(line, k.format, v);
                this->*k.vector = Vec4(v[0], v[1], v[2], 0.0f);
                break;
            // Changes w alone. As a colour line resets w to 1, an intensity holds only if its line
            // comes after the colour line of the same field.
            case Kind::Intensity:
                ReadNumbers(line, k.format, v);
                (this->*k.vector).w = v[0];
                break;
            case Kind::TimeOfDay: {
                // A line too short to hold a value has nothing to search.
                LevelSetupQueries* level = LevelSetupQueries::Live();
                if (length < 12 || level == nullptr) break;
                // The search starts behind the 11 letters of the keyword and its colon, since
                // TIME_OF_DAY itself contains DAY and would match on every line. A value with none
                // of the four words leaves the level's time as it was.
                const char* value = line + 12;
                if (std::strstr(value, "DAY")) level->SetTimeOfDay(1);
                else if (std::strstr(value, "NIGHT")) level->SetTimeOfDay(3);
                else if (std::strstr(value, "DUSK")) level->SetTimeOfDay(2);
                else if (std::strstr(value, "DAWN")) level->SetTimeOfDay(0);
                break;
            }
            case Kind::Weather: {
                LevelSetupQueries* level = LevelSetupQueries::Live();
                if (length < 8 || level == nullptr) break;
                const char* value = line + 8;
                if (std::strstr(value, "DRY")) level->SetWeather(0);
                else if (std::strstr(value, "OVERCAST")) level->SetWeather(1);
                else if (std::strstr(value, "RAIN")) level->SetWeather(2);
                break;
            }
        }
        return;
    }
}

void MoodSettings::ComputeSun() {
    Vec4 h(lightVector_.x, 0.0f, lightVector_.z, 0.0f);
    const float length = SqrtF(h.x * h.x + h.z * h.z);
    // A light straight up or down has no horizontal direction: take x.
    h = length > 0.0f ? Vec4(h.x / length, 0.0f, h.z / length, 0.0f) : Vec4(1.0f, 0.0f, 0.0f, 0.0f);
    basis_[0] = h;
    basis_[1] = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    // The horizontal direction turned a quarter about the y axis, so the first three basis vectors
    // are at right angles and of unit length.
    basis_[2] = Vec4(-h.z, 0.0f, h.x, 0.0f);
    basis_[3] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const float s = SinApprox(sunElevation_);
    const float c = CosApprox(sunElevation_);
    // With a zero cosine the slope below would divide by zero. The direction is then vertical,
    // pointing down for a positive sine.
    if (c == 0.0f) {
        sunDirection_ = Vec4(0.0f, s > 0.0f ? -1.0f : s < 0.0f ? 1.0f : 0.0f, 0.0f, 0.0f);
        return;
    }
    // The slope is the tangent of the elevation, negated so that a positive elevation points down.
    // With the defaults, h is about (0.707, 0, -0.707) and the tangent 0.591, which normalises to
    // about (0.609, -0.509, -0.609).
    Vec4 sun(h.x, -(s / c), h.z, 0.0f);
    const float n = SqrtF(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    sunDirection_ = Vec4(sun.x / n, sun.y / n, sun.z / n, 0.0f);
}

void MoodSettings::ApplyLighting(LightingView* view) const {
    if (view == nullptr) return;
    view->SetLightMode(0);
    view->SetAmbientColour(ambient_);
    view->SetDirectionalLight(lightVector_, shadow_);
    float fog[8];
    // Copies the struct as eight floats, so MoodFog has to keep the order SetFog expects: near
    // distance, near value, far distance, far value, colour. The defaults give 50, 0, 1050, 1350,
    // 0.5, 0.5, 0.6, 1.
    std::memcpy(fog, &fog_, sizeof fog);
    view->SetFog(fog);
}
