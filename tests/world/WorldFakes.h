#pragma once
// Stand-ins for the services the world-data handlers reach above or beside them: the world
// manager's section registry and the display device's render-package provider.
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "world/ProviderFaces.h"
#include "world/WorldSectorRegistry.h"

class FakeSectorRegistry : public WorldSectorRegistry {
public:
    void RegisterChunk(ChunkHandler* handler, int kind) override { Note("register", handler, kind); }
    void UnregisterChunk(ChunkHandler* handler, int kind) override { Note("unregister", handler, kind); }
    void ActivateSector(ChunkHandler* handler, int argument) override { Note("activate", handler, argument); }
    void DeactivateSector(ChunkHandler* handler) override { Note("deactivate", handler, 0); }
    struct Call {
        std::string what;
        ChunkHandler* handler;
        int value;
    };
    std::vector<Call> calls;

private:
    void Note(const char* what, ChunkHandler* handler, int value) { calls.push_back({what, handler, value}); }
};

// The render package handler of a "GEPD": counts loads and answers ready when told.
class FakePackageHandler : public ChunkHandler {
public:
    void Load(ChunkFile& file, int index) override {
        ++loads;
        lastTag = file.GetChunkId(index);
    }
    void Unload() override { ++unloads; }
    bool IsReady() override { return ready; }
    uint32_t Tag() const override { return MakeTag("MDPC"); }
    int loads = 0;
    int unloads = 0;
    uint32_t lastTag = 0;
    bool ready = false;
};

class FakeDisplay : public RootObject, public ChunkHandlerProvider {
public:
    ChunkHandler* CreateHandler() override {
        ++created;
        return &handler;
    }
    void DestroyHandler(ChunkHandler* h) override {
        if (h == &handler) ++destroyed;
    }
    FakePackageHandler handler;
    int created = 0;
    int destroyed = 0;
};

// Puts a fake display device into its slot with its provider face, and takes both away again.
struct FakeDisplayInSlot {
    FakeDisplayInSlot() {
        ServiceTable::Set(ServiceId::DisplayDevice, &display);
        ProviderFaces::Set(ServiceId::DisplayDevice, &ProviderFaceOf<FakeDisplay>);
    }
    ~FakeDisplayInSlot() {
        ProviderFaces::Set(ServiceId::DisplayDevice, nullptr);
        ServiceTable::Clear(ServiceId::DisplayDevice);
    }
    FakeDisplay display;
};

// Opens an in-memory image of the chunks for a handler's Load.
struct ImageFile {
    explicit ImageFile(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
        opened = file.OpenFromMemory(image.data(), uint32_t(image.size()), true);
    }
    std::vector<uint8_t> image;
    ChunkFile file;
    bool opened = false;
};

// A service created into its slot for a test's lifetime, destroyed with it.
template <class T>
struct OwnedService {
    explicit OwnedService(ServiceId id_) : id(id_), service(CreateService<T>(id_)) {}
    ~OwnedService() { ServiceTable::Destroy(id); }
    OwnedService(const OwnedService&) = delete;
    OwnedService& operator=(const OwnedService&) = delete;
    ServiceId id;
    T* service;
};
