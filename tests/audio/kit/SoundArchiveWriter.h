#pragma once
// Sound banks and ".GSD" archives packed byte by byte, every field overridable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soundkit {

struct Sample {
    std::uint16_t rate = 22050;
    std::uint8_t flags = 0;
    std::uint8_t priority = 100;
    std::int32_t loop = -1;               // 0 or more: loops
    std::uint32_t bytes = 2205 * 2;       // 0.1 s of mono 16-bit at 22050 Hz
    std::uint8_t fill = 0x11;             // byte value of the sample data
    std::optional<std::uint32_t> offset;  // entry offset override
    std::optional<std::uint32_t> length;  // entry length override
};

struct Bank {
    Bank() = default;
    Bank(std::vector<Sample> list) : samples(std::move(list)) {}
    std::vector<Sample> samples;
    std::optional<std::uint32_t> count;       // header count override
    std::optional<std::uint32_t> dataOffset;  // header data-area offset override
};

// Header, entries, then each sample's bytes in order.
std::string WriteBank(const Bank& bank);

struct Archive {
    Archive() = default;
    Archive(std::vector<std::string> list) : banks(std::move(list)) {}
    std::vector<std::string> banks;  // each placed at the next 2048-byte boundary
    std::string magic = "01KB";
    std::optional<std::uint32_t> count;
};
std::string WriteArchive(const Archive& archive);

// Where "AUDIO:SOUNDS\SOUND.GSD" lies for region EUROPE and an audio language folder.
std::string ArchivePath(const char* language);

}  // namespace soundkit
