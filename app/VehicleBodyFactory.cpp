/*
 * Creates vehicle bodies through the object factory and keeps a table from each body's address to
 * its model id. CreateBody enters a body and DestroyBody removes it, so bodies made here must also
 * be destroyed here.
 */
#include "app/VehicleBodyFactory.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "dynamics/VehicleBody.h"
#include "vehicles/SimObjectPool.h"

void VehicleBodyFactory::MakePools() { SimObjectPool::MakePools(); }

void VehicleBodyFactory::DestroyPools() { SimObjectPool::DestroyPools(); }

VehicleBody* VehicleBodyFactory::CreateBody(int32_t modelId, const uint8_t* record, uint32_t size, ModelBank&,
                                            int32_t key) {
    auto* body = static_cast<VehicleBody*>(ObjectFactory::Create(ObjectId::VehicleBody));
    if (!body) return nullptr;
    // The record lives in the bank's loaded image, which the body rewrites in place once.
    if (!body->Init(const_cast<uint8_t*>(record), size, nullptr, key)) {
        // A body whose Init fails goes back before it is entered, so the table holds initialised
        // bodies only.
        DestroyPooled(body);
        return nullptr;
    }
    m_modelIds[body] = modelId;
    return body;
}

void VehicleBodyFactory::DestroyBody(VehicleBody* body) {
    if (!body) return;
    m_modelIds.erase(body);
    DestroyPooled(body);
}

int32_t VehicleBodyFactory::ModelIdOf(const VehicleBody* body) {
    auto found = m_modelIds.find(body);
    // Null and unknown bodies also give -1.
    return found == m_modelIds.end() ? -1 : found->second;
}
