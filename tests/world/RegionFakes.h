/*
 * Captures what streaming code asks of the display device and of the body factory, so that a test
 * can read it back as text lines, counts and handles. PackagesInstalled puts one RecordingPackages
 * in the device slot; that provider makes the packages, and each package writes its loads and
 * unloads into the provider's single log, which keeps the order of events across packages.
 * CountingBodies installs itself as the body factory for its own lifetime. Both fakes must be
 * alive before the code under test looks them up, and must outlive its last call.
 */
#pragma once
// Stand-ins for what the streaming regions service and the model bank reach outside the
// world: the display device's render packages (a recording provider in the display device's
// slot) and the vehicle bodies (opaque handles from a counting factory).
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/Factory.h"
#include "world/ModelBodyFactory.h"
#include "world/ProviderFaces.h"
#include "world/StreamingRegionsService.h"

class RecordingPackages;

class RecordingPackage : public ChunkHandler {
public:
    // The id is the package's index in the owner's handlers list. The owner pointer is used by the
    // load and unload calls, so the owner must still exist then.
    RecordingPackage(RecordingPackages* owner, int id) : m_owner(owner), id(id) {}
    void LoadKeyed(uint32_t key, ChunkFile& file, int index) override;
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override { return MakeTag("MDPC"); }
    RecordingPackages* m_owner;
    int id;
};

// The display device's provider slots, recorded as "create 3", "load 3 2 resident 0", ...
class RecordingPackages : public RootObject, public ChunkHandlerProvider {
public:
    ChunkHandler* CreateHandler() override {
        // The id is taken before the list grows, so the first package is 0. The list keeps
        // ownership and the caller gets a plain pointer.
        handlers.push_back(std::make_unique<RecordingPackage>(this, int(handlers.size())));
        log.push_back("create " + std::to_string(handlers.back()->id));
        return handlers.back().get();
    }
    // Only logs. The package stays in handlers, so ids are not reused and handlers.size() remains
    // the number ever created.
    void DestroyHandler(ChunkHandler* h) override { log.push_back("destroy " + Id(h)); }
    void Activate(ChunkHandler* h, int key) override { log.push_back("activate " + Id(h) + " " + std::to_string(key)); }
    void Deactivate(ChunkHandler* h) override { log.push_back("deactivate " + Id(h)); }
    // The cast is unchecked, so the handler must be one that CreateHandler made here.
    static std::string Id(ChunkHandler* h) { return std::to_string(static_cast<RecordingPackage*>(h)->id); }
    int Count(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 matches only at the start of an entry. End the prefix with a
        // space: "load 1" would also count "load 12 ...".
        for (const std::string& e : log) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::unique_ptr<RecordingPackage>> handlers;
    std::vector<std::string> log;
    std::vector<int32_t> modes;
};

inline void RecordingPackage::LoadKeyed(uint32_t key, ChunkFile& file, int index) {
    const uint8_t* data = file.GetChunkData(index);
    // Notes the residency flag as it stands during the call, and the chunk's first byte, or -1
    // when the file gives no data.
    m_owner->log.push_back("load " + std::to_string(id) + " chunk " + std::to_string(index) + " key " +
                           std::to_string(key) + " resident " + std::to_string(ChunkDataResident) + " byte " +
                           std::to_string(data ? data[0] : -1));
}
inline void RecordingPackage::Load(ChunkFile& file, int index) {
    const uint8_t* data = file.GetChunkData(index);
    m_owner->log.push_back("load " + std::to_string(id) + " chunk " + std::to_string(index) + " resident " +
                           std::to_string(ChunkDataResident) + " byte " + std::to_string(data ? data[0] : -1));
}
inline void RecordingPackage::Unload() { m_owner->log.push_back("unload " + std::to_string(id)); }

// Installs the recording packages as the display device and records the package mode.
struct PackagesInstalled {
    PackagesInstalled() {
        // Set before the sink goes in, because the lambda captures nothing and finds the packages
        // through this pointer.
        s_current = &packages;
        previousFace = ProviderFaces::Get(ServiceId::DisplayDevice);
        ServiceTable::Set(ServiceId::DisplayDevice, &packages);
        ProviderFaces::Set(ServiceId::DisplayDevice, &ProviderFaceOf<RecordingPackages>);
        StreamingRegionsService::SetPackageModeSink([](int32_t mode) { s_current->modes.push_back(mode); });
    }
    ~PackagesInstalled() {
        // The sink is removed first; a mode arriving after s_current became null would dereference
        // null.
        StreamingRegionsService::SetPackageModeSink(nullptr);
        ProviderFaces::Set(ServiceId::DisplayDevice, previousFace);
        ServiceTable::Clear(ServiceId::DisplayDevice);
        s_current = nullptr;
    }
    RecordingPackages packages;
    ProviderFace previousFace = nullptr;
    // One pointer for the whole program, so only one PackagesInstalled can be in use at a time.
    static inline RecordingPackages* s_current = nullptr;
};

// Bodies are opaque to the world: each is a record of what it was made from.
struct FakeBody {
    int32_t model;
    int32_t key;
    uint32_t size;
};

class CountingBodies : public ModelBodyFactory {
public:
    CountingBodies() { ModelBodyFactory::Install(this); }
    ~CountingBodies() override { ModelBodyFactory::Install(nullptr); }
    // A balance, not a total: pools returns to 0 once each creation has been matched by a
    // destruction.
    void MakePools() override { ++pools; }
    void DestroyPools() override { --pools; }
    VehicleBody* CreateBody(int32_t model, const uint8_t*, uint32_t size, ModelBank&, int32_t key) override {
        // A refused request returns before the count, so created holds only bodies really handed
        // out.
        if (refuse) return nullptr;
        ++created;
        return reinterpret_cast<VehicleBody*>(new FakeBody{model, key, size});
    }
    void DestroyBody(VehicleBody* body) override {
        ++destroyed;
        // The handle must be cast back to FakeBody, the type it was allocated as, before it is
        // deleted.
        delete reinterpret_cast<FakeBody*>(body);
    }
    int32_t ModelIdOf(const VehicleBody* body) override { return reinterpret_cast<const FakeBody*>(body)->model; }
    static const FakeBody* Of(VehicleBody* body) { return reinterpret_cast<const FakeBody*>(body); }
    int created = 0, destroyed = 0, pools = 0;
    bool refuse = false;
};
