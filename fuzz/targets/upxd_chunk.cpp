// "UPXD" character model chunks. The input is the chunk; the model set loads it and every model
// and attach point is asked for: records stay inside the chunk, at most 60 models and 2 attach
// points each, bone indices below 22, look-ups answer models of the set.
#include <string>

#include "animation/CharacterModel.h"
#include "core/Factory.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ChunkImage chunk("UPXD", 0, std::string(reinterpret_cast<const char*>(data), size));
    if (!chunk.Opened()) return 0;
    auto* set = CreateService<CharacterModelSet>(ServiceId::CharacterModelSet);
    const uint32_t stored = set->LoadModels(chunk.File(), 0);
    const int count = set->ModelCount();
    FUZZ_CHECK(count >= 0 && count <= CharacterModelSet::kCapacity);
    FUZZ_CHECK(count == 0 || uint32_t(count) == (stored < 60u ? stored : 60u));
    if (count > 0) CountAccepted();
    for (int i = 0; i < count; ++i) {
        const CharacterModel* model = set->ModelAt(i);
        FUZZ_CHECK(model != nullptr);
        FUZZ_CHECK(model->AttachPointCount() <= uint32_t(CharacterModelSet::kMaxAttachPoints));
        FUZZ_CHECK(set->FindModel(model->Key()) != nullptr);
        FUZZ_CHECK(set->FindModel(model->Key())->Key() == model->Key());
        const AttachPointList* points = model->AttachPoints();
        FUZZ_CHECK(points != nullptr && uint32_t(points->Count()) == model->AttachPointCount());
        for (int p = 0; p < points->Count(); ++p) {
            const AttachPoint* point = points->At(p);
            FUZZ_CHECK(point->BoneIndex() < CharacterModelSet::kMaxBoneIndex);
            FUZZ_CHECK(model->FindAttachPoint(point->Key()) != nullptr);
            (void)point->Matrix();
        }
    }
    FUZZ_CHECK(set->FindModel(0xDEADBEEFu) == set->FirstModel() || set->FindModel(0xDEADBEEFu)->Key() == 0xDEADBEEFu);
    set->Unload();
    FUZZ_CHECK(set->ModelCount() == 0);
    ServiceTable::Destroy(ServiceId::CharacterModelSet);
    return 0;
}
