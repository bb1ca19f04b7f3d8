#pragma once
// The world-data services that hand one loaded section to the world manager: GebiService (77,
// instance sections, forwarding job activation to the sectors), ScndService (78) and
// ScndProvider (79, one handler per job) for scene sections, and IrdtService (75) for interior
// sections, which also go to the interior lighting. The embedded services hand out their one
// handler; DestroyHandler gives nothing back.
#include <cstdint>

#include "core/Offset.h"
#include "world/FactoryProvider.h"
#include "world/GebiChunkHandler.h"
#include "world/SectionHandler.h"

// "SCND" scene section: word 0 an offset into the section, word 1 an offset used only when
// word 3 (its count) is non-zero, else stored as 0.
class ScndChunkHandler : public OneSectionHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler144;
    static constexpr int kAnyVersion = -1;

    // Version 1 unless told otherwise (the embedded handler takes any).
    explicit ScndChunkHandler(int version = 1) : version_(version) {}

    // A section too short for its four words or whose used offsets lie outside it is skipped
    // (logged).
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

private:
    int version_;
    bool registered_ = false;
};

// "IRDT" interior section. The offsets at 24, 32, 40 and 48 must lie inside the section; the
// room volumes are settled to half sizes and unit rows once at load (FixInteriorVolumes).
class IrdtChunkHandler : public OneSectionHandler {
public:
    static constexpr uint8_t kVersion = 2;
    static constexpr uint32_t kHeaderSize = 52;

    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

private:
    bool registered_ = false;
};

// For each volume of each room from 1 (rooms of 24 bytes at the offset at 24, volumes of 64
// bytes at the offset at 48): the first row becomes the reciprocal column lengths (s0, s1, s2,
// 1) and rows 1-3 are scaled per column by them. Rooms and volumes outside the section are
// skipped; a volume listed by two rooms is settled once; a zero column keeps scale 0.
// Answers the number of volumes settled.
int FixInteriorVolumes(const WritableBlockView& section);

template <class Handler>
class EmbeddedHandlerService : public RootObject, public ChunkHandlerProvider {
public:
    template <class... Args>
    explicit EmbeddedHandlerService(Args... args) : handler_(args...) {}
    ChunkHandler* CreateHandler() override { return &handler_; }
    void DestroyHandler(ChunkHandler*) override {}
    Handler& Embedded() { return handler_; }

protected:
    Handler handler_;
};

class GebiService : public EmbeddedHandlerService<GebiChunkHandler> {
public:
    void Activate(ChunkHandler* handler, int argument) override { ActivateInstanceSector(handler, argument); }
    void Deactivate(ChunkHandler* handler) override { DeactivateInstanceSector(handler); }
};

class ScndService : public EmbeddedHandlerService<ScndChunkHandler> {
public:
    ScndService() : EmbeddedHandlerService(ScndChunkHandler::kAnyVersion) {}
};

class ScndProvider : public FactoryProvider<ScndChunkHandler> {};

class IrdtService : public EmbeddedHandlerService<IrdtChunkHandler> {};
