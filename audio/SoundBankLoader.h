#pragma once
// SoundBankLoader (ServiceFactory SoundBankLoader, slot 153): the city's vehicle sound file
// (".VSB", magic "81SV"): a table of 288-byte vehicle sound descriptions keyed by the model's
// sound key, and a list of the banks they play from. Load reads the file as a TaskList task;
// Run locates the table and list and acquires every listed bank; destruction releases them.
// Vehicle bodies find their description here through the VehicleSoundList interface.
#include <cstdint>
#include <memory>

#include "audio/WholeFileRead.h"
#include "core/TaskList.h"
#include "dynamics/VehicleSoundList.h"

namespace vsb {
constexpr std::uint32_t kHeaderSize = 16;
constexpr std::uint32_t kDescriptionSize = 288;
constexpr std::int32_t kDefaultKey = -1;
}  // namespace vsb

class SoundBankLoader : public VehicleSoundList, public DeferredTask {
public:
    ~SoundBankLoader() override;

    // Starts reading path and queues the loader; false, the file closed again, when the file
    // does not open or the loader cannot be queued (no task list, or a full one). Every
    // refusal is one line naming the file and why.
    virtual bool Load(const char* path);
    // The description keyed key, else the first keyed -1, else null.
    const std::uint8_t* FindDescription(std::int32_t key) override;
    const char* SourceName() const override { return path_; }
    // No descriptions and no read under way.
    bool Silent() const override { return descriptionCount_ == 0 && read_.Handle() == -1; }
    // Not finished while the file is busy.
    bool Run() override;

    int FileHandle() const { return read_.Handle(); }
    std::uint32_t DescriptionCount() const { return descriptionCount_; }
    int BankCount() const { return bankList_ ? bankList_[0] : 0; }

private:
    void ReleaseBanks();
    // The one line a refused file gets; it says the vehicles go silent when it leaves them so.
    void Refuse(const char* why) const;

    WholeFileRead read_;
    char path_[64] = "the vehicle sound file";  // for the line that says why it was refused
    std::unique_ptr<std::uint8_t[]> data_;
    const std::uint8_t* descriptions_ = nullptr;
    std::uint32_t descriptionCount_ = 0;
    const std::uint8_t* bankList_ = nullptr;  // count byte, then the bank ids
};
