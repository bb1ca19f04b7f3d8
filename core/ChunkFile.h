#pragma once
// "CHNK" chunk containers: a 16-byte header, a directory of tagged chunks and the chunks.
// ChunkFile reads both forms: a streamed version-3 file, read chunk by chunk into the
// caller's buffer (compressed chunks decoded in place), and an in-memory version-2 or
// version-3 image. Loaders hold it by value; every count, offset and size of a container is
// checked against the image or the file before anything is handed out.
#include <cstddef>
#include <cstdint>

#include "core/FileReadJob.h"
#include "core/Offset.h"

struct ChunkHeader {
    uint32_t magic;    // "CHNK"
    uint32_t unused;   // never read
    uint32_t count;    // chunks in the directory
    uint32_t version;  // bits 0-30 version, bit 31 = chunks are LZ-compressed
};
static_assert(sizeof(ChunkHeader) == 16);
static_assert(offsetof(ChunkHeader, count) == 8);
static_assert(offsetof(ChunkHeader, version) == 12);

// Version-3 directory entry (in the file and, with byte 11 reused, in memory).
struct ChunkDirEntry {
    uint32_t tag;          // four characters as a little-endian word
    uint32_t offset;       // of the chunk's stored bytes from the start of the container
    uint8_t version;       // chunk version
    uint8_t nameLength;    // name bytes after the data
    uint8_t alignLog2;     // alignment of the chunk in memory
    uint8_t keptInPlace;   // in memory: 1 = the data belongs to someone else
    uint32_t size;         // data bytes, name not included
};
static_assert(sizeof(ChunkDirEntry) == 16);
static_assert(offsetof(ChunkDirEntry, offset) == 4);
static_assert(offsetof(ChunkDirEntry, version) == 8);
static_assert(offsetof(ChunkDirEntry, nameLength) == 9);
static_assert(offsetof(ChunkDirEntry, alignLog2) == 10);
static_assert(offsetof(ChunkDirEntry, keptInPlace) == 11);
static_assert(offsetof(ChunkDirEntry, size) == 12);

// Version-2 image record header; the name and then the data follow it.
struct ChunkV2Record {
    uint32_t recordLength;  // the next record starts this many bytes further on
    uint8_t version;
    uint8_t unused[3];
    uint32_t tag;
    uint32_t size;
    uint32_t nameLength;
};
static_assert(sizeof(ChunkV2Record) == 20);
static_assert(offsetof(ChunkV2Record, version) == 4);
static_assert(offsetof(ChunkV2Record, tag) == 8);
static_assert(offsetof(ChunkV2Record, size) == 12);
static_assert(offsetof(ChunkV2Record, nameLength) == 16);

// A four-character tag as the little-endian word the containers store.
constexpr uint32_t MakeTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) | (uint32_t(uint8_t(text[2])) << 16) |
           (uint32_t(uint8_t(text[3])) << 24);
}

// A tag as text for messages: its four characters, any that is not printable shown as '?'.
struct TagText {
    char text[5];
};
TagText TagName(uint32_t tag);

class ChunkFile {
public:
    static constexpr uint32_t kMagic = 0x4B4E4843;  // "CHNK"
    static constexpr int kMaxChunks = 272;
    static constexpr uint32_t kCompressedBit = 0x80000000u;
    static constexpr uint32_t kSectorSize = 2048;
    static constexpr uint32_t kMinFileSize = 32;
    // Room for the name its lines give it, terminator included.
    static constexpr int kNameCapacity = 260;
    // Largest alignment (log2) a compressed chunk may ask for.
    static constexpr uint8_t kMaxAlignLog2 = 16;
    // An LZ stream yields at most 288 bytes per 34-byte group: a compressed chunk claiming
    // more than this many bytes per stored byte cannot be real.
    static constexpr uint32_t kMaxExpansion = 9;

    ChunkFile();
    virtual ~ChunkFile();
    ChunkFile(const ChunkFile&) = delete;
    ChunkFile& operator=(const ChunkFile&) = delete;

    // Opens a streamed version-3 container for LoadChunk. False (and empty) for a missing
    // file, one under 32 bytes, a wrong magic, another version or a directory that does not
    // describe the file.
    bool Open(const char* path);
    // Opens a version-2 or version-3 image of length bytes (named as SetName last said). Keep leaves version-3 chunks in
    // the image (which must then outlive the reader); version-2 chunks are always copied.
    bool OpenFromMemory(const void* image, uint32_t length, bool keep);
    // Releases everything: copies are freed, a streamed file is closed.
    void Reset();
    void Close() { Reset(); }

