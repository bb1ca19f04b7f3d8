// The film director's cut inside a saved replay. The input is a set-up length (which sizes the
// director section, 0 to 6,384 bytes), the section's bytes, then what the player and the game
// do to an accepted cut: commands, questions, removals of followed objects, cut-scene messages,
// jumps in time and ticks. The block around the section is sound, so LoadReplay takes it; the
// keyframe list must refuse every cut a replay could not play, and keep an accepted one sound.
#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "input/ReplayBuffer.h"
#include "kit/DirectorFuzz.h"
#include "kit/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::uint32_t setupLength = input.U16() % (ReplayBuffer::kMaxSetupLength + 1);
    const ReplaySections layout = ReplayBuffer::LayoutFor(setupLength);

    std::vector<std::uint8_t> block(ReplayBuffer::kBlockSize, 0);
    auto* header = reinterpret_cast<ReplayBlockHeader*>(block.data());
    header->sections = layout;
    header->missionNumber = 1;
    const std::string section = input.Bytes(layout.director.size);
    std::memcpy(block.data() + sizeof(ReplayBlockHeader) + layout.director.offset, section.data(), section.size());

    auto* replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
    FUZZ_CHECK(replay != nullptr);
    // A section the director cannot play is refused by the load itself.
    if (replay->LoadReplay(block.data(), block.size()) && RunDirectorOverReplay(input, 200, 60)) CountAccepted();
    ServiceTable::Destroy(ServiceId::ReplayBuffer);
    return 0;
}
