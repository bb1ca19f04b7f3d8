/*
 * Reads CHNK containers of tagged chunks in two ways. From an image in memory, opening copies or
 * points to all chunks at once. From a file, Open reads and checks only the header and directory;
 * the caller then sizes a buffer with ChunkSize, calls LoadChunk for one chunk, and polls or
 * waits, since an uncompressed read is only started there. form_ records which way is in use and
 * so decides how sizes are computed and whether Reset frees chunk data. A refused container goes
 * through Refuse and ends up empty.
 */
#include "core/ChunkFile.h"

#include <cstdio>
#include <cstring>

#include "core/DiskFile.h"
#include "core/FileSystem.h"
#include "core/LzBlock.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

namespace {

// Copies of chunks are aligned as their entry asks, at least to 16 and at most to a page.
std::size_t CopyAlignment(uint8_t alignLog2) {
    // The exponent is capped before the shift, which keeps the shift in range for any byte value.
    // An alignLog2 of 0 gives 1, raised to 16; 7 gives 128; 20 is capped to 12 and gives 4096.
    std::size_t alignment = std::size_t(1) << (alignLog2 > 12 ? 12 : alignLog2);
    return alignment < 16 ? 16 : alignment;
}

uint8_t* AllocateChunk(std::size_t bytes, uint8_t alignLog2) {
    // An empty chunk still gets one byte, so a null result can only mean that memory ran out.
    return static_cast<uint8_t*>(platform::AlignedAlloc(bytes ? bytes : 1, CopyAlignment(alignLog2)));
}

}  // namespace

ChunkFile::ChunkFile() {
    std::memset(directory_, 0, sizeof directory_);
    for (auto& d : data_) d = nullptr;
}

ChunkFile::~ChunkFile() { Reset(); }

