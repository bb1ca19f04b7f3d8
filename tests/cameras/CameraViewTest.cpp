/*
 * Checks the view that runs an owner camera and, when there is one, an override shown in its
 * place. The scripted cameras write "name.U" on update and "name~" on destruction to a common log,
 * and the tests read call order and lifetime from it. The view owns whatever cameras it holds, so
 * destroying it releases them.
 */
#include <gtest/gtest.h>

#include "cameras/CameraTransitions.h"
#include "cameras/CameraView.h"
#include "cameras/kit/CameraKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

class CameraViewTest : public testing::Test {
protected:
    // The word override is special only after a member function declarator, so it is a legal
    // parameter name here.
    CameraView* NewView(CameraInterface* owner, CameraInterface* override = nullptr) {
        auto* view = static_cast<CameraView*>(ObjectFactory::Create(ObjectId::CameraView));
        return view->Init(owner, override);
    }
    static float EyeX(CameraInterface* camera) {
        CameraViewRecord record;
        record.Reset();
        camera->GetView(&record);
        return record.matrix.m[3][0];
    }
    CameraServices services;
};

}  // namespace

// The owner starts at x = 1 and steps 1 per tick. Two ticks under the override bring it to 3,
// which proves that it kept running while hidden.
TEST_F(CameraViewTest, OwnerRunsUnderTheOverrideWhichIsShownUntilRemoved) {
    auto* owner = new ScriptedCamera("owner", Mat44::Translation(1, 0, 0));
    auto* over = new ScriptedCamera("over", Mat44::Translation(50, 0, 0));
    owner->step = Vec4(1, 0, 0, 0);
    CameraView* view = NewView(owner);
    EXPECT_FALSE(view->HasOverride());
    EXPECT_EQ(EyeX(view), 1.0f);
    view->SetOverride(over);
    EXPECT_TRUE(view->HasOverride());
    view->Update();
    view->Update();
    // Within each tick the owner is updated before the override.
    EXPECT_EQ(CameraLog(), (std::vector<std::string>{"owner.U", "over.U", "owner.U", "over.U"}));
    EXPECT_EQ(EyeX(view), 50.0f);
    Mat44 m;
    EXPECT_EQ(view->GetMatrix(&m), &m);
    EXPECT_EQ(m.m[3][0], 50.0f);
    // Removing the override destroys it and shows the owner's current view at once.
    view->SetOverride(nullptr);
    EXPECT_EQ(CameraLog().back(), "over~");
    EXPECT_EQ(EyeX(view), 3.0f);
    EXPECT_EQ(view->GetMatrix(&m)->m[3][0], 3.0f);
    CameraLog().clear();
    DestroyPooled(view);
}

TEST_F(CameraViewTest, DestroysTheOverrideThenTheOwner) {
    CameraView* view = NewView(new ScriptedCamera("owner"), new ScriptedCamera("over"));
    DestroyPooled(view);
    EXPECT_EQ(CameraLog(), (std::vector<std::string>{"over~", "owner~"}));
}

TEST_F(CameraViewTest, ReplacingAnOverrideDestroysThePreviousOneAtOnce) {
    CameraView* view = NewView(new ScriptedCamera("owner"), new ScriptedCamera("first"));
    view->SetOverride(new ScriptedCamera("second", Mat44::Translation(2, 0, 0)));
    // The old override goes inside SetOverride, without waiting for an Update, and the owner is
    // left alone.
    EXPECT_EQ(CameraLog(), (std::vector<std::string>{"first~"}));
    EXPECT_EQ(EyeX(view), 2.0f);
    DestroyPooled(view);
}

TEST_F(CameraViewTest, BlendOverrideWithoutOverrideIsSetOverride) {
    CameraView* view = NewView(new ScriptedCamera("owner"));
    auto* camera = new ScriptedCamera("new", Mat44::Translation(4, 0, 0));
    // There is no override to blend from, so the camera is installed directly and the duration has
    // no effect.
    view->BlendOverride(camera, 60);
    EXPECT_EQ(view->Override(), camera);
    EXPECT_EQ(EyeX(view), 4.0f);

    // With an override, a blend from it takes its place and owns both.
    auto* next = new ScriptedCamera("next", Mat44::Translation(8, 0, 0));
    view->BlendOverride(next, 60);
    // This cast holds only because an override was already present; after the first call
    // Override() was the plain camera.
    auto* blend = static_cast<CameraBlendTransition*>(view->Override());
    EXPECT_EQ(blend->From(), camera);
    EXPECT_EQ(blend->To(), next);
    EXPECT_TRUE(CameraLog().empty());
    DestroyPooled(view);
    // The blend releases the incoming camera before the outgoing one, and the view releases its
    // owner last.
    EXPECT_EQ(CameraLog(), (std::vector<std::string>{"next~", "new~", "owner~"}));
}
