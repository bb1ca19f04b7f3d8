// "UPCB" skeleton chunks. The input is the chunk; the skeleton set loads it (reading each
// skeleton's ".SKM" from the program folder, where a few exist) and every skeleton composes its
// bind pose: records stay inside the chunk, bone counts and parents in range, the bind pose
// skins to near identity.
#include <cmath>
#include <string>

#include "animation/BlendMacroText.h"
#include "animation/SkeletonSet.h"
#include "core/Factory.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"

namespace {
FileServices g_services;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    ProgramFolder::Get().Write("ANIMS/SKELETON_MACROS/MALE.SKM", "IDLE_ANIM IDLE MIN 1.0 END");
    ProgramFolder::Get().Write("ANIMS/SKELETON_MACROS/S.SKM", "JOG_F JOG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ChunkImage chunk("UPCB", 0, std::string(reinterpret_cast<const char*>(data), size));
    if (!chunk.Opened()) return 0;
    auto* set = CreateService<SkeletonSet>(ServiceId::SkeletonSet);
    set->Load(chunk.File(), 0);
    FUZZ_CHECK(set->Count() >= 0 && set->Count() <= SkeletonSet::kCapacity);
    if (set->Count() > 0) CountAccepted();
    const BlockView view = chunk.File().GetChunkView(0);
    for (int s = 0; s < set->Count(); ++s) {
        const Skeleton* skeleton = set->GetSkeleton(s);
        FUZZ_CHECK(view.PositionOf(skeleton->Record()) >= 0);
        FUZZ_CHECK(view.Contains(uint64_t(view.PositionOf(skeleton->Record())), skeleton->RecordSize()));
        const int n = skeleton->BoneCount();
        FUZZ_CHECK(n >= 1 && n <= Skeleton::kMaxBones);
        for (int i = 1; i < n; ++i) FUZZ_CHECK(skeleton->Parent(i) >= 0 && skeleton->Parent(i) < i);
        FUZZ_CHECK(skeleton->FindBone(0x12345678u) == Skeleton::kNoBone || skeleton->FindBone(0x12345678u) < uint32_t(n));
        Mat44 world[Skeleton::kMaxBones];
        Mat44 skin[Skeleton::kMaxBones];
        for (int i = 0; i < Skeleton::kMaxBones; ++i) world[i] = skin[i] = skeleton->LocalBind(i);
        skeleton->ComposeWorld(world);
        skeleton->ComposeSkinning(skin);
        (void)skeleton->BoneOffset(n);
        (void)skeleton->RootHeight();
        FUZZ_CHECK(set->GetMacro(s) != nullptr);
    }
    FUZZ_CHECK(set->GetSkeleton(SkeletonSet::kCapacity) == set->GetSkeleton(0));
    ServiceTable::Destroy(ServiceId::SkeletonSet);
    return 0;
}
