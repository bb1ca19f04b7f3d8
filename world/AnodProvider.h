#pragma once
// "ANOD" animated-object descriptions: how each animated model of a sector moves. AnodProvider
// (ServiceFactory 73) makes one AnodChunkHandler per load job and keeps the activated sections
// in key order; the animated world objects look descriptions up by model handle.
#include <cstddef>
#include <cstdint>

#include "world/ActivationList.h"
#include "world/FactoryProvider.h"
#include "world/SectionHandler.h"

struct AnimatedObjectDesc {
    float translation[3];
    uint32_t reserved;
    float rotation[4];  // quaternion x, y, z, w; w >= 0 after loading
    float translationPeriod;
    float rotationPeriod;
    uint32_t shapeIndex;
    uint16_t modelHandle;
    uint8_t mode;
    uint8_t curves;  // high nibble translation curve, low nibble rotation curve
};
static_assert(sizeof(AnimatedObjectDesc) == 48);
static_assert(offsetof(AnimatedObjectDesc, rotation) == 16 && offsetof(AnimatedObjectDesc, translationPeriod) == 32);
static_assert(offsetof(AnimatedObjectDesc, shapeIndex) == 40 && offsetof(AnimatedObjectDesc, modelHandle) == 44);
static_assert(offsetof(AnimatedObjectDesc, mode) == 46 && offsetof(AnimatedObjectDesc, curves) == 47);

class AnodChunkHandler : public OneSectionHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler142;
    static constexpr uint8_t kVersion = 2;
    static constexpr uint32_t kHeaderSize = 8;

    // Takes a version-2 section whose count records fit between the records offset and the end
    // of the sub-chunk (else logged and skipped), and turns every quaternion with w < 0 over.
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    // The record of the exact 16-bit handle, or null. Handles of container 30 and 59 match
    // each other's sections.
    virtual const AnimatedObjectDesc* FindDesc(uint16_t handle) const;

    uint32_t Count() const { return count_; }

    // Model container of a handle, with 30 counted as 59.
    static uint32_t ContainerOf(uint16_t handle);

private:
    const AnimatedObjectDesc* records_ = nullptr;
    uint32_t count_ = 0;
};

class AnodProvider : public FactoryProvider<AnodChunkHandler> {
public:
    static constexpr int kListSize = 6;

    void Activate(ChunkHandler* handler, int argument) override;
    void Deactivate(ChunkHandler* handler) override;

    // The first activated section's answer, in list order.
    virtual const AnimatedObjectDesc* FindDesc(uint16_t handle) const;

    const ActivationList<AnodChunkHandler, kListSize>& List() const { return list_; }

private:
    ActivationList<AnodChunkHandler, kListSize> list_;
};
