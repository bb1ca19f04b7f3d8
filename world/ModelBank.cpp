/*
 * Holds one body per loaded vehicle model and decides which of them may be used. Load, Replace and
 * LoadNow ask the stream scheduler for a package chunk; AddModelKeyed takes the record that comes
 * in, and CreateBody builds the body and lists it. A streamed model does not count as loaded while
 * its pending entry stands, until Update drops that entry at its ready time. Settle is the shared
 * way out: it takes usability away or notes a cancelled request, while the body stays until
 * ReleaseModel. The installed factory makes and destroys the bodies, so it has to stay installed
 * as long as a bank holds any.
 */
#include "world/ModelBank.h"

#include <algorithm>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "world/ModelBodyFactory.h"
#include "world/ProviderFaces.h"
#include "world/StreamScheduler.h"
#include "world/UpvhChunkHandler.h"

VELKOR_REGISTER_SERVICE(ModelBank, CreateOnHeap<ModelBank>);
VELKOR_REGISTER_PROVIDER_FACE(ModelBank, ModelBank);

namespace {
ModelBodyFactory* g_factory = nullptr;
constexpr uint32_t kModelBankMdpc = MakeTag("MDPC");
}  // namespace

void ModelBodyFactory::Install(ModelBodyFactory* factory) { g_factory = factory; }
ModelBodyFactory* ModelBodyFactory::Installed() { return g_factory; }

ModelBank::ModelBank() {
    // A zeroed slot would read as model 0 being cancelled, so the empty value is written into each
    // one.
    std::fill(std::begin(m_cancelled), std::end(m_cancelled), kNoModel);
    if (g_factory) g_factory->MakePools();
}

ModelBank::~ModelBank() {
    for (int i = 0; i < m_modelCount; ++i)
        if (g_factory && m_models[i].body) g_factory->DestroyBody(m_models[i].body);
    m_modelCount = 0;
    if (g_factory) g_factory->DestroyPools();
    for (UpvhChunkHandler* h : m_handlers) h->SetBank(nullptr);
    m_handlers.clear();
}

ChunkHandler* ModelBank::CreateHandler() {
    RootObject* object = ObjectFactory::Create(ObjectId::WorldChunkHandler145);
    if (!object) return nullptr;
    auto* handler = static_cast<UpvhChunkHandler*>(object);
    handler->SetBank(this);
    m_handlers.push_back(handler);
    return handler;
}

void ModelBank::DestroyHandler(ChunkHandler* handler) {
    auto* upvh = static_cast<UpvhChunkHandler*>(handler);
    auto it = std::find(m_handlers.begin(), m_handlers.end(), upvh);
    if (it == m_handlers.end()) return;
    m_handlers.erase(it);
    DestroyPooled(static_cast<RootObject*>(upvh));
}

float ModelBank::Now() const {
    GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? static_cast<float>(clock->Ticks()) / 120.0f : 0.0f;
}

const ModelBank::Entry* ModelBank::Find(int32_t model) const {
    for (int i = 0; i < m_modelCount; ++i)
        if (m_models[i].model == model) return &m_models[i];
    return nullptr;
}

ModelBank::Entry* ModelBank::FindEntry(int32_t model) { return const_cast<Entry*>(Find(model)); }

bool ModelBank::IsPending(int32_t model) const {
    for (int i = 0; i < m_pendingCount; ++i)
        if (m_pending[i].model == model) return true;
    return false;
}

float ModelBank::PendingTime(int32_t model) const {
    for (int i = 0; i < m_pendingCount; ++i)
        if (m_pending[i].model == model) return m_pending[i].readyAt;
    return 0.0f;
}

bool ModelBank::IsCancelled(int32_t model) const {
    return std::find(std::begin(m_cancelled), std::end(m_cancelled), model) != std::end(m_cancelled);
}

// A model loaded with the level only has to be usable. A streamed one must also be neither
// outgoing nor pending, so a record that arrives early stays hidden until its request is removed.
bool ModelBank::IsLoaded(int32_t model) const {
    const Entry* e = Find(model);
    return e && e->usable && (!e->streamed || (!e->outgoing && !IsPending(model)));
}

VehicleBody* ModelBank::GetBody(int32_t model) const {
    if (const Entry* e = Find(model); e && IsLoaded(model)) return e->body;
    for (int i = 0; i < m_modelCount; ++i)
        if (IsLoaded(m_models[i].model)) return m_models[i].body;
    return nullptr;
}

int32_t ModelBank::ModelIdOfBody(const VehicleBody* body) const {
    return g_factory && body ? g_factory->ModelIdOf(body) : -1;
}

int ModelBank::ListModels(int32_t* out, int capacity) const {
    if (!m_package || capacity <= 0) return 0;
    int n = std::min(capacity, m_packageModels);
    for (int i = 0; i < n; ++i) out[i] = static_cast<int32_t>(m_package->GetChunkId(i));
    return n;
}

