/*
 * Answers the population's requests by passing each one on to the system that handles it: sounds,
 * the behaviour manager, the HUD or the pursuit system. Each call looks its system up anew and
 * does nothing, or returns false, when there is none, so no pointer is held between calls.
 * SetTarget and OnPlayerShot first turn their untyped pointers into characters through the live
 * PedPopulation.
 */
#include "app/PopulationWiring.h"

#include "ai/CBehaviourManager.h"
#include "ai/PursuitSystem.h"
#include "app/PursuitWiring.h"
#include "audio/CharacterVoiceManager.h"
#include "audio/PositionalSoundTable.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "frontend/HudManager.h"

namespace {
CharacterVoiceManager* PopulationWiringVoices() { return ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143); }
}  // namespace

void PopulationWiring::PlayBump(const Vec4& at, uint32_t voice) {
    if (CharacterVoiceManager* v = PopulationWiringVoices()) v->PlayVariantSet3At(at, voice);
}

void PopulationWiring::PlayReload(const Vec4& at, int32_t kind) {
    if (auto* table = ServiceTable::Get<PositionalSoundTable>(ServiceId::LevelSoundManager146))
        table->PlaySecondaryAt(at, kind);
}

void PopulationWiring::PlayPickup() {
    if (CharacterVoiceManager* v = PopulationWiringVoices()) v->PlayPlayer2D();
}

// ---- Behaviour manager ----

namespace {
CBehaviourManager* Behaviours() { return CBehaviourManager::Live(); }

// The population's character behind a hittable face, or null.
Character* FromHittable(const void* hittable) {
    PedPopulation* population = PedPopulation::Live();
    return population != nullptr ? population->FindByHittable(static_cast<const HittableCharacter*>(hittable)) : nullptr;
}

// The player is taken to be the first entry of category list 0. With no population or an empty
// list the count is 0, so the list pointer is not indexed and the result is null.
Character* ThePlayer() {
    PedPopulation* population = PedPopulation::Live();
    Character* const* list = nullptr;
    const int32_t n = population != nullptr ? population->GetCategoryList(0, &list) : 0;
    return n > 0 ? list[0] : nullptr;
}
}  // namespace

void PopulationWiring::UpdateBehaviours() {
    if (CBehaviourManager* m = Behaviours()) m->Update();
}

// The third argument is not used, and the manager gets null for its own third one. False covers a
// missing manager as well as the manager's own refusal.
bool PopulationWiring::AssociatePersonalityDirect(Character* c, int32_t personality, int32_t) {
    CBehaviourManager* m = Behaviours();
    return m != nullptr && m->AssociatePersonalityDirect(c, personality, nullptr);
}

bool PopulationWiring::AssociatePersonalityByIndex(Character* c, int32_t index, int32_t) {
    CBehaviourManager* m = Behaviours();
    return m != nullptr && m->AssociatePersonalityByIndex(c, index, nullptr);
}

void PopulationWiring::SetFollowLane(Character* c, const void* lane) {
    if (CBehaviourManager* m = Behaviours()) m->SetFollowLane(c, static_cast<const RoadLane*>(lane));
}

void PopulationWiring::SetReaction(Character* c, int32_t reaction, void* object) {
    if (CBehaviourManager* m = Behaviours()) m->SetReaction(c, reaction, object);
}

void PopulationWiring::SetTarget(Character* c, void* target) {
    CBehaviourManager* m = Behaviours();
    PedPopulation* population = PedPopulation::Live();
    // The raw pointer is looked up, not cast, so a target the population does not find reaches the
    // manager as null; so does every target when there is no population.
    if (m != nullptr) m->SetTarget(c, population != nullptr ? population->FindCharacter(target) : nullptr);
}

void PopulationWiring::SetTargetPosition(Character* c, const Vec4& position) {
    if (CBehaviourManager* m = Behaviours()) m->SetTargetPosition(c, position);
}

void PopulationWiring::RemoveCharacter(Character* c) {
    if (CBehaviourManager* m = Behaviours()) m->RemoveCharacter(c);
}

void PopulationWiring::AlertAround(const Vec4& point) {
    if (CBehaviourManager* m = Behaviours()) m->AlertCharactersNear(point);
}

// Victim and player are resolved separately, and either can reach the manager as null, for example
// when the victim is not one of the population's characters.
void PopulationWiring::OnPlayerShot(void* victim) {
    if (CBehaviourManager* m = Behaviours()) m->OnCharacterShot(FromHittable(victim), ThePlayer());
}

// ---- HUD ----

void PopulationWiring::UpdateTargetArrow(RenderView* view, const TargetRecord& record, const float colour[4],
                                         int32_t flag) {
    if (HudManager* hud = HudManager::Of(ServiceTable::Get(ServiceId::HudManager)))
        hud->DrawTargetMarker(view, record.aimPoint, colour, flag != 0);
}

Character* CharacterFromHittable(const void* hittable) { return FromHittable(hittable); }

// With no current pursuit system the join is dropped; nothing here keeps it for a system created
// later.
void PopulationWiring::PursuitAdd(Character* c, int32_t side) {
    if (PursuitSystem* p = PursuitWiring::Current()) p->AdoptUnitCharacter(c, side);
}

void PopulationWiring::PursuitRemove(Character* c, int32_t side) {
    if (PursuitSystem* p = PursuitWiring::Current()) p->ReleaseUnitCharacter(c, side);
}
