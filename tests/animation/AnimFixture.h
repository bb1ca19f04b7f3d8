#pragma once
// The animation system started as the level starts it: file services over a temporary program
// folder, the level's city in the LevelSetup slot, the banks written under ANIMS\.
#include <gtest/gtest.h>

#include <string>

#include "animation/AnimRegistry.h"
#include "animation/AnimationSystem.h"
#include "animation/kit/Ab3Writer.h"
#include "audio/kit/MusicServices.h"
#include "core/kit/FileServices.h"

class AnimSystemTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        level.city = 3;
    }
    void TearDown() override {
        StopSystem();
        ServiceTable::Clear(ServiceId::LevelSetup);
        FileServicesTest::TearDown();
    }
    // The bank of the city id, as the system names it.
    void WriteBank(int32_t city, const animkit::Bytes& bytes) {
        std::string path = AnimationSystem::BankPath(city);
        for (char& c : path)
            if (c == '\\') c = '/';
        folder.Write(path, std::string(bytes.begin(), bytes.end()));
    }
    void WriteBank(const animkit::Bytes& bytes) { WriteBank(level.city, bytes); }
    // Creates SF AnimationSystem and runs Init; registry is the live AnimRegistry.
    void StartSystem(bool withLevel = true) {
        ServiceTable::Set(ServiceId::LevelSetup, withLevel ? &level : nullptr);
        system = CreateService<AnimationSystem>(ServiceId::AnimationSystem);
        ASSERT_NE(system, nullptr);
        system->Init();
        registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    }
    void StopSystem() {
        if (system != nullptr) ServiceTable::Destroy(ServiceId::AnimationSystem);
        system = nullptr;
        registry = nullptr;
    }
    // Loads one bank through the whole start-up.
    AnimRegistry* Load(const animkit::Ab3BankDesc& desc) {
        WriteBank(animkit::Ab3Bank(desc));
        StartSystem();
        return registry;
    }

    musickit::FakeLevel level;
    AnimationSystem* system = nullptr;
    AnimRegistry* registry = nullptr;
};
