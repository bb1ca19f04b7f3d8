/*
 * Decides whether an MDPC chunk can be used and turns its stored offsets into typed pointers.
 * ValidateMdpc has to run first: it tests counts before anything is sized from them, then walks
 * models, part lists, parts and sub-records in that order, and the first failure ends the check
 * with one debug line. The MdpcView accessors repeat just the cheap tests for absent or empty
 * tables, answer those with null, and resolve the offset again on each call.
 */
#include "render/RenderPackageFormat.h"

#include "platform/Debug.h"

namespace {
bool Refuse(const char* source, const char* why) {
    platform::DebugPrintf("RenderPackage: MDPC chunk of %s refused: %s\n", source, why);
    return false;
}

// An empty table fits whatever its offset says, so callers must not follow the offset when the
// count is 0. A table with entries needs an offset above 0, since offset 0 is the header itself.
template <class T, class View>
bool Fits(const View& view, std::int32_t offset, std::uint64_t count) {
    if (count == 0) return true;
    return offset > 0 && view.template CanRead<T>(static_cast<std::uint64_t>(offset), count);
}
}  // namespace

std::uint32_t MdpcResidentSize(const MdpcHeader& header) {
    if (header.indexData != 0) return static_cast<std::uint32_t>(header.indexData);
    if (header.textureBlock != 0) return static_cast<std::uint32_t>(header.textureBlock);
    // The 32-bit product cannot wrap for a count ValidateMdpc has accepted, because 56 times that
    // count is at most the chunk's size.
    if (header.subRecordCount != 0) return 56u * header.subRecordCount;
    return sizeof(MdpcHeader);
}

