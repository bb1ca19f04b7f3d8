#include "kit/LevelStandIns.h"

#include "core/ChunkFile.h"
#include "frontend/StorySequencer.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelServiceFaces.h"
#include "world/ProviderFaces.h"

namespace {
using S = ServiceId;

// Needs a live instance; Note below is the one that may be called without, and then drops the
// event.
LevelStandIns& Stand() { return *LevelStandIns::Current(); }
void Note(const std::string& event) {
    if (LevelStandIns::Current() != nullptr) Stand().log.push_back(event);
}
std::string Id(ServiceId id) { return std::to_string(int(id)); }
// "create N at K": K the steps the sequencer in its slot has added by then (-1 without one).
void NoteCreate(ServiceId id) {
    // Read at the moment of creation, so the number places the service among the load steps:
    // "create 81 at 3" means three steps had been added before it.
    auto* seq = ServiceTable::Get<LevelLoadSequencer>(ServiceId::LevelLoadSequencer);
    Note("create " + Id(id) + " at " + std::to_string(seq ? seq->StepCount() : -1));
}

// A service that notes its destruction.
class NotingService : public RootObject {
public:
    explicit NotingService(ServiceId id) : id_(id) {}
    ~NotingService() override { Note("destroy " + Id(id_)); }

private:
    ServiceId id_;
};

class CountingHandler : public ChunkHandler {
public:
    explicit CountingHandler(const std::string& tag) : tag_(tag) {}
    void Load(ChunkFile&, int) override {
        ++Counts().loads;
        Note("load " + tag_);
    }
    void Unload() override {
        ++Counts().unloads;
        Note("unload " + tag_);
        // Each unload starts the countdown afresh: with unloadBusyPolls at 2, IsReady answers
        // false twice and then true until the next unload.
        busy_ = Stand().unloadBusyPolls;
    }
    bool IsReady() override {
        if (busy_ <= 0) return true;
        --busy_;
        return false;
    }
    uint32_t Tag() const override {
        // The first character lands in the lowest byte, so "UPXD" gives 0x44585055. The tag must
        // have at least four characters.
        return uint32_t(uint8_t(tag_[0])) | uint32_t(uint8_t(tag_[1])) << 8 | uint32_t(uint8_t(tag_[2])) << 16 |
               uint32_t(uint8_t(tag_[3])) << 24;
    }
    // Looked up by tag on every call, so all handlers and providers of one tag share an entry,
    // which the first use creates with zeros.
    LevelStandIns::ProviderCounts& Counts() { return Stand().providers[tag_]; }

private:
    std::string tag_;
    int busy_ = 0;
};

// A service embedding the provider of one tag.
class CountingProvider : public NotingService, public ChunkHandlerProvider {
public:
    CountingProvider(ServiceId id, const char* tag) : NotingService(id), tag_(tag) { ++Counts().services; }
    // Runs before the base destructor, so the service count has already dropped when "destroy" is
    // logged.
    ~CountingProvider() override { --Counts().services; }
    ChunkHandler* CreateHandler() override {
        ++Counts().handlersOut;
        return new CountingHandler(tag_);
    }
    void DestroyHandler(ChunkHandler* handler) override {
        --Counts().handlersOut;
        // The cast holds because CreateHandler makes nothing but CountingHandlers; a handler from
        // another provider must not be passed here.
        delete static_cast<CountingHandler*>(handler);
    }
    void Activate(ChunkHandler*, int) override { ++Counts().activates; }
    void Deactivate(ChunkHandler*) override { ++Counts().deactivates; }

private:
    LevelStandIns::ProviderCounts& Counts() { return Stand().providers[tag_]; }
    std::string tag_;
};

template <ServiceId kId>
RootObject* CreateNoting() {
    NoteCreate(kId);
    return new NotingService(kId);
}

template <ServiceId kId>
RootObject* CreateProvider() {
    NoteCreate(kId);
    const char* tag = kId == S::SkeletonSet ? "UPCB" : "UPXD";
    return new CountingProvider(kId, tag);
}

// The real services keep their create functions; only the order is noted.
template <ServiceId kId>
struct RealCreate {
    // A create function is a plain pointer and can't carry state, so each service id gets its own
    // static to remember the entry it wraps.
    static inline CreateFunction original = nullptr;
    static RootObject* Create() {
        NoteCreate(kId);
        return original != nullptr ? original() : nullptr;
    }
};

template <ServiceId kId>
void BorrowReal(BorrowedServices& borrowed) {
    // Must be read before Borrow replaces the entry; afterwards it would be the wrapper itself,
    // and Create would call itself without end.
    RealCreate<kId>::original = ServiceFactory::Entry(int(kId)).create;
    borrowed.Borrow(kId, &RealCreate<kId>::Create);
}

template <ServiceId kId>
const LevelServiceFace kNotingFace = {
    [](RootObject*, const char* argument) { Note("init " + Id(kId) + (argument ? std::string(" ") + argument : "")); },
    [](RootObject*) { Note("shutdown " + Id(kId)); },
};

const GuiPagesFace kPagesFace = {
    [](RootObject*, const char* name, int32_t page) { Note("page " + std::to_string(page) + " " + name); },
    [](RootObject*, int32_t page) { Note("drop " + std::to_string(page)); },
    [](RootObject*) {
        // True means still loading. Each question uses up one poll, so a caller that asks twice
        // per frame gets through the script twice as fast.
        if (Stand().pagesLoadingPolls <= 0) return true;
        --Stand().pagesLoadingPolls;
        return false;
    },
};

const PausePageFace kStoryFace = {
    [](RootObject*) { return Stand().replay ? "GUI\\RPLYPAUSE" : "GUI\\PAUSE"; },
};

constexpr ServiceId kFacedServices[] = {S::AudioRoot, S::PersonalityLoader, S::AnimatedObjectManager, S::HudManager};
constexpr ServiceId kProviderServices[] = {S::SkeletonSet, S::CharacterModelSet};

// Faces in place before the stand-ins came, put back afterwards.
struct SavedFaces {
    const LevelServiceFace* services[std::size(kFacedServices)] = {};
    ProviderFace providers[std::size(kProviderServices)] = {};
    const GuiPagesFace* pages = nullptr;
    const PausePageFace* story = nullptr;
} g_saved;
}  // namespace

