/*
 * Loads UPXD chunks into a CharacterModelSet and checks the models that come out. Chunks come from
 * a raw fixture or from UpxdWriter, are opened as a HeldChunk and go through the fixture's Load
 * into the set, which is then asked by index and by key. The tests cover record sizes and limits,
 * the fallback for unknown keys, and malformed chunks, which must leave the set without models and
 * a message in the debug log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "animation/BlendMacroText.h"
#include "animation/CharacterModel.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "animation/kit/RawFixtures.h"
#include "tests/animation/AnimTestSupport.h"

namespace {

using animtest::Bytes;
using animtest::HeldChunk;

using animkit::RawOneAttachPointUpxd;

class CharacterModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        set = CreateService<CharacterModelSet>(ServiceId::CharacterModelSet);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { ServiceTable::Destroy(ServiceId::CharacterModelSet); }
    // Returns what LoadModels reports, which is the record count of the chunk and can exceed the
    // number of models kept. The check on opening is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    uint32_t Load(HeldChunk& chunk) {
        EXPECT_TRUE(chunk.Opened());
        return set->LoadModels(chunk.File(), 0);
    }
    CharacterModelSet* set = nullptr;
};

TEST_F(CharacterModelTest, RawRecordWithOneAttachPoint) {
    HeldChunk chunk("UPXD", RawOneAttachPointUpxd());
    EXPECT_EQ(Load(chunk), 1u);
    ASSERT_EQ(set->ModelCount(), 1);
    const CharacterModel* m = set->ModelAt(0);
    EXPECT_EQ(m->Key(), 0x11223344u);
    EXPECT_EQ(m->DrawId(), 77u);
    EXPECT_EQ(m->SkeletonIndex(), 1u);
    EXPECT_EQ(m->AttachPointCount(), 1u);
    EXPECT_EQ(m->ShadowId(), CharacterModel::kNoShadow);
    EXPECT_EQ(m->ExtraWord(), 0x55u);
    // A record is 32 bytes plus 80 for each attach point: 32 + 80 = 112 here, and 192 with two
    // points.
    EXPECT_EQ(m->RecordSize(), 112u);
    EXPECT_EQ(set->FirstModelKey(), 0x11223344u);
    const AttachPoint* gun = m->FindAttachPoint(AttachPoint::kGunHand);
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->BoneIndex(), 7u);
    EXPECT_EQ(gun->RecordSize(), 80u);
    const Vec4 t = gun->Matrix().TranslationRow();
    EXPECT_EQ((std::vector<float>{t.x, t.y, t.z, t.w}), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    // An unknown attach point gives null, unlike an unknown model key, which falls back to model
    // 0.
    EXPECT_EQ(m->FindAttachPoint(HashName("HEAD")), nullptr);
    EXPECT_EQ(m->AttachPoints()->Count(), 1);
    EXPECT_EQ(set->Tag(), MakeTag("UPXD"));
}

TEST_F(CharacterModelTest, SixtyOneRecordsMakeSixtyModels) {
    animkit::UpxdWriter w;
    for (uint32_t i = 0; i < 61; ++i) {
        animkit::ModelDesc m;
        m.key = 1000 + i;
        m.drawId = i;
        // This makes record 1 larger than its neighbours, so key 1002 is read correctly only if
        // the loader steps by each record's own size.
        if (i == 1) m.points = {{5, 2}, {5, 3}};  // two points of one key: the first answers
        w.Add(m);
    }
    HeldChunk chunk("UPXD", w.Build());
    EXPECT_EQ(Load(chunk), 61u);
    ASSERT_EQ(set->ModelCount(), 60);
    // Records without attach points are 32 bytes: each key is where the next record starts.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(set->ModelAt(i)->Key(), 1000u + uint32_t(i)) << i;
    EXPECT_EQ(set->ModelAt(0)->RecordSize(), 32u);
    EXPECT_EQ(set->ModelAt(1)->RecordSize(), 192u);
    EXPECT_EQ(set->ModelAt(1)->FindAttachPoint(5)->BoneIndex(), 2u);
    EXPECT_EQ(set->ModelAt(60), nullptr);
    // A key no model has (the 61st is not read) answers model 0; Find and FindModel agree.
    for (uint32_t key : {1000u, 1030u, 1059u, 1060u, 0u, 0xFFFFFFFFu}) {
        // Key 1030 expects model 30. Key 1060 belongs to the dropped 61st record and so expects
        // model 0, as do 0 and 0xFFFFFFFF.
        const CharacterModel* expected = key >= 1000u && key < 1060u ? set->ModelAt(int(key - 1000u)) : set->ModelAt(0);
        EXPECT_EQ(set->FindModel(key), expected) << key;
        EXPECT_EQ(set->Find(key), set->FindModel(key)) << key;
    }
    set->Unload();
    EXPECT_EQ(set->ModelCount(), 0);
}

TEST_F(CharacterModelTest, NoModelsAnswerNull) {
    animkit::UpxdWriter w;
    HeldChunk chunk("UPXD", w.Build());
    EXPECT_EQ(Load(chunk), 0u);
    EXPECT_EQ(set->ModelCount(), 0);
    // With no model 0 to fall back on, the lookup gives null.
    EXPECT_EQ(set->FindModel(1), nullptr);
    EXPECT_EQ(set->FirstModel(), nullptr);
    EXPECT_EQ(set->FirstModelKey(), 0u);
    EXPECT_EQ(set->ModelAt(0), nullptr);
}

TEST_F(CharacterModelTest, BadChunksLoadNoModel) {
    // Builds a valid chunk of two records after letting the case spoil the writer or the last
    // record. The count fields state a number that differs from what is stored: a countField of 3
    // announces a third record that is not there.
    auto with = [](auto change) {
        animkit::UpxdWriter w;
        animkit::ModelDesc first;
        first.key = 1;
        // 21 is the highest bone index accepted; the case with 22 is refused, while the unchanged
        // chunk at the end loads.
        first.points = {{AttachPoint::kGunHand, 21}};
        animkit::ModelDesc last;
        last.key = 2;
        last.points = {{9, 0}};
        change(w, last);
        w.Add(first).Add(last);
        return w.Build();
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"short header", Bytes(12, 0)},
        {"three attach points", with([](animkit::UpxdWriter&, animkit::ModelDesc& m) {
             m.points = {{1, 0}, {2, 0}, {3, 0}};
         })},
        {"bone index 22", with([](animkit::UpxdWriter&, animkit::ModelDesc& m) { m.points[0].bone = 22; })},
        {"attach points past the chunk",
         with([](animkit::UpxdWriter&, animkit::ModelDesc& m) { m.pointCountField = 2; })},
        {"records past the chunk", with([](animkit::UpxdWriter& w, animkit::ModelDesc&) { w.countField = 3; })},
        {"filler bytes", Bytes(32, 0x30)},
    };
    // The raw record with its attach matrix (body offset 64) holding a value that is not finite.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Bytes b = RawOneAttachPointUpxd();
        // Float 13 of the matrix begins at byte 64 + 52 = 116.
        std::memcpy(b.data() + 64 + 4 * 13, &bad, 4);
        cases.push_back({"attach matrix not finite", b});
    }
    for (const Case& c : cases) {
        platform::headless::ClearDebugLog();
        HeldChunk chunk("UPXD", c.bytes);
        Load(chunk);
        EXPECT_EQ(set->ModelCount(), 0) << c.what;
        EXPECT_NE(platform::headless::DebugLog().find("UPXD"), std::string::npos) << c.what;
    }
    // The same set still loads a good chunk after the refusals, which also shows that the changes,
    // not the common base, caused them.
    HeldChunk good("UPXD", with([](animkit::UpxdWriter&, animkit::ModelDesc&) {}));
    EXPECT_EQ(Load(good), 2u);
    EXPECT_EQ(set->ModelCount(), 2);
}

}  // namespace
