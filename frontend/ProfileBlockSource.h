#pragma once
// Where the autosave target takes the player's profile block from (the options service
// answers it).
#include <cstdint>

constexpr std::uint32_t kProfileBlockSize = 3216;

class ProfileBlockSource {
public:
    virtual ~ProfileBlockSource() = default;
    // The kProfileBlockSize bytes of the current profile, or null when there is none.
    virtual const void* GetProfileBlock() = 0;
};