LevelStandIns::LevelStandIns(Mode mode) {
    // Comes first so that any event noted during the rest of the setup finds this log.
    s_current = this;
    const bool keepSets = mode == Mode::KeepRealCharacterSets;
    // Keeping the character sets implies keeping the real audio and animation, so keepSets without
    // keepReal can't occur.
    const bool keepReal = mode == Mode::KeepRealAudioAndAnimation || keepSets;
    if (!keepReal) borrowed_.Borrow(S::AudioRoot, &CreateNoting<S::AudioRoot>);
    borrowed_.Borrow(S::PersonalityLoader, &CreateNoting<S::PersonalityLoader>);
    if (!keepReal) borrowed_.Borrow(S::AnimatedObjectManager, &CreateNoting<S::AnimatedObjectManager>);
    borrowed_.Borrow(S::HudManager, &CreateNoting<S::HudManager>);
    if (!keepSets) borrowed_.Borrow(S::SkeletonSet, &CreateProvider<S::SkeletonSet>);
    if (!keepSets) borrowed_.Borrow(S::CharacterModelSet, &CreateProvider<S::CharacterModelSet>);
    if (!keepReal) BorrowReal<S::MissionChunkHandler>(borrowed_);
    BorrowReal<S::VehicleConfigBank>(borrowed_);
    BorrowReal<S::PhysicsWorldSetup>(borrowed_);
    BorrowReal<S::WorldManager>(borrowed_);
    BorrowReal<S::VehicleModelTable>(borrowed_);

    for (size_t i = 0; i < std::size(kFacedServices); ++i)
        g_saved.services[i] = LevelFaces<LevelServiceFace>::Get(kFacedServices[i]);
    if (!keepReal) LevelFaces<LevelServiceFace>::Set(S::AudioRoot, &kNotingFace<S::AudioRoot>);
    LevelFaces<LevelServiceFace>::Set(S::PersonalityLoader, &kNotingFace<S::PersonalityLoader>);
    if (!keepReal) LevelFaces<LevelServiceFace>::Set(S::AnimatedObjectManager, &kNotingFace<S::AnimatedObjectManager>);
    LevelFaces<LevelServiceFace>::Set(S::HudManager, &kNotingFace<S::HudManager>);
    for (size_t i = 0; i < std::size(kProviderServices); ++i) {
        g_saved.providers[i] = ProviderFaces::Get(kProviderServices[i]);
        // This face is made for CountingProvider, so it goes in under the same condition as the
        // factory entries that create one.
        if (!keepSets) ProviderFaces::Set(kProviderServices[i], &ProviderFaceOf<CountingProvider>);
    }

    g_saved.pages = LevelFaces<GuiPagesFace>::Get(S::GuiPageManager);
    g_saved.story = LevelFaces<PausePageFace>::Get(S::StorySequencer);
    LevelFaces<GuiPagesFace>::Set(S::GuiPageManager, &kPagesFace);
    LevelFaces<PausePageFace>::Set(S::StorySequencer, &kStoryFace);
    pages_ = new NotingService(S::GuiPageManager);
    // The game's code casts this slot to the story sequencer (a finished mission stores its state
    // there): only the real one may stand in it. Its pause page still comes from the face above.
    story_ = new StorySequencer();
    ServiceTable::Set(S::GuiPageManager, pages_);
    ServiceTable::Set(S::StorySequencer, story_);
}

LevelStandIns::~LevelStandIns() {
    // The slots are emptied before the objects are deleted, so the table never holds a dangling
    // pointer.
    ServiceTable::Clear(S::GuiPageManager);
    ServiceTable::Clear(S::StorySequencer);
    delete pages_;
    delete story_;
    LevelFaces<GuiPagesFace>::Set(S::GuiPageManager, g_saved.pages);
    LevelFaces<PausePageFace>::Set(S::StorySequencer, g_saved.story);
    for (size_t i = 0; i < std::size(kProviderServices); ++i) ProviderFaces::Set(kProviderServices[i], g_saved.providers[i]);
    for (size_t i = 0; i < std::size(kFacedServices); ++i)
        LevelFaces<LevelServiceFace>::Set(kFacedServices[i], g_saved.services[i]);
    borrowed_.Restore();
    // Last, because deleting pages_ above still notes its "destroy" event through Current().
    s_current = nullptr;
}

std::vector<std::string> LevelStandIns::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

bool LevelStandIns::ProvidersBalanced() const {
    // Totals are compared tag by tag, not the order of events. With no tag seen yet the answer is
    // true, so a test should also check that loads took place.
    for (const auto& [tag, c] : providers)
        if (c.loads != c.unloads || c.activates != c.deactivates || c.handlersOut != 0 || c.services != 0) return false;
    return true;
}