// The lowest byte comes first: 0x44434241 becomes "ABCD". Bytes outside printable ASCII turn into
// question marks, so a damaged tag cannot upset a log line.
TagText TagName(uint32_t tag) {
    TagText out{};
    for (int k = 0; k < 4; ++k) {
        const char c = char((tag >> (8 * k)) & 0xFF);
        out.text[k] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return out;
}

void ChunkFile::LoadRefused(int i, const char* why) const {
    platform::DebugPrintf("ChunkFile: %s: chunk %d (\"%s\"): %s\n", name_, i, TagName(GetChunkId(i)).text, why);
}

// The 20 bytes held back are 8 for ", chunk ", up to 11 for the number with its sign, and 1 for
// the terminator.
void ChunkFile::SetChunkName(const char* container, int chunk) {
    // The container's name is cut, never the chunk's number.
    std::snprintf(name_, sizeof name_, "%.*s, chunk %d", int(sizeof name_) - 20, container ? container : "an image", chunk);
}

void ChunkFile::SetName(const char* name) {
    std::snprintf(name_, sizeof name_, "%s", name && name[0] ? name : "an image");
}

// Answers false so that a caller can return it directly. Reset leaves name_ alone, so the name
// still serves messages after a refusal.
bool ChunkFile::Refuse(const char* why) {
    platform::DebugPrintf("ChunkFile: %s: %s\n", name_, why);
    Reset();
    return false;
}

// The file is closed before anything else, so that no transfer is still writing when the read job
// and the chunk pointers are dropped. Calling it on an empty container does nothing harmful, which
// lets both open calls and the destructor begin with it.
void ChunkFile::Reset() {
    if (handle_ >= 0) {
        // Close waits for a read still in flight.
        FileSystem::Close(handle_);
        handle_ = -1;
    }
    readJob_.Reset();
    readJob_.failed = false;
    loadFailed_ = false;
    // Only copies made from an image belong to the container. Streamed chunks lie in callers'
    // buffers and chunks kept in place lie in the caller's image, so for those only the pointers
    // are forgotten.
    if (form_ == Form::Image) {
        for (int i = 0; i < dataCount_; ++i) {
            if (data_[i] != nullptr && directory_[i].keptInPlace != 1) platform::AlignedFree(data_[i]);
        }
    }
    for (int i = 0; i < dataCount_; ++i) data_[i] = nullptr;
    form_ = Form::Empty;
    compressed_ = 0;
    version_ = 0;
    roundedFileSize_ = 0;
    fileSize_ = 0;
    directoryCount_ = 0;
    dataCount_ = 0;
}

// With keep set, a version 3 image must outlive this container's use of it, because the chunk
// pointers lead into it. Version 2 images are copied whatever keep says, as their names stand
// before the data and have to be moved behind it.
bool ChunkFile::OpenFromMemory(const void* image, uint32_t length, bool keep) {
    Reset();
    const BlockView view(image, length);
    ChunkHeader header;
    if (!view.Read(0, &header)) return Refuse("image shorter than its header");
    if (header.magic != kMagic) return Refuse("not a CHNK container");
    const uint32_t version = header.version & ~kCompressedBit;
    if (version != 2 && version != 3) return Refuse("only version 2 and 3 images are read");
    if (header.count > uint32_t(kMaxChunks)) return Refuse("more than 272 chunks");
    // Images are used as they are: their chunks are never decoded.
    const uint8_t compressed = (header.version & kCompressedBit) ? 1 : 0;
    // Set before any chunk is copied: if a later chunk is refused, Reset frees the earlier copies
    // only when the form is already Image.
    form_ = Form::Image;
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (!(version == 3 ? OpenImageV3(bytes, length, header.count, keep) : OpenImageV2(bytes, length, header.count)))
        return false;
    compressed_ = compressed;
    version_ = version;
    return true;
}

bool ChunkFile::OpenImageV3(const uint8_t* image, uint32_t length, uint32_t count, bool keep) {
    const BlockView view(image, length);
    if (!view.Contains(sizeof(ChunkHeader), uint64_t(count) * sizeof(ChunkDirEntry)))
        return Refuse("directory runs past the image");
    std::memcpy(directory_, image + sizeof(ChunkHeader), count * sizeof(ChunkDirEntry));
    directoryCount_ = int(count);
    for (int i = 0; i < directoryCount_; ++i) {
        ChunkDirEntry& entry = directory_[i];
        // The name follows the data and is counted with it. The sum is made in 64 bits, as a size
        // near the 32-bit limit plus a name would wrap and pass the check.
        const uint64_t bytes = uint64_t(entry.size) + entry.nameLength;
        if (!view.Contains(entry.offset, bytes)) return Refuse("chunk lies outside the image");
        // Whatever keptInPlace held in the image is overwritten on both paths, because Reset
        // relies on it to decide what to free.
        if (keep) {
            entry.keptInPlace = 1;
            data_[i] = const_cast<uint8_t*>(image + entry.offset);
        } else {
            entry.keptInPlace = 0;
            data_[i] = AllocateChunk(bytes, entry.alignLog2);
            if (data_[i] == nullptr) return Refuse("out of memory for a chunk copy");
            std::memcpy(data_[i], image + entry.offset, bytes);
        }
        // Raised only once the chunk's pointer is in place, so a refusal at chunk i makes Reset
        // visit exactly the chunks before it.
        dataCount_ = i + 1;
    }
    return true;
}

// Walks the records one after another, building the directory entry for each as it goes, since
// this version has no directory of its own.
bool ChunkFile::OpenImageV2(const uint8_t* image, uint32_t length, uint32_t count) {
    const BlockView view(image, length);
    uint64_t position = sizeof(ChunkHeader);
    for (uint32_t i = 0; i < count; ++i) {
        ChunkV2Record record;
        if (!view.Read(position, &record)) return Refuse("record runs past the image");
        // The directory entry keeps the name length in 8 bits, so a longer name would be cut by
        // the cast below.
        if (record.nameLength > 255) return Refuse("chunk name longer than 255 bytes");
        const uint64_t contents = sizeof(ChunkV2Record) + uint64_t(record.nameLength) + record.size;
        // A record may be longer than its contents, and the surplus is skipped. Requiring at least
        // the contents also makes position move forward with every record.
        if (record.recordLength < contents) return Refuse("record shorter than its contents");
        if (!view.Contains(position, contents)) return Refuse("record runs past the image");

        ChunkDirEntry& entry = directory_[i];
        entry = ChunkDirEntry{};
        entry.tag = record.tag;
        entry.version = record.version;
        entry.size = record.size;
        // The copy holds the data with the name appended, as version-3 chunks do.
        uint8_t* copy = AllocateChunk(uint64_t(record.size) + record.nameLength, 0);
        if (copy == nullptr) return Refuse("out of memory for a chunk copy");
        const uint8_t* name = image + position + sizeof(ChunkV2Record);
        // In the image the name precedes the data; the copy reverses them. With a 4-byte name and
        // 100 bytes of data, the data fills bytes 0 to 99 of the copy and the name bytes 100 to
        // 103.
        std::memcpy(copy, name + record.nameLength, record.size);
        std::memcpy(copy + record.size, name, record.nameLength);
        entry.nameLength = uint8_t(record.nameLength);
        data_[i] = copy;
        directoryCount_ = int(i) + 1;
        dataCount_ = int(i) + 1;
        position += record.recordLength;
    }
    return true;
}

uint32_t ChunkFile::GetChunkId(int i) const { return ValidIndex(i) ? directory_[i].tag : 0; }

uint8_t ChunkFile::GetChunkVersion(int i) const { return ValidIndex(i) ? directory_[i].version : 0; }

uint32_t ChunkFile::GetChunkSize(int i) const { return ValidIndex(i) ? directory_[i].size : 0; }

// For a streamed container this is null until LoadChunk was told to remember the chunk. An
// uncompressed chunk is remembered as soon as its read has started, so its bytes are complete only
// once the load has finished.
const uint8_t* ChunkFile::GetChunkData(int i) const {
    return ValidIndex(i) && i < dataCount_ ? data_[i] : nullptr;
}

// The view covers the data alone; the name behind it is left out.
BlockView ChunkFile::GetChunkView(int i) const {
    const uint8_t* data = GetChunkData(i);
    return data ? BlockView(data, directory_[i].size) : BlockView();
}

// The space a chunk has in the file: up to the next chunk's offset, or for the last chunk up to
// the rounded file size. The subtraction needs ascending offsets, which ValidateStreamedDirectory
// establishes before it calls this.
uint32_t ChunkFile::Gap(int i) const {
    const uint32_t next = i + 1 < directoryCount_ ? directory_[i + 1].offset : roundedFileSize_;
    return next - directory_[i].offset;
}

// Compares with the file's own size instead of the rounded one, so a chunk that exists only in the
// rounding at the end does not count as present. Zero bytes are present anywhere.
bool ChunkFile::Present(int i, uint64_t bytes) const {
    return bytes == 0 || uint64_t(directory_[i].offset) + bytes <= fileSize_;
}

// Bytes of the decoded chunk with its padding: 100 bytes of data and a 5-byte name give 100 + 8 =
// 108, and an alignLog2 of 4 rounds that up to 112. The shift needs a bounded alignLog2, which is
// checked only for compressed containers, so callers test compressed_ first.
uint64_t ChunkFile::DecodedNeed(int i) const {
    const ChunkDirEntry& entry = directory_[i];
    const uint64_t padded = uint64_t(entry.size) + RoundUpPow2(entry.nameLength, 4);
    return RoundUpPow2(padded, uint64_t(1) << entry.alignLog2);
}

// For a streamed chunk this is the size the buffer given to LoadChunk must have, which can exceed
// the data. For other forms it is the data size without the name.
uint32_t ChunkFile::ChunkSize(int i) const {
    if (!ValidIndex(i)) return 0;
    if (form_ != Form::Streamed) return directory_[i].size;
    const uint32_t gap = Gap(i);
    if (compressed_) {
        // The directory was checked at Open, so this fits 32 bits.
        const uint64_t need = DecodedNeed(i);
        // The stored sectors pass through the same buffer as the decoded bytes, so it must hold
        // the larger of the two. With a gap of 4096, a need of 5000 gives 5000 and a need of 112
        // gives 4096.
        return uint32_t(need > gap ? need : gap);
    }
    const ChunkDirEntry& entry = directory_[i];
    const uint64_t rounded = RoundUpPow2(uint64_t(entry.size) + RoundUpPow2(entry.nameLength, 4), kSectorSize);
    // The cap at the gap keeps the read from running into the next chunk.
    return uint32_t(rounded < gap ? rounded : gap);
}

// Reads from the start of the file and blocks until the transfer ends. Open's second call
// therefore fetches the header again along with the directory.
bool ChunkFile::ReadSectors(uint32_t bytes, uint8_t* buffer) {
    if (FileSystem::Seek(handle_, 0) != 0 || !FileSystem::Read(handle_, buffer, bytes)) return false;
    FileSystem::Wait(handle_);
    return !FileSystem::HasFailed(handle_);
}

bool ChunkFile::Open(const char* path) {
    Reset();
    SetName(path ? path : "(no path)");
    handle_ = FileSystem::Open(path, 0);
    if (handle_ < 0) {
        handle_ = -1;
        platform::DebugPrintf("ChunkFile: %s: it does not open (missing, or not a plain file)\n", name_);
        return false;
    }
    const int32_t rounded = FileSystem::Size(handle_);
    // The comparison is signed, so a negative size is refused here as well.
    if (rounded < int32_t(kMinFileSize)) return Refuse("file shorter than 32 bytes");
    roundedFileSize_ = uint32_t(rounded);
    const DiskFile* disk = FileSystem::Lookup(handle_);
    // Without a disk file the size becomes 0, and the directory check further down then refuses
    // the container.
    fileSize_ = disk ? disk->FileSize() : 0;
    form_ = Form::Streamed;

    // Header and directory: at most 272 entries, so the directory rounded up to a sector plus
    // one more sector is at most 8192 bytes.
    constexpr uint32_t kDirectoryBufferSize = 8192;
    uint8_t* sectors = static_cast<uint8_t*>(platform::AlignedAlloc(kDirectoryBufferSize, kSectorSize));
    if (sectors == nullptr) return Refuse("out of memory for the directory");
    // Until the sector buffer is freed, each refusal must go through this lambda, since Refuse
    // alone would leak the buffer.
    auto refuse = [&](const char* why) {
        platform::AlignedFree(sectors);
        return Refuse(why);
    };
    if (!ReadSectors(roundedFileSize_ < kSectorSize ? roundedFileSize_ : kSectorSize, sectors))
        return refuse("the header could not be read");
    ChunkHeader header;
    std::memcpy(&header, sectors, sizeof header);
    const uint32_t version = header.version & ~kCompressedBit;
    if (header.magic != kMagic) return refuse("not a CHNK container");
    if (version < 1 || version > 3) return refuse("unknown container version");
    if (version != 3) return refuse("only version 3 containers are streamed");
    if (header.count > uint32_t(kMaxChunks)) return refuse("more than 272 chunks");
    // The count was limited just above, so this product stays small and cannot wrap.
    const uint32_t directoryEnd = uint32_t(sizeof(ChunkHeader) + header.count * sizeof(ChunkDirEntry));
    if (directoryEnd > fileSize_) return refuse("directory runs past the end of the file");
    // The directory begins behind the header, so its end can spill past its own rounded size; the
    // extra sector covers that. A short file limits the span to what it has.
    uint32_t span = uint32_t(RoundUpPow2(header.count * sizeof(ChunkDirEntry), kSectorSize)) + kSectorSize;
    if (span > roundedFileSize_) span = roundedFileSize_;
    if (!ReadSectors(span, sectors)) return refuse("the directory could not be read");
    std::memcpy(directory_, sectors + sizeof(ChunkHeader), header.count * sizeof(ChunkDirEntry));
    platform::AlignedFree(sectors);

    compressed_ = (header.version & kCompressedBit) ? 1 : 0;
    version_ = version;
    directoryCount_ = int(header.count);
    dataCount_ = int(header.count);
    for (int i = 0; i < dataCount_; ++i) data_[i] = nullptr;
    return ValidateStreamedDirectory();
}

// Two passes are needed: the first proves that the offsets ascend and stay within the file, and
// only then does Gap give meaningful values to the second. Equal offsets are allowed and leave the
// earlier chunk a gap of 0.
bool ChunkFile::ValidateStreamedDirectory() {
    uint32_t previous = 0;
    for (int i = 0; i < directoryCount_; ++i) {
        ChunkDirEntry& entry = directory_[i];
        // Remembered chunks live in callers' buffers: never the reader's to free.
        entry.keptInPlace = 1;
        if (entry.offset % kSectorSize != 0) return Refuse("chunk not on a sector boundary");
        if (entry.offset < previous || entry.offset > roundedFileSize_) return Refuse("chunks out of order");
        previous = entry.offset;
    }
    for (int i = 0; i < directoryCount_; ++i) {
        const ChunkDirEntry& entry = directory_[i];
        const uint64_t bytes = uint64_t(entry.size) + entry.nameLength;
        const uint32_t gap = Gap(i);
        if (!compressed_) {
            if (bytes > gap) return Refuse("chunk larger than its place in the file");
            continue;
        }
        if (entry.alignLog2 > kMaxAlignLog2) return Refuse("chunk alignment too large");
        const uint64_t need = DecodedNeed(i);
        // LoadChunk decides by the same comparison whether to decode, so the two must stay in
        // step.
        if (need == gap) continue;  // stored as it is
        if (gap < LzBlockDecoder::kHeaderSize) return Refuse("compressed chunk shorter than its block header");
        // Bounds the buffer size that a damaged directory could make ChunkSize report, and
        // guarantees that its cast to 32 bits loses nothing.
        if (bytes > uint64_t(gap) * kMaxExpansion || need > UINT32_MAX)
            return Refuse("compressed chunk larger than its stored bytes can hold");
    }
    return true;
}

// The destination needs ChunkSize(i) bytes. A compressed chunk is complete on return, while any
// other has only had its read started, so a non-null answer does not yet mean that the bytes are
// there.
void* ChunkFile::LoadChunk(int i, void* destination, bool remember) {
    loadFailed_ = false;
    readJob_.failed = false;
    if (form_ != Form::Streamed || !ValidIndex(i) || destination == nullptr) {
        platform::DebugPrintf("ChunkFile: %s: chunk %d: load refused (no such chunk of a streamed container)\n", name_, i);
        loadFailed_ = true;
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    const ChunkDirEntry& entry = directory_[i];
    const uint32_t need = ChunkSize(i);
    const uint32_t gap = Gap(i);
    const bool lz = compressed_ && DecodedNeed(i) != gap;
    // A block's length is known only once it is read; every other chunk is checked here.
    if (!lz && !Present(i, uint64_t(entry.size) + entry.nameLength)) {
        LoadRefused(i, "chunk runs past the end of the file");
        loadFailed_ = true;
        return nullptr;
    }
    if (lz) {
        // The stored sectors go to the tail of the buffer, the block is decoded from there
        // towards the start; the buffer holds at least the stored sectors, so the tail never
        // begins before the destination.
        const uint32_t slack = need - gap;
        uint8_t* block = out + slack;
        if (readJob_.Start(handle_, entry.offset, gap, block) != 0) WaitLoad();
        if (readJob_.Failed()) {
            LoadRefused(i, "compressed chunk could not be read");
            loadFailed_ = true;
            return nullptr;
        }
        LzBlockHeader header;
        // Copied out because an odd chunk size can leave the block at an unaligned address.
        std::memcpy(&header, block, sizeof header);
        const uint32_t length = header.length;
        uint32_t decoded = 0;
        const uint32_t decodedNeed = uint32_t(DecodedNeed(i));
        // The block's own length must fit both the gap and the real file before the decoder may
        // trust it. The output is limited to the padded need, yet only data and name must have
        // been produced; missing padding is accepted.
        if (length < LzBlockDecoder::kHeaderSize || length > gap || !Present(i, length) ||
            !LzBlockDecoder::DecodeWindowed(block, length, out, decodedNeed, &decoded, name_) ||
            decoded < uint64_t(entry.size) + entry.nameLength) {
            LoadRefused(i, "bad LZ block in a compressed chunk");
            loadFailed_ = true;
            return nullptr;
        }
    } else {
        readJob_.Start(handle_, entry.offset, need, out);
        // Catches only a read that fails at once; a later failure comes after this call has
        // returned.
        if (readJob_.Failed()) {
            LoadRefused(i, "chunk read refused");
            loadFailed_ = true;
            return nullptr;
        }
    }
    if (remember) data_[i] = out;
    return out;
}

// 0 ends the wait but does not prove success: LoadChunk checks the job for failure after waiting.
int ChunkFile::PollLoad() { return readJob_.Poll(); }

void ChunkFile::WaitLoad() {
    // Waiting on the file sleeps while a failed transfer waits to be retried.
    while (readJob_.Poll() != 0) FileSystem::Wait(handle_);
}

// The result is either the caller's own pointer or a literal, so it is valid only as long as the
// name passed in.
const char* SourceNameOr(const char* name) { return name && name[0] ? name : "an unnamed file"; }

// A name too long for the field is cut, and a null or empty one is replaced.
void ChunkSourceName::Set(const char* name) { std::snprintf(text, sizeof text, "%s", SourceNameOr(name)); }
