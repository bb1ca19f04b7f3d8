// The animation text files. The first byte picks the parser: 0 a ".SKM" skeleton macro, 1 the
// blend macro list (read through the task list; it names macro files, and "ANIMS\M.TXT" holds
// the same bytes), 2 a blend macro file, 3 the animation lookup (read through the file system).
// The rest of the input is the text. Every parse ends, names stay within their fields, counts
// within their capacities.
// The input's last byte also chooses a file fault for the reads (ChooseFileFault).
#include <cstring>
#include <string>

#include "animation/AnimationLookup.h"
#include "animation/BlendMacro.h"
#include "animation/SkeletonMacro.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/FuzzKit.h"

namespace {
FileServices g_services;

bool Ended(const char* text, std::size_t capacity) { return std::memchr(text, '\0', capacity) != nullptr; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    CreateService<TaskList>(ServiceId::TaskList);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size == 0) return 0;
    const int parser = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (parser == 0) {
        SkeletonMacro macro;
        macro.Parse(text.data(), uint32_t(text.size()));
        FUZZ_CHECK(macro.loaded);
        FUZZ_CHECK(Ended(macro.idle, SkeletonMacro::kNameCapacity));
        for (const auto& name : macro.movement) FUZZ_CHECK(Ended(name, SkeletonMacro::kNameCapacity));
    } else if (parser == 1) {
        ProgramFolder::Get().Write("ANIMS/MACROLIST.TXT", text);
        ProgramFolder::Get().Write("ANIMS/M.TXT", text);
        ChooseFileFault(data, size);
        auto* list = CreateService<BlendMacroList>(ServiceId::BlendMacroList);
        if (list->Load("ANIMS\\MACROLIST.TXT")) {
            RunTasks(*tasks, 4000);
            FUZZ_CHECK(list->Count() <= BlendMacroList::kCapacity);
            for (int i = 0; i < list->Count(); ++i) {
                FUZZ_CHECK(list->At(i)->Settings().eventCount <= uint32_t(BlendMacroSettings::kMaxEvents));
                FUZZ_CHECK(list->Find(list->At(i)->NameHash()) != nullptr);
            }
        }
        // Destroyed whether or not it has finished: it leaves the task list.
        ServiceTable::Destroy(ServiceId::BlendMacroList);
        FUZZ_CHECK(tasks->IsEmpty());
    } else if (parser == 2) {
        BlendMacro macro;
        macro.Parse(text.data(), uint32_t(text.size()));
        FUZZ_CHECK(macro.Settings().eventCount <= uint32_t(BlendMacroSettings::kMaxEvents));
    } else {
        ProgramFolder::Get().Write("ANIMS/ANIMATIONLOOKUP.TXT", text);
        ChooseFileFault(data, size);
        AnimationLookup lookup;
        lookup.Load();
        for (int kind = 0; kind < AnimationLookup::kKindCount; ++kind)
            FUZZ_CHECK(lookup.Count(kind) <= AnimationLookup::kCapacity[kind]);
        for (uint32_t action = 0; action < 8; ++action) {
            const AnimLookupEntry* e = lookup.Find(0, 3, 0, 6, action, 1);
            if (e != nullptr) {
                FUZZ_CHECK(Ended(e->name, sizeof e->name));
                FUZZ_CHECK(std::strcmp(e->name, "BLOCK") != 0);
            }
        }
    }
    return 0;
}
