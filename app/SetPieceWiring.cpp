#include "app/SetPieceWiring.h"

#include "core/TextManager.h"
#include "frontend/HudManager.h"
#include "physics/PhysShape.h"
#include "physics/PhysicsWorldSetup.h"
#include "session/ImpactResolver.h"
#include "session/MissionEntity.h"
#include "session/MissionEntityTemplate.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/GepmChunkHandler.h"

namespace {
GameSetPieces g_gameSetPieces;
const bool g_setPiecesInstalled [[maybe_unused]] = (InstallSetPieces(&g_gameSetPieces), true);

HudManager* SetPieceHud() { return HudManager::Of(ServiceTable::Get(ServiceId::HudManager)); }
}  // namespace

PhysWorld* GameSetPieces::World() {
    auto* setup = ServiceTable::Get<PhysicsWorldSetup>(ServiceId::PhysicsWorldSetup);
    return setup ? setup->GetWorld() : nullptr;
}

PhysShape* GameSetPieces::PropShape(const EmprRecord& record) {
    if (record.words[0] == MissionChunkHandler::kNoProp) return nullptr;
    auto* types = ServiceTable::Get<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    GepmChunkHandler* type = types ? types->FindByType(int32_t(record.words[1])) : nullptr;
    const PdlBlob* blob = type ? type->Blob() : nullptr;
    return blob ? PdlBlob::GetEntry(blob, int32_t(record.words[2])) : nullptr;
}

bool GameSetPieces::ActorMatrix(MissionEntityTemplate* actor, Mat44* out) {
    auto* positioned = QueryInterface<PositionedObject>(actor);
    if (!positioned) return false;
    positioned->GetMatrix(out);
    return true;
}

bool GameSetPieces::ActorPosition(MissionEntityTemplate* actor, Vec4* out) {
    Mat44 m;
    if (!ActorMatrix(actor, &m)) return false;
    *out = m.TranslationRow();
    return true;
}

int32_t GameSetPieces::ZoneContains(MissionEntityTemplate* actor, const Vec4& point) {
    auto* zone = QueryInterface<ZoneInterface>(actor);
    return zone ? (zone->Contains(point) ? 1 : 0) : -1;
}

void GameSetPieces::PlayAnimation(MissionEntityTemplate* actor, float speed, bool reverse) {
    if (auto* prop = QueryInterface<AnimatedPropControl>(actor)) prop->Play(speed, reverse ? 1 : 0, 0);
}

float GameSetPieces::AnimationProgress(MissionEntityTemplate* actor) {
    auto* prop = QueryInterface<AnimatedPropControl>(actor);
    return prop ? prop->Progress() : 0.0f;
}

void GameSetPieces::Explode(const Vec4& at, float strength, float range, uint32_t kind, uint32_t flags) {
    auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver);
    if (!resolver) return;
    BlastRecord blast;
    blast.position = at;
    blast.strength = strength;
    blast.radius = range;
    blast.kind = kind;
    blast.variant = flags;
    resolver->Explode(blast);
}

void GameSetPieces::ShowHud(int32_t element, bool show) {
    HudManager* hud = SetPieceHud();
    if (!hud) return;
    if (show) hud->ShowElement(0, element);
    else hud->HideElement(0, element);
}

void GameSetPieces::SetHudValue(int32_t element, float value) {
    if (HudManager* hud = SetPieceHud()) hud->SetElementValue(0, element, value);
}

void GameSetPieces::SetHudText(int32_t element, int32_t text) {
    HudManager* hud = SetPieceHud();
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    if (hud && texts && text != -1) hud->SetElementText(0, element, texts->GetText(GetMissionTextHandle(), text));
}