int ModelBank::PackageIndex(int32_t model) const {
    if (!m_package) return -1;
    for (int i = 0; i < m_packageModels; ++i)
        if (static_cast<int32_t>(m_package->GetChunkId(i)) == model) return i;
    return -1;
}

void ModelBank::AttachPackage(ChunkFile* package) {
    m_package = package;
    m_packageModels = 0;
    if (!package) return;
    // Model chunks come first and carry the model id as their chunk id; the first "MDPC" chunk
    // ends them. Chunks 4, 9, MDPC give a count of 2.
    int count = package->GetChunkCount();
    while (m_packageModels < count && package->GetChunkId(m_packageModels) != kModelBankMdpc) ++m_packageModels;
}

void ModelBank::Update() {
    float now = Now();
    // Each due entry removes the first entry of its id: with two of one id only one goes.
    int i = 0;
    // The index stays put after a removal, because the later entries have moved down one place and
    // the next to test may now sit at i.
    while (i < m_pendingCount) {
        if (m_pending[i].readyAt <= now) {
            int before = m_pendingCount;
            RemovePendingFirst(m_pending[i].model);
            if (m_pendingCount < before) continue;
        }
        ++i;
    }
}

void ModelBank::MarkOutgoing(int32_t model) {
    if (Entry* e = FindEntry(model); e && e->streamed) e->outgoing = true;
}

void ModelBank::ClearOutgoing(int32_t model) {
    if (Entry* e = FindEntry(model); e && e->streamed) e->outgoing = false;
}

bool ModelBank::PendingRoom(int32_t model) {
    if (m_pendingCount < kMaxPending) return true;
    platform::DebugPrintf("ModelBank: pending list full, model %d not requested\n", static_cast<int>(model));
    m_overflowed = true;
    return false;
}

// Keeps the list in id order, an equal id going behind those already there: adding 7 to 5, 7, 9
// gives position 2 and moves 9 to slot 3.
bool ModelBank::AddPending(int32_t model, float readyAt) {
    if (!PendingRoom(model)) return false;
    int at = 0;
    while (at < m_pendingCount && m_pending[at].model <= model) ++at;
    std::move_backward(m_pending + at, m_pending + m_pendingCount, m_pending + m_pendingCount + 1);
    m_pending[at] = {model, readyAt};
    ++m_pendingCount;
    return true;
}

void ModelBank::RemovePendingAll(int32_t model) {
    Pending* end = std::remove_if(m_pending, m_pending + m_pendingCount, [&](const Pending& p) { return p.model == model; });
    m_pendingCount = static_cast<int>(end - m_pending);
}

void ModelBank::RemovePendingFirst(int32_t model) {
    for (int i = 0; i < m_pendingCount; ++i) {
        if (m_pending[i].model != model) continue;
        std::move(m_pending + i + 1, m_pending + m_pendingCount, m_pending + i);
        --m_pendingCount;
        return;
    }
}

void ModelBank::Uncancel(int32_t model) {
    for (int32_t& c : m_cancelled)
        if (c == model) c = kNoModel;
}

void ModelBank::Cancel(int32_t model) {
    for (int32_t& c : m_cancelled) {
        if (c == kNoModel) {
            c = model;
            return;
        }
    }
}

bool ModelBank::RequestKey(int key, float lead, float* readyAt) {
    auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler);
    if (!scheduler) return false;
    *readyAt = scheduler->RequestDeadline(key, lead);
    return true;
}

void ModelBank::CancelKey(int key) {
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler)) scheduler->CancelKey(key);
}

// A model with no body yet may still arrive, so its dropped request goes on the cancelled list for
// AddModelKeyed to find. A listed model keeps its body and only loses its usable flag, which lets
// a later Load bring it back. One neither listed nor pending is left as it is.
void ModelBank::Settle(int32_t model) {
    ClearOutgoing(model);
    Entry* e = FindEntry(model);
    if (!e) {
        if (IsPending(model)) {
            Cancel(model);
            RemovePendingAll(model);
        }
        return;
    }
    RemovePendingAll(model);
    e->usable = false;
}

float ModelBank::Load(int32_t model, bool* noRequest) {
    *noRequest = false;
    const Entry* e = Find(model);
    int key = PackageIndex(model);
    float t = 0.0f;
    // The order of the tests counts: PendingRoom logs and sets the overflow flag, so it runs only
    // for a model that needs a request, and RequestKey comes last because it already acts on the
    // scheduler.
    if ((e && e->usable) || IsPending(model) || key < 0 || !PendingRoom(model) || !RequestKey(key, kLead, &t)) {
        *noRequest = true;
        return 0.0f;
    }
    Uncancel(model);
    if (Entry* listed = FindEntry(model)) listed->usable = true;
    AddPending(model, t);
    return t - Now();
}