bool ValidateMdpc(BlockView chunk, bool resident, const char* source) {
    const MdpcHeader* header = chunk.At<MdpcHeader>(0);
    if (!header) return Refuse(source, "shorter than its header or misaligned");
    if (header->containerId < -1 || header->containerId > kMdpcMaxContainer) return Refuse(source, "container out of range");
    if (header->descriptorCount > kMdpcMaxDescriptors) return Refuse(source, "more than ten vertex-buffer descriptors");
    if (header->modelCount > kMdpcMaxModels) return Refuse(source, "more than 1024 models");
    // Dividing the size avoids multiplying an untested count: a 1000-byte chunk allows 17
    // sub-records.
    if (header->subRecordCount > chunk.Size() / sizeof(MdpcSubRecord)) return Refuse(source, "sub-record count too large");
    // Must come before the casts below and before MdpcResidentSize, where a negative offset would
    // turn into a huge unsigned one.
    if (header->indexData < 0 || header->textureBlock < 0) return Refuse(source, "negative offset");
    if (header->indexSize != 0 && !chunk.Contains(static_cast<std::uint32_t>(header->indexData), header->indexSize))
        return Refuse(source, "index data runs past the chunk");
    if (header->textureBlock != 0 && static_cast<std::uint32_t>(header->textureBlock) >= chunk.Size())
        return Refuse(source, "texture block outside the chunk");

    // Records the package writes and keeps must lie in the part it keeps.
    const std::uint64_t kept = resident ? chunk.Size() : MdpcResidentSize(*header);
    // The fallback on the sub-record count can give less than a header: one sub-record gives 56
    // bytes against 68 and is refused, two give 112 and pass this lower bound.
    if (kept < sizeof(MdpcHeader) || kept > chunk.Size()) return Refuse(source, "resident part out of range");
    const BlockView records = chunk.Sub(0, kept);
    if (!Fits<MdpcVertexDescriptor>(records, header->descriptors, header->descriptorCount))
        return Refuse(source, "descriptor table runs past the kept part");
    if (!Fits<MdpcSubRecord>(records, header->subRecords, header->subRecordCount))
        return Refuse(source, "sub-record table runs past the kept part");
    if (!Fits<MdpcModelRecord>(records, header->models, header->modelCount))
        return Refuse(source, "model table runs past the kept part");

    const auto* descriptors = header->descriptorCount
                                  ? records.At<MdpcVertexDescriptor>(header->descriptors, header->descriptorCount)
                                  : nullptr;
    for (std::uint32_t i = 0; i < header->descriptorCount; ++i) {
        const MdpcVertexDescriptor& d = descriptors[i];
        // Vertex data is tested against the whole chunk, unlike the tables, so it may lie beyond
        // the kept part.
        if (d.dataSize != 0 && (d.data < 0 || !chunk.Contains(static_cast<std::uint32_t>(d.data), d.dataSize)))
            return Refuse(source, "vertex data runs past the chunk");
    }

    const auto* models = header->modelCount ? records.At<MdpcModelRecord>(header->models, header->modelCount) : nullptr;
    // Both totals run over all models and lists, because lists may share the same parts and table
    // sizes then don't bound the work. If every list names the same 1000 parts, the 263rd list
    // brings the total to 263000, past 262144, and the chunk is refused.
    std::uint64_t partVisits = 0;
    std::uint64_t subVisits = 0;
    for (std::uint32_t m = 0; m < header->modelCount; ++m) {
        const MdpcModelRecord& model = models[m];
        if (model.modelNumber >= kMdpcMaxModels) return Refuse(source, "model number past 1023");
        for (const MdpcPartList& list : model.lists) {
            if (list.parts == 0) continue;
            if (!Fits<MdpcPartRecord>(records, list.parts, list.partCount)) return Refuse(source, "part list runs past the kept part");
            // Added before the parts are walked, so an oversized list costs no loop. The 64-bit
            // total cannot wrap on adding a 32-bit count.
            partVisits += list.partCount;
            if (partVisits > kMdpcMaxPartVisits) return Refuse(source, "too many part visits");
            const auto* parts = list.partCount ? records.At<MdpcPartRecord>(list.parts, list.partCount) : nullptr;
            for (std::uint32_t p = 0; p < list.partCount; ++p) {
                const MdpcPartRecord& part = parts[p];
                // The offset of an empty part goes unchecked; SubRecords returns null for such a
                // part without using it.
                if (part.subRecordCount == 0) continue;
                if (!Fits<MdpcSubRecord>(records, part.subRecords, part.subRecordCount))
                    return Refuse(source, "sub-records run past the kept part");
                subVisits += part.subRecordCount;
                if (subVisits > kMdpcMaxSubRecordVisits) return Refuse(source, "too many sub-record visits");
            }
        }
    }
    return true;
}

MdpcModelRecord* MdpcView::Models() const {
    const MdpcHeader* header = Header();
    if (!header || header->modelCount == 0 || header->models <= 0) return nullptr;
    return m_block.At<MdpcModelRecord>(static_cast<std::uint64_t>(header->models), header->modelCount);
}

MdpcModelRecord* MdpcView::Model(std::uint32_t index) const {
    const MdpcHeader* header = Header();
    MdpcModelRecord* models = Models();
    // A non-null table implies a header, so the count can be read without another test.
    return models && index < header->modelCount ? models + index : nullptr;
}

MdpcPartRecord* MdpcView::Parts(const MdpcPartList& list) const {
    if (list.parts <= 0 || list.partCount == 0) return nullptr;
    return m_block.At<MdpcPartRecord>(static_cast<std::uint64_t>(list.parts), list.partCount);
}

MdpcSubRecord* MdpcView::SubRecords(const MdpcPartRecord& part) const {
    if (part.subRecords <= 0 || part.subRecordCount == 0) return nullptr;
    return m_block.At<MdpcSubRecord>(static_cast<std::uint64_t>(part.subRecords), part.subRecordCount);
}

MdpcSubRecord* MdpcView::SubRecordTable() const {
    const MdpcHeader* header = Header();
    if (!header || header->subRecordCount == 0 || header->subRecords <= 0) return nullptr;
    return m_block.At<MdpcSubRecord>(static_cast<std::uint64_t>(header->subRecords), header->subRecordCount);
}
