/*
 * Keeps one global pointer to the installed owner queries without owning it, and looks up the
 * entity list notifier afresh per call.
 */
#include "dynamics/BikeServices.h"

#include "core/Factory.h"

namespace {
DynamicsOwnerQueries* g_ownerQueries = nullptr;
}  // namespace

void SetDynamicsOwnerQueries(DynamicsOwnerQueries* queries) { g_ownerQueries = queries; }

DynamicsOwnerQueries* GetDynamicsOwnerQueries() { return g_ownerQueries; }

EntityListNotifier* EntityListNotifier::Live() { return ServiceTable::Get<EntityListNotifier>(ServiceId::EntityListSet); }