float ModelBank::Replace(int32_t outgoing, int32_t model, bool* noRequest, bool quick) {
    *noRequest = false;
    const Entry* out = Find(outgoing);
    // Only a streamed model, or one still on its way, can give up its place; one loaded with the
    // level makes the call refuse.
    bool outgoingOk = out ? out->streamed : IsPending(outgoing);
    const Entry* in = Find(model);
    int outKey = PackageIndex(outgoing), key = PackageIndex(model);
    if (!outgoingOk || (in && in->usable) || IsPending(model) || outKey < 0 || key < 0 ||
        ServiceTable::Get(ServiceId::StreamScheduler) == nullptr) {
        *noRequest = true;
        return 0.0f;
    }
    // From here on the outgoing model is given up, which is why the scheduler was checked first.
    // It is settled before the room test because its own pending entry may free the slot needed:
    // eight pending with it among them become seven.
    CancelKey(outKey);
    Settle(outgoing);
    if (!PendingRoom(model)) {
        *noRequest = true;
        return 0.0f;
    }
    float t = 0.0f;
    RequestKey(key, quick ? kQuickLead : kLead, &t);
    Uncancel(model);
    if (Entry* listed = FindEntry(model)) listed->usable = true;
    // The margin goes into both the stored time and the answer: a deadline of 20.0 with the clock
    // at 12.0 is stored as 20.125 and answered as 8.125.
    AddPending(model, t + kReplaceMargin);
    return t + kReplaceMargin - Now();
}

void ModelBank::Drop(int32_t model, bool* noRequest) {
    *noRequest = false;
    int key = PackageIndex(model);
    if (key < 0) {
        *noRequest = true;
        return;
    }
    CancelKey(key);
    Settle(model);
}

// Adds no pending entry and removes one if present, so the model does not wait for a deadline to
// count as loaded. A body already listed needs no new read and is only made usable.
void ModelBank::LoadNow(int32_t model, bool* noRequest) {
    *noRequest = false;
    Entry* e = FindEntry(model);
    if (e && e->usable && !IsPending(model)) {
        *noRequest = true;
        return;
    }
    int key = PackageIndex(model);
    if (key < 0) {
        *noRequest = true;
        return;
    }
    float t = 0.0f;
    if (!e) RequestKey(key, 0.0f, &t);
    if (e) e->usable = true;
    Uncancel(model);
    RemovePendingFirst(model);
}

// An older body of the same id is released first, which keeps one entry per id. A record whose
// request was cancelled is still built and listed, but stays unusable until Load, Replace or
// LoadNow asks for the model again.
void ModelBank::AddModelKeyed(int32_t model, const uint8_t* record, uint32_t size, int32_t key, const char* source) {
    while (Find(model)) ReleaseModel(model);
    CreateBody(model, record, size, key, source);
    if (Entry* e = FindEntry(model); e && IsCancelled(model)) e->usable = false;
}

void ModelBank::AddModel(int32_t model, const uint8_t* record, uint32_t size, const char* source) {
    while (Find(model)) ReleaseModel(model);
    CreateBody(model, record, size, -1, source);
}

void ModelBank::CreateBody(int32_t model, const uint8_t* record, uint32_t size, int32_t key, const char* source) {
    if (m_modelCount >= kMaxModels) {
        platform::DebugPrintf("ModelBank: %d models listed, model %d of %s refused\n", kMaxModels, static_cast<int>(model),
                              source);
        m_overflowed = true;
        return;
    }
    VehicleBody* body = g_factory ? g_factory->CreateBody(model, record, size, *this, key) : nullptr;
    if (!body) {
        platform::DebugPrintf("ModelBank: no body for model %d of %s\n", static_cast<int>(model), source);
        return;
    }
    // Insertion by id keeps the order that GetBody's fallback follows: model 6 put into 2, 5, 9
    // lands in slot 2.
    int at = 0;
    while (at < m_modelCount && m_models[at].model < model) ++at;
    std::move_backward(m_models + at, m_models + m_modelCount, m_models + m_modelCount + 1);
    m_models[at] = {model, body, key != -1, false, true};
    ++m_modelCount;
}

void ModelBank::ReleaseModel(int32_t model) {
    // Settling has to come while the entry is still listed. With the entry gone, a pending request
    // would look like one without a body and the model would be put on the cancelled list.
    Settle(model);
    for (int i = 0; i < m_modelCount; ++i) {
        if (m_models[i].model != model) continue;
        if (g_factory && m_models[i].body) g_factory->DestroyBody(m_models[i].body);
        std::move(m_models + i + 1, m_models + m_modelCount, m_models + i);
        --m_modelCount;
        return;
    }
}
