#pragma once
// SkeletonSet (ServiceFactory 21): the level's skeletons. It is the chunk-handler provider and
// handler of "UPCB" (the level load sequencer binds it to the mission ".dam" step); Load checks
// the whole chunk, makes one Skeleton per record (at most 4) and reads each skeleton's ".SKM"
// ("ANIMS\SKELETON_MACROS\" + name + ".SKM"). A skeleton's index is also the animation lookup's
// gender key (0 male, 1 female).
#include <cstdint>

#include "animation/Skeleton.h"
#include "animation/SkeletonMacro.h"
#include "core/ChunkHandler.h"
#include "core/RootObject.h"

class SkeletonSet : public RootObject, public ChunkHandlerProvider, public ChunkHandler {
public:
    static constexpr int kCapacity = 4;
    static constexpr uint32_t kHeaderSize = 16;

    ~SkeletonSet() override;

    // The skeleton at index, skeleton 0 when index is not below the count; null when empty.
    virtual Skeleton* GetSkeleton(int index) const;
    // Its index; 0 when it is not in the set.
    virtual int IndexOf(const Skeleton* skeleton) const;
    virtual int Count() const { return count_; }
    // The skeleton's macro, skeleton 0's when index is not below the count; null when empty.
    virtual const SkeletonMacro* GetMacro(int index) const;

    // ChunkHandlerProvider: the handler is the set itself.
    ChunkHandler* CreateHandler() override { return this; }
    void DestroyHandler(ChunkHandler*) override {}

    // ChunkHandler. A chunk with more than 4 records, a record that fails its check or a
    // chunk whose memory does not stay loads no skeleton (logged); a later Load replaces
    // the earlier skeletons.
    void Load(ChunkFile& file, int index) override;
    // Destroys every skeleton and macro.
    void Unload() override;
    uint32_t Tag() const override;

    // The ".SKM" path of a skeleton name into out (kPathCapacity); false (out empty) when the
    // name would leave its folder or does not fit.
    static constexpr int kPathCapacity = 96;
    static bool MacroPath(const char* skeletonName, char* out);

private:
    Skeleton* skeletons_[kCapacity] = {};
    SkeletonMacro* macros_[kCapacity] = {};
    int count_ = 0;
};