    int GetChunkCount() const { return directoryCount_; }
    // Out-of-range indices answer 0 / null.
    uint32_t GetChunkId(int i) const;
    uint8_t GetChunkVersion(int i) const;
    // The stored data size (entry bytes 12-15); not a buffer size: see ChunkSize.
    uint32_t GetChunkSize(int i) const;
    const uint8_t* GetChunkData(int i) const;
    // The chunk's data (size bytes, name excluded) as a checked view.
    BlockView GetChunkView(int i) const;
    // The buffer a caller must give LoadChunk for chunk i. An image: the data size. A plain
    // streamed chunk: its data and name (rounded to 4) rounded up to 2048, at most the bytes
    // up to the next chunk. A compressed one: data and name rounded to 4 and then to the
    // chunk's alignment, and at least the sectors it is stored in, which are read to the
    // tail of the buffer and decoded in place.
    uint32_t ChunkSize(int i) const;
    bool IsCompressed() const { return compressed_ != 0; }
    // The header's version (2 or 3) while open, else 0.
    uint32_t GetVersion() const { return version_; }
    // The name its lines give the container: Open takes the path; an image is named by
    // whoever opens it (a chunk of another container takes that container's name).
    void SetName(const char* name);
    // Names it as chunk `chunk` of the container named container.
    void SetChunkName(const char* container, int chunk);
    const char* Name() const { return name_; }

    // Starts reading chunk i of a streamed container into destination, which holds
    // ChunkSize(i) bytes. A compressed chunk is read and decoded before this returns; a plain
    // one completes through PollLoad. With remember, destination becomes the chunk's data.
    // Answers destination, or null (with a debug message) when the load is refused, which
    // includes a chunk whose stored bytes run past the end of a file cut short.
    void* LoadChunk(int i, void* destination, bool remember);
    // 1 while the chunk read is busy, 0 when done.
    int PollLoad();
    // Returns once the chunk read is done (a failing read ends when it is given up).
    void WaitLoad();
    // The last LoadChunk did not deliver the chunk (a failed read or a bad LZ block).
    bool LoadFailed() const { return loadFailed_ || readJob_.Failed(); }

private:
    enum class Form : uint8_t { Empty, Image, Streamed };
    bool ValidIndex(int i) const { return i >= 0 && i < directoryCount_; }
    bool OpenImageV3(const uint8_t* image, uint32_t length, uint32_t count, bool keep);
    bool OpenImageV2(const uint8_t* image, uint32_t length, uint32_t count);
    bool ReadSectors(uint32_t bytes, uint8_t* buffer);
    bool ValidateStreamedDirectory();
    bool Refuse(const char* why);
    // The debug line of a chunk load refused.
    void LoadRefused(int i, const char* why) const;
    // Bytes from chunk i's offset to the next chunk's (or to the rounded end of the file).
    uint32_t Gap(int i) const;
    // Whether the file holds the first `bytes` stored bytes of chunk i: sectors are read
    // whole, so a file cut short would otherwise hand out zeros for its missing tail.
    bool Present(int i, uint64_t bytes) const;
    // Data and name rounded to 4, then to the chunk's alignment: the decoded size a
    // compressed chunk may fill.
    uint64_t DecodedNeed(int i) const;

    ChunkDirEntry directory_[kMaxChunks];
    int directoryCount_ = 0;
    uint8_t* data_[kMaxChunks];
    int dataCount_ = 0;
    int handle_ = -1;
    uint8_t compressed_ = 0;
    FileReadJob readJob_;
    Form form_ = Form::Empty;
    uint32_t version_ = 0;
    uint32_t roundedFileSize_ = 0;
    uint32_t fileSize_ = 0;  // true length of a streamed file
    bool loadFailed_ = false;
    char name_[kNameCapacity] = "an image";
};

// A chunk file's name kept past the file object: handlers keep the name of the file a section came
// from for lines written while the section is resident, long after the loading job's file object
// is gone.
struct ChunkSourceName {
    char text[ChunkFile::kNameCapacity] = "an unnamed file";
    void Set(const char* name);
};

// The name a line gives a file: name itself, or "an unnamed file" for none (null or empty).
const char* SourceNameOr(const char* name);
