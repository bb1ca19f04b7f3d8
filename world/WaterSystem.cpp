/*
 * Loads the level's water chunk and shares its tables among the parts that draw water. Load splits
 * the chunk into model records, colours, resource ids and shore data, and picks the palette row
 * from the mood settings. Prepare needs a loaded chunk to find its ids; Draw then passes the
 * camera to the models and the shore.
 */
#include "world/WaterSystem.h"

#include <cmath>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "world/MoodSettings.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_SERVICE(WaterSystem, CreateOnHeap<WaterSystem>);
VELKOR_REGISTER_PROVIDER_FACE(WaterSystem, WaterSystem);

void WaterChunkHandler::Load(ChunkFile& file, int index) { owner_->Load(file, index); }
void WaterChunkHandler::Unload() { owner_->Unload(); }
uint32_t WaterChunkHandler::Tag() const { return MakeTag("GWTR"); }

WaterSystem::WaterSystem() = default;

WaterSystem::~WaterSystem() { Unload(); }

// Sea colours 1 to 4 map to rows 0 to 3; anything else, such as 0 or 5, falls back to row 0.
int WaterSystem::PaletteRowFor(int32_t seaColour) {
    const int row = seaColour - 1;
    return row < 0 || row > 3 ? 0 : row;
}

void WaterSystem::Load(ChunkFile& file, int index) {
    if (file.GetChunkVersion(index) != kVersion) {
        platform::DebugPrintf("GWTR chunk of %s: version %u is not %u, skipped\n", file.Name(),
                              unsigned(file.GetChunkVersion(index)), unsigned(kVersion));
        return;
    }
    // Placed after the version test, so a chunk of another version leaves the current water
    // loaded, while one with bad tables leaves none.
    Unload();
    const BlockView view = file.GetChunkView(index);
    uint32_t n = 0, m = 0;
    float height = 0.0f;
    uint8_t r = 0, c = 0, palettes = 0;
    const bool head = view.Read(0, &n) && view.Read(4, &m) && view.Read(8, &height) && view.Read(12, &r) &&
                      view.Read(13, &c) && view.Read(14, &palettes);
    // The tables follow one another, so each offset builds on the last. 64-bit sums keep a huge
    // record count from wrapping round and passing the bounds test; 4 palettes of 16 colours take
    // 4 * 16 * 16 = 1024 bytes.
    const uint64_t colourAt = kHeaderSize + uint64_t(n) * kModelRecordSize;
    const uint64_t idAt = colourAt + uint64_t(palettes) * c * 16;
    const uint64_t lineAt = idAt + uint64_t(r) * 4;
    if (!head || !view.Contains(0, lineAt)) {
        platform::DebugPrintf("GWTR chunk of %s: tables past the chunk, skipped\n", file.Name());
        return;
    }
    height_ = height;
    // WaterModelSet walks these records with its own kRecordSize, which has to equal
    // kModelRecordSize.
    models_.SetRecords(BlockView(view.Data() + kHeaderSize, colourAt - kHeaderSize), n);
    colours_ = BlockView(view.Data() + colourAt, idAt - colourAt);
    coloursPerPalette_ = c;
    palettes_ = palettes;
    resources_ = BlockView(view.Data() + idAt, lineAt - idAt);
    resourceCount_ = r;
    shore_.Setup(BlockView(view.Data() + lineAt, view.Size() - lineAt), m, height, file.Name());
    const auto* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings);
    paletteRow_ = PaletteRowFor(mood ? mood->SeaColour() : 0);
    // With one palette, sea colour 3 asks for row 2 and gets row 0.
    if (paletteRow_ >= palettes_ && paletteRow_ > 0) {
        platform::DebugPrintf("GWTR chunk of %s: sea colour row past the chunk's palettes, row 0 used\n", file.Name());
        paletteRow_ = 0;
    }
}

void WaterSystem::Unload() {
    models_.Release();
    shore_.Release();
    colours_ = BlockView();
    coloursPerPalette_ = palettes_ = 0;
    resources_ = BlockView();
    resourceCount_ = 0;
}

void WaterSystem::ColourForCode(int code, Vec4* out) const {
    if (coloursPerPalette_ == 0 || palettes_ == 0) return;
    if (code < 0) code = 0;
    if (code >= coloursPerPalette_) code = coloursPerPalette_ - 1;
    float colour[4];
    // Rows lie end to end at 16 bytes a colour: row 2, code 3 with 16 colours per row reads at (32
    // + 3) * 16 = 560. Without palettes out stays unchanged.
    if (colours_.Read((uint64_t(paletteRow_) * coloursPerPalette_ + uint64_t(code)) * 16, &colour))
        *out = Vec4(colour[0], colour[1], colour[2], colour[3]);
}

// Blends neighbouring codes: x = 2.25 takes three quarters of code 2 and a quarter of code 3.
// Negative or NaN input uses code 0.
void WaterSystem::ColourAt(float x, Vec4* out) const {
    if (!(x >= 0.0f)) {
        ColourForCode(0, out);
        return;
    }
    const float low = std::floor(x);
    Vec4 a = *out, b = *out;
    ColourForCode(WholePartOr<int>(std::fmin(low, 255.0f), 0), &a);
    ColourForCode(WholePartOr<int>(std::fmin(std::ceil(x), 255.0f), 0), &b);
    *out = a.Lerp(x - low, b);
}

void WaterSystem::ResourceId(uint32_t* out, int index) const {
    uint32_t id = kNoResource;
    // An index outside the table yields kNoResource.
    if (index >= 0 && index < resourceCount_) resources_.Read(uint64_t(index) * 4, &id);
    *out = id;
}

void WaterSystem::Prepare() {
    uint32_t strips = 0, backdrop = 0;
    ResourceId(&strips, 0);
    ResourceId(&backdrop, 6);
    shore_.Prepare(strips);
    models_.Prepare(backdrop);
}

void WaterSystem::Draw(const Mat44& camera, RenderView* view) {
    models_.Draw(camera, view, paletteRow_, height_);
    shore_.Draw(camera, view);
}

// Takes the place of Draw when the water is hidden, so the shore level still advances on the game
// clock.
void WaterSystem::FadeShoreLevel(float target) { shore_.UpdateLevel(target, WaterGameTime()); }
