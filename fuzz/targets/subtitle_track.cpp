// Subtitle files (".SBN"). The input is a movie's subtitle data: it is loaded with its text
// file for a text language its first byte picks and for none, the TaskList finishes the read, and frames 0-400 are updated,
// printing through a checking printer.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <string>

#include "audio/SubtitleTrack.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {
FileServices g_services;
TaskList* g_tasks = nullptr;
TextManager* g_texts = nullptr;
const char* const kFolders[10] = {"ENGLISH",  "FRENCH",  "GERMAN",    "SPANISH", "ITALIAN",
                                  "JAPANESE", "CHINESE", "TAIWANESE", "KOREAN",  "PORTUGUESE"};

class Frames : public MovieFrameSource {
public:
    bool GetFrameInfo(MovieFrameInfo* info) override {
        *info = {};
        info->frame = frame;
        return true;
    }
    std::int32_t frame = 0;
};

class CheckingPrinter : public SubtitlePrinter {
public:
    void DrawText(RenderView*, const SubtitleTextStyle& style, std::int32_t textId) override {
        FUZZ_CHECK(style.alignment <= 2 && style.textFile >= 0 && textId >= 0 && textId <= 0xFFFF);
        FUZZ_CHECK(style.y > 0.1f && style.y < 0.9f);
        ++printed;
    }
    int printed = 0;
};
CheckingPrinter g_printer;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    for (const char* code : {"ENG", "FRE", "GER", "SPA", "ITA", "JAP", "CHI", "TAI", "KOR", "POR"}) {
        const std::string line = std::string("LANGUAGE=") + code;
        g_services.info->ApplyGameConfig(line.c_str(), static_cast<std::uint32_t>(line.size()));
    }
    for (const char* folder : kFolders)
        ProgramFolder::Get().Write(std::string("TERRITORY/AMERICAS/LOCALE/") + folder + "/FMV/FUZZ.TXT",
                                   "<ID name=\"a\">1</ID><TEXT>x</TEXT>");
    g_tasks = CreateService<TaskList>(ServiceId::TaskList);
    g_texts = CreateService<TextManager>(ServiceId::TextManager);
    FUZZ_CHECK(g_tasks != nullptr && g_texts != nullptr);
    SubtitlePrinter::Install(&g_printer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("FMV/FUZZ.SBN", std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    // Two text languages an input, the first chosen by its first byte: each load finds its files
    // on disk, most of a run. 10 is no language: the platform keeps the last one.
    const int languages[2] = {size > 0 ? data[0] % 10 : 0, 10};
    for (int language : languages) {
        g_services.info->SetTextLanguage(language);
        Frames frames;
        SubtitleTrack track;
        const bool loaded = track.Load(&frames, "FMV\\FUZZ.SBN", "LANG:FMV\\FUZZ.TXT");
        RunTasks(*g_tasks);
        FUZZ_CHECK(g_tasks->IsEmpty());
        track.SetSubtitlesEnabled(language % 2 == 0);
        for (frames.frame = 0; loaded && frames.frame <= 400; ++frames.frame) track.Update(nullptr);
        track.Release();
        for (int t = 0; t < kSubtitleTracks; ++t) FUZZ_CHECK(!track.HasTrack(t));
    }
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
