#pragma once
// The services the HUD's tests run on: files in a temporary folder, the task list, the text
// manager, a level set-up answering a scripted game mode, mission and city, and the overlay
// texts; layouts are written with the kit's writer and loaded through the real manager.
#include <string>

#include "app/HudWiring.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "core/kit/TextFiles.h"
#include "frontend/HudManager.h"
#include "frontend/kit/HudKit.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "audio/kit/MusicServices.h"

class HudServicesTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write(testkit::kHudTextFile, Utf16File(TextEntries({{u"1", u"%d"}, {u"2", u"%S"}})));
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        ServiceTable::Set(ServiceId::TextManager, new TextManager());
        setup = new musickit::FakeLevel();
        setup->gameMode = 75;
        setup->mission = 1;
        ServiceTable::Set(ServiceId::LevelSetup, setup);
        InstallHudFaces();
    }
    void TearDown() override {
        Drain();  // the task list leaves queued tasks undestroyed
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TextManager);
        ServiceTable::Destroy(ServiceId::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }
    void Drain() {
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    }
    // Writes the layout the level's mode names and loads the manager for the level.
    void LoadLayout(HudManager& hud, const std::string& bytes, const char* file = "OVERLAYS/DG_GENERAL.BIN") {
        folder.Write(file, bytes);
        hud.LoadForLevel();
        Drain();
    }

    TaskList* tasks = nullptr;
    musickit::FakeLevel* setup = nullptr;
};
