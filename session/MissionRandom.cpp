/*
 * Gives mission code random values from one pooled generator, seeded from the replay buffer so
 * that an equal seed repeats the sequence. Before Init, or if creation fails, the answers are 0 or
 * false.
 */
#include "session/MissionRandom.h"

#include "core/MemoryPools.h"
#include "core/Random.h"
#include "input/ReplayBuffer.h"

VELKOR_REGISTER_SERVICE(MissionRandom, CreateOnHeap<MissionRandom>);

MissionRandom* MissionRandom::Instance() { return ServiceTable::Get<MissionRandom>(ServiceId::MissionRandom); }

MissionRandom::~MissionRandom() { DestroyPooled(static_cast<RootObject*>(generator_)); }

void MissionRandom::Init() {
    // Destroying the old generator first lets Init be called again to restart the sequence.
    DestroyPooled(static_cast<RootObject*>(generator_));
    generator_ = static_cast<LaggedFibRng*>(ObjectFactory::Create(ObjectId::LaggedFibRng));
    const auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    if (generator_ != nullptr) generator_->Seed(replay != nullptr ? replay->GetRandomSeed() : 0u);
}

uint32_t MissionRandom::NextWord() { return generator_ != nullptr ? generator_->Next() : 0u; }

// Tests the word's top bit: 0x80000000 is true, 0x7FFFFFFF false.
bool MissionRandom::NextBool() { return static_cast<int32_t>(NextWord()) < 0; }

// The generator's own conversion keeps the top words below 1.
float MissionRandom::NextFloat() { return generator_ != nullptr ? generator_->NextFloat() : 0.0f; }
