// Writes the seed corpora: valid files from the test fixture writers, plus a few broken ones.
// Usage: fuzz_write_seeds <corpus folder>  (each seed goes to <folder>/<target>/<name>).
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "animation/kit/Ab3Writer.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/RawFixtures.h"
#include "animation/kit/TextWriters.h"
#include "animation/kit/UpcbWriter.h"
#include "characters/kit/CharacterStateWriter.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/MovieKit.h"
#include "audio/kit/MusicKit.h"
#include "audio/kit/SoundKit.h"
#include "audio/kit/StandInMovie.h"
#include "core/ChunkFile.h"
#include "core/LzBlock.h"
#include "core/Offset.h"
#include "core/kit/TextFiles.h"
#include "kit/ChunkWriter.h"
#include "kit/FontWriter.h"
#include "kit/OccluderWriter.h"
#include "kit/LzEncoder.h"
#include "kit/MdpcWriter.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "frontend/kit/MecWriter.h"
#include "frontend/kit/ProfileKit.h"
#include "input/InputStreamBits.h"
#include "input/ReplayKit.h"
#include "physics/kit/PhysKit.h"
#include "render/kit/TextureBlockWriter.h"
#include "render/kit/TextureImageWriter.h"
#include "ai/kit/NavTileWriter.h"
#include "traffic/kit/RoadNetWriter.h"
#include "traffic/kit/TrafficManagerKit.h"
#include "traffic/kit/TrafficKit.h"
#include "kit/city/CityWriters.h"
#include "kit/city/MiniCity.h"
#include "script/kit/LeldFixtures.h"
#include "script/kit/LeldWriter.h"
#include "session/kit/EntityKit.h"
#include "session/kit/MissionFileWriter.h"
#include "session/kit/PadRecordingWriter.h"
#include "session/kit/StateBlockWriter.h"
#include "vehicles/VehicleManager.h"
#include "kit/city/SectorWriters.h"
#include "kit/city/StreamWriters.h"
#include "kit/city/SectionWriters.h"
#include "kit/city/WaterWriters.h"
#include "kit/city/DamageWriters.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VariantKit.h"
#include "dynamics/kit/CarKit.h"
#include "dynamics/kit/DynamicsKit.h"
#include "cameras/kit/KeyframeSectionWriter.h"
#include "cameras/KeyframeList.h"
#include "kit/DirectorFuzz.h"
#include "dynamics/kit/TrackKit.h"
#include "vehicles/kit/VehicleRecordKit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One corpus file in the making: main writes bytes to <folder>/<target>/<name>. The std::string
// serves as a plain byte buffer, so zeros inside it count like other bytes. Two seeds with the
// same target and name end in one file, the later overwriting the earlier, so names must differ
// within a target.
struct Seed {
    std::string target;
    std::string name;
    std::string bytes;
};

// Little-endian fields for the targets' query prefixes.
struct Fields {
    // The calls chain because each returns the same object. A caller that chains off a temporary
    // has to copy this string before the statement ends, as the helpers below do by returning it
    // by value or joining it to another string.
    std::string bytes;
    Fields& U8(std::uint8_t v) { bytes += static_cast<char>(v); return *this; }
    // Copies the value as it lies in memory, so the little-endian order comes from the host: there
    // U16(0x1234) appends 0x34, then 0x12.
    Fields& U16(std::uint16_t v) { return Raw(&v, sizeof v); }
    Fields& U32(std::uint32_t v) { return Raw(&v, sizeof v); }
    Fields& Raw(const void* data, std::size_t n) { bytes.append(static_cast<const char*>(data), n); return *this; }
};

// Copies by length, so zero bytes survive the change of type.
std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The opposite of Str, for handing literals and finished Fields to writers that take byte vectors.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Text with repeats, as level data has.
Bytes Sample(std::size_t n, unsigned seed) {
    // The same size and seed always give the same bytes, so a rerun of the program leaves these
    // seeds unchanged.
    Bytes bytes(n);
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Each stretch of 192 bytes opens with 64 bytes of noise, followed by 128 bytes of the
        // repeating seven-character text. Byte 0 is noise; byte 64 is the first text byte and
        // gives letter 64 % 7 = 1, an 'e'. A packer thus meets both data it can shorten and data
        // it can't.
        bytes[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>("velkor "[i % 7]);
    }
    return bytes;
}

// Takes the blob by value, so a caller can move in one that it has just damaged.
std::string BlobBytes(KitBlob blob) { return std::string(reinterpret_cast<const char*>(blob.Bytes()), blob.Size()); }

// Stops at the first zero; data with zeros inside needs a std::string built with a length.
std::string Text(const char* text) { return std::string(text); }

// resolve_path: the language byte, then the path.
std::string Path(char languages, const std::string& path) { return std::string(1, languages) + path; }

// game_config: length of GAME.INI, GAME.INI, then GAMECONFIG.TXT.
std::string GameConfig(const std::string& ini, const std::string& config) {
    // The length is one byte, so the INI text may have at most 255 characters. "[EUROPE]" with its
    // line end has 10 and gives the prefix 0x0A.
    return std::string(1, static_cast<char>(ini.size())) + ini + config;
}

// Covers the configuration, path and save-folder targets. Each has its own small prefix or line
// format, so a text can't be moved from one target to another unchanged.
void AddFileServiceSeeds(std::vector<Seed>& seeds) {
    seeds.push_back({"game_config", "europe", GameConfig("[EUROPE]\r\n",
        "LANGUAGE=ENG\r\nLANGUAGE=FRE\r\nLANGUAGE=GER\r\nAUDIO=ENG\r\nAUDIO=FRE\r\nDISPLAYASPECT=4:3\r\n"
        "DISPLAYASPECT=16:9\r\n")});
    seeds.push_back({"game_config", "japan", GameConfig("[japan]", "language=jap\nAUDIO=JAP\nDISPLAYASPECT=Letterbox\n")});
    // The length byte claims 255 bytes of INI text while only 22 bytes follow in the whole seed.
    seeds.push_back({"game_config", "no-ini", std::string(1, '\xff') + "LANGUAGE=KOR AUDIO=POR"});
    seeds.push_back({"game_config", "cut-at-end", GameConfig("[ASIA", "AUDIO=CH")});
    // The explicit count of 25 (12 + 1 + 12) keeps the zero and the text after it; without it the
    // string would end at SPA.
    seeds.push_back({"game_config", "zero-inside", GameConfig("[AMERICAS]", std::string("LANGUAGE=SPA\0LANGUAGE=ITA", 25))});

    seeds.push_back({"resolve_path", "territory", Path(3, "TERR:GAMECONFIG.TXT")});
    seeds.push_back({"resolve_path", "language", Path(2, "lang:text.bin")});
    seeds.push_back({"resolve_path", "audio", Path(0x11, "AUDIO:SPEECH\\INTRO.WAV")});
    seeds.push_back({"resolve_path", "live", Path(0, "LIVE:content\\x")});
    seeds.push_back({"resolve_path", "plain", Path(0, "DATA\\LEVEL.BIN")});
    // This seed and the next two name places outside the game's own folders, by parent steps, by a
    // leading backslash and by a drive letter.
    seeds.push_back({"resolve_path", "climbs", Path(0, "TERR:..\\..\\GAME.INI")});
    seeds.push_back({"resolve_path", "absolute", Path(0, "\\ETC\\PASSWD")});
    seeds.push_back({"resolve_path", "drive", Path(0, "C:\\WINDOWS")});
    // A path of 300 characters, far longer than the other seeds use.
    seeds.push_back({"resolve_path", "too-long", Path(0, std::string(300, 'A'))});

    seeds.push_back({"save_storage", "typed", Text("ReplayAnna\nProfile 1\n..\nA:B\n")});
    seeds.push_back({"save_storage", "shared", Text("DSave One\nPProfileData\nPReplayData\nD..x\nFloose file\n"
                                                    "Dvery long save name that does not fit the short copy\n")});
    seeds.push_back({"save_storage", "blocked", Text("Fprobe\nFKeep\nkeep\nprobe\n")});
    // save_list: prefix choice, chosen entry, then the save folders.
    seeds.push_back({"save_list", "shared",
                     std::string("\x00\x01", 2) + "PROF_Anna\nPROF_b_2\nPROF_LLLLLLLLLLLLLLLLLLLLLLLLLL\n"
                                                  "PROF_LLLLLLLLLLLLLLLLLLLLLLLLLLX\nPROF_bad-name\nPROF_\nprof_anna\nAnna\n"});
    // Prefix choice 0 and chosen entry 11, the last of the twelve when counted from 0. The length
    // argument is needed because the first byte is zero.
    std::string twelve("\x00\x0b", 2);
    // Numbers below 10 get a leading zero, so the names run from PROF_A00 to PROF_A11 with equal
    // lengths and sort in number order.
    for (int i = 0; i < 12; ++i) twelve += "PROF_A" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    seeds.push_back({"save_list", "twelve", twelve});
    seeds.push_back({"save_list", "latin", std::string("\x02\x00", 2) + "Pr\xe9_Anna\nPr?_Anna\nPr_Anna\n"});
    // Two names of 31 and 32 characters, either side of a length step, and one that is the bare
    // prefix with nothing after it.
    seeds.push_back({"save_list", "long-prefix", std::string("\x03\x00", 2) +
                                                     "ProfileFolderPrefix_Abcdefghijk\nProfileFolderPrefix_Abcdefghijkl\n"
                                                     "ProfileFolderPrefix_\n"});
    // Prefix choice 1 with chosen entry 5, though only four lines follow.
    seeds.push_back({"save_list", "no-prefix", std::string("\x01\x05", 2) + "Anna\nb..c\nA:B\nback\\slash\n"});
}

// Three shapes: one with a single box, one with four parts of mixed kinds, and one without parts.
// The damaged blobs in AddPhysicsSeeds change entries at index 1, so that index has to keep its
// parts.
KitBlob SampleBlob() {
    return KitBlobBuilder()
        .Shape(3.0f)
        .Part(KitBox(1.0f, 0.5f, 2.0f))
        .Shape(6.0f, 1)
        .Part(KitBox(3.0f, 3.0f, 3.0f))
        .Part(KitCylinder(0.5f, 1.5f, KitPlace(1, 0, 0)))
        .Part(KitSphere(0.7f, KitPlace(-1, 1, 0), 4))
        .Part(KitPart(kPhysPartBox, 0.2f, 0.2f, 0.2f, KitPlace(0, -1, 1, Vec4(0, 0, 1, 0), 0.5f), 2, true))
        .Shape(0.0f)
        .Build();
}

// Seeds for the collision blob and for instance lists that refer to one. The instance seeds end
// with the same sample blob, except for the one that leaves it out.
void AddPhysicsSeeds(std::vector<Seed>& seeds) {
    // collision_blob: owner axis and angle, position, ray origin and direction, reach, sweep, radius.
    auto query = [](std::uint32_t reach, std::uint8_t sweep) {
        // Writes the 14 words in the order given above. Each is a fraction of its range,
        // 0x80000000 being the middle: the owner axis has y at the top, the ray starts three
        // quarters up the z range, and its direction has z at the bottom. The reach comes last,
        // since it is what the seeds vary.
        Fields f;
        for (std::uint32_t v : {0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0xA0000000u, 0x80000000u, 0x80000000u,
                                0x80000000u, 0x80000000u, 0xC0000000u, 0x80000000u, 0x80000000u, 0x00000000u,
                                0x80000000u, reach})
            f.U32(v);
        // The sweep byte and the radius word close the prefix; the blob follows directly, without
        // a length.
        return f.U8(sweep).U32(0x40000000u).bytes;
    };
    seeds.push_back({"collision_blob", "shapes", query(0x20000000u, 0) + BlobBytes(SampleBlob())});
    // The same blob with the reach at the top of its range and the sweep switched on.
    seeds.push_back({"collision_blob", "sweep", query(0xFFFFFFFFu, 1) + BlobBytes(SampleBlob())});
    // Each damaged seed starts from a fresh blob, as the previous one has been moved away and the
    // defects must not add up.
    KitBlob bad = SampleBlob();
    bad.At<PhysShape>(bad.entryAt[1])->partCount = 1000;  // parts run past the blob
    seeds.push_back({"collision_blob", "broken-parts", query(0x20000000u, 0) + BlobBytes(std::move(bad))});
    bad = SampleBlob();
    bad.At<PhysPart>(bad.partsAt[1])->kind = 7;  // kept: a part that meets nothing
    seeds.push_back({"collision_blob", "odd-kind", query(0x20000000u, 0) + BlobBytes(std::move(bad))});
    bad = SampleBlob();
    // One dimension of the first part becomes negative while its kind and the counts stay good, so
    // that only the check of sizes can object.
    bad.At<PhysPart>(bad.partsAt[1])->dim[1] = -1.0f;
    seeds.push_back({"collision_blob", "broken-dimension", query(0x20000000u, 0) + BlobBytes(std::move(bad))});
    bad = SampleBlob();
    // Changes only the last character of the four-character tag.
    bad.Header()->tag[3] = '9';
    seeds.push_back({"collision_blob", "broken-tag", query(0x20000000u, 0) + BlobBytes(std::move(bad))});

    // instance_list: counts and grid kind, root cell size and origin, nodes, items, placements,
    // exclusion words, mask bounds, query centre and extent, blob.
    auto instanceSeed = [](KitInstanceList& list, std::uint8_t grid) {
        // The counts are single bytes, so a list may hold at most 255 nodes, items and placements.
        // They come first because the arrays after them carry no lengths of their own.
        Fields f;
        f.U8(static_cast<std::uint8_t>(list.nodes.size())).U8(static_cast<std::uint8_t>(list.items.size()));
        f.U8(static_cast<std::uint8_t>(list.placements.size())).U8(grid);
        // The cell size and the origin are copied as raw floats, unlike the query words at the
        // end, which are fractions of a range.
        f.Raw(&list.list.rootCellSize, 4).Raw(&list.list.originX, 4).Raw(&list.list.originZ, 4);
        for (const PhysQuadNode& node : list.nodes) f.Raw(&node, sizeof node);
        // An item is written as two 16-bit fields, whereas nodes and placements go out as whole
        // structs; a change to those structs changes the seed format.
        for (const PhysQuadItem& item : list.items) f.U16(item.shapeId).U16(item.placement);
        for (const PhysGeom& placement : list.placements) f.Raw(&placement, sizeof placement);
        f.U32(0x4).U32(0).U32(0);
        for (std::uint8_t b : {0, 1, 0, 1, 1}) f.U8(b);
        // The query centre lies just above the middle of its range in x and z (0x80800000 is about
        // 0.502) and in the middle in y; the extent is 1/32 of its range.
        return f.U32(0x80800000u).U32(0x80000000u).U32(0x80800000u).U32(0x08000000u).bytes;
    };
    KitInstanceList tree;
    tree.list.rootCellSize = 64.0f;
    const Vec4 at[] = {Vec4(10, 0, 5, 0), Vec4(-4, 2, 9, 0), Vec4(30, 0, -20, 0), Vec4(2, 0, 2, 0)};
    for (int i = 0; i < 4; ++i) {
        // Instance 1 uses a yaw placement with the pair 0.6 and 0.8, whose squares add up to 1.
        // The others turn about y by 0.3 * i, so 0, 0.6 and 0.9, which puts both kinds of
        // placement into one tree.
        const uint16_t placement = i == 1 ? tree.AddYawPlacement(at[i], 0.6f, 0.8f)
                                          : tree.AddPlacement(at[i], KitQuat(Vec4(0, 1, 0, 0), 0.3f * i));
        // The shape id equals the index except for instance 2, which gets 0x1001. The last
        // argument grows as 1, 5, 9, 13.
        tree.AddInstance(static_cast<uint16_t>(i == 2 ? 0x1001 : i), placement, 1.0f + 4.0f * i);
    }
    tree.BuildTree(4);
    tree.Finish();
    seeds.push_back({"instance_list", "tree", instanceSeed(tree, 1 | 8) + BlobBytes(SampleBlob())});
    seeds.push_back({"instance_list", "tree-local", instanceSeed(tree, 1 | 2) + BlobBytes(SampleBlob())});
    // A list with a single node and no tree below it. Two of its four items are good; the other
    // two give an empty slot and a placement index of 7 where only 0 and 1 exist.
    KitInstanceList flat;
    flat.AddPlacement(Vec4(10, 0, 5, 0), KitQuat(Vec4(0, 1, 0, 0), 0.7f));
    flat.AddYawPlacement(Vec4(-4, 2, 9, 0), 0.6f, 0.8f);
    flat.AddItem(0x0000, 0);
    flat.AddItem(0x1001, 1);
    flat.AddItem(0x2000, 0);  // an empty static slot
    flat.AddItem(0x0000, 7);  // no such placement
    flat.AddNode(0, 0, 0, 0, 4);
    flat.Finish();
    // The fourth byte of the prefix is 4 here, while the tree seeds use 1 | 8 and 1 | 2.
    seeds.push_back({"instance_list", "root-only", instanceSeed(flat, 4) + BlobBytes(SampleBlob())});
    // Ends right after the query, so the target finds no blob behind a valid list.
    seeds.push_back({"instance_list", "no-blob", instanceSeed(flat, 1)});
    // Works on a copy, so the list used by the two seeds above stays as it was.
    KitInstanceList shallow = flat;
    // The inner call adds the node first and passes its index on to Link. Both nodes have depth 0,
    // so a walk that relies on growing depth has to notice this.
    shallow.Link(0, 0, shallow.AddNode(0, 1, 1));  // a child no deeper than its parent
    shallow.Finish();
    seeds.push_back({"instance_list", "broken-child", instanceSeed(shallow, 1) + BlobBytes(SampleBlob())});
}

// Builds one chunk tree and writes it in each container form, then damages copies of the finished
// images. Damage is done on the bytes, since the writer produces consistent files.
void AddChunkSeeds(std::vector<Seed>& seeds) {
    testkit::ChunkWriter inner;
    // The inner container holds two chunks and becomes the middle chunk, LEVL, of the outer file,
    // so that the reader has to descend one level.
    inner.Add("MDPC", Sample(300, 1)).Add("OCGD", Sample(40, 2), 2, "occluders", 4);
    testkit::ChunkWriter file;
    // TAIL carries 2100 bytes, a little more than the 2048 that the cut seed below removes from
    // the streamed form.
    file.Add("HEAD", Of("level header"), 1, "head").AddContainer("LEVL", inner).Add("TAIL", Sample(2100, 3), 0, "", 6);
    seeds.push_back({"chunk_file", "image-v3", Str(file.BuildImageV3())});
    seeds.push_back({"chunk_file", "image-v2", Str(file.BuildImageV2())});
    seeds.push_back({"chunk_file", "streamed", Str(file.BuildStreamed(false))});
    // The flag is the only difference from the seed before: same chunks, now compressed.
    seeds.push_back({"chunk_file", "streamed-compressed", Str(file.BuildStreamed(true))});
    testkit::ChunkWriter empty;
    // A valid image with an empty directory.
    seeds.push_back({"chunk_file", "no-chunks", Str(empty.BuildImageV3())});

    Bytes broken = file.BuildImageV3();
    // The version 3 image keeps its chunk count in the word at byte 8.
    StoreU32(&broken[8], 273);  // more chunks than a directory holds
    seeds.push_back({"chunk_file", "broken-count", Str(broken)});
    broken = file.BuildImageV3();
    // The directory starts at byte 16, and the offset is the second word of an entry, hence 16 +
    // 4.
    StoreU32(&broken[16 + 4], 0xFFFFFFF0u);  // first chunk far outside the image
    seeds.push_back({"chunk_file", "broken-offset", Str(broken)});
    broken = file.BuildImageV2();
    // In the version 2 image the first record starts at byte 16 with its own length.
    StoreU32(&broken[16], 4);  // record shorter than its contents
    seeds.push_back({"chunk_file", "broken-v2-record", Str(broken)});
    broken = file.BuildStreamed(true);
    broken.resize(broken.size() - 2048);  // last sectors missing
    seeds.push_back({"chunk_file", "broken-cut", Str(broken)});
}

// lz_block: the destination size, then the block.
std::string Lz(std::uint32_t destinationSize, const Bytes& block) {
    // Two bytes are reserved, then filled with the size, so a destination is limited to 65535
    // bytes. The largest used here is 27000.
    std::string out(2, 0);
    StoreU16(out.data(), static_cast<std::uint16_t>(destinationSize));
    return out + Str(block);
}

// Blocks from the test encoder, stored and packed, next to hand-made tokens and blocks whose
// stated destination or length doesn't fit.
void AddLzSeeds(std::vector<Seed>& seeds) {
    Bytes data = Sample(3000, 4);
    seeds.push_back({"lz_block", "lz", Lz(3000, testkit::EncodeLzBlock(data))});
    seeds.push_back({"lz_block", "stored", Lz(3000, testkit::EncodeStoredBlock(data))});
    // The destination is 8 bytes larger than the 3000 bytes of data, and the encoder is told the
    // same 3008, as the two have to agree for decoding in place.
    seeds.push_back({"lz_block", "in-place", Lz(3008, testkit::EncodeLzBlockForChunk(data, 3008))});
    // Longer than one window of the in-place decoder, so the windows turn over.
    Bytes large(26000);
    // Noise in every byte, unlike Sample, so that hardly anything can be shortened and the packed
    // block stays long as well.
    unsigned x = 5;
    for (std::uint8_t& b : large) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // 27000 leaves 1000 bytes of room beyond the 26000 of data.
    seeds.push_back({"lz_block", "two-windows", Lz(27000, testkit::EncodeLzBlock(large))});
    // Writes the tokens one by one, which gives matches the encoder would not choose. The output
    // is 9 literals, 18 and 3 matched bytes and a final literal, 31 bytes in a destination of 64.
    testkit::LzStreamWriter stream;
    for (std::uint8_t c : Of("abcabcabc")) stream.Literal(c);
    stream.Match(0, 18);     // a table entry never written: the digit text
    stream.Match(4095, 3);
    stream.Literal('z');
    seeds.push_back({"lz_block", "tokens", Lz(64, stream.Block())});
    // The block unpacks to 3000 bytes, but the destination is given as 100, so decoding has to
    // stop at the destination's end.
    seeds.push_back({"lz_block", "too-small", Lz(100, testkit::EncodeLzBlock(data))});
    Bytes cut = testkit::EncodeLzBlock(data);
    // Half of the packed block is gone while the stated destination remains 3000, so the input
    // runs out first.
    cut.resize(cut.size() / 2);
    seeds.push_back({"lz_block", "cut", Lz(3000, cut)});
}

// UTF-16 text files with one departure from the good form each: a missing platform tag, a short
// id, an open text, a missing mark and an odd number of bytes.
void AddTextFileSeeds(std::vector<Seed>& seeds) {
    seeds.push_back({"localised_text", "entries",
                     Utf16File(TextEntries({{u"00000", u"Start"}, {u"00002", u"Press $^A to jump $^j"}, {u"00001", u""}}))});
    seeds.push_back({"localised_text", "no-platform", Utf16File(u"<ID>00000</ID><TEXT>x</TEXT>")});
    // The id has two digits where the good entries have five.
    seeds.push_back({"localised_text", "short-id", Utf16File(u"<PLATFORM>PC</PLATFORM><ID>12</ID><TEXT>x</TEXT>")});
    seeds.push_back({"localised_text", "open-text", Utf16File(u"<PLATFORM>PC</PLATFORM><ID>00007</ID><TEXT>never closed")});
    seeds.push_back({"localised_text", "no-mark", Utf16File(u"<PLATFORM>PC</PLATFORM>", false)});
    // The stray byte makes the length odd, so the last 16-bit unit is only half there.
    seeds.push_back({"localised_text", "odd-length", Utf16File(u"<PLATFORM>PC</PLATFORM><ID>00003</ID>") + "x"});
}

// A replay block without its trailing zero bytes (the replay target puts them back).
std::string Trimmed(std::vector<std::uint8_t> block) {
    while (!block.empty() && block.back() == 0) block.pop_back();
    // Works on its own copy. Only the tail is dropped; zeros before the last non-zero byte stay,
    // so offsets inside the block still hold. A block of nothing but zeros becomes an empty seed.
    return Str(block);
}

// Records replays through the real services and saves their blocks, so the good seeds follow the
// current block layout. The broken ones are copies with one header field overwritten.
void AddReplaySeeds(std::vector<Seed>& seeds) {
    // The services have to be installed before the first use and are removed at the end of the
    // function, so that later seed writers start without them.
    ReplayServices services;
    services.Install();
    // A free ride with 200 ticks of recorded input (any bits decode to control values).
    services.level->Select(80, 80);
    services.level->ChooseFreeRide(2, 3, 17, 1, 1);
    const char setup[] = "flow set-up";
    // sizeof counts the closing zero too, so 12 bytes of set-up are stored. The recording is begun
    // before the seeds are drawn and before the input section is filled.
    services.replay->BeginRecording(setup, sizeof setup);
    services.replay->NewSeeds();
    std::uint32_t size = 0;
    // Points into the live block: what is written through it below is part of what SavedBlock
    // returns.
    std::uint8_t* input = services.replay->GetInputSection(&size);
    // Length in ticks, fill index (in words after the length) and bits used, then the bits.
    Bytes bits = Sample(1500, 6);
    StoreU32(input, 200);
    // The index counts 32-bit words: 1500 bytes are 375 words, so the fill index is
    // kFirstDataIndex + 375.
    StoreU32(input + 4, InputSectionState::kFirstDataIndex + static_cast<std::uint32_t>(bits.size() / 4));
    StoreU32(input + 8, 0);
    std::memcpy(input + 12, bits.data(), bits.size());
    // Kept as a copy, because Recreate replaces the services and the later seeds still need this
    // block.
    const std::vector<std::uint8_t> recorded = services.SavedBlock();
    seeds.push_back({"replay_buffer", "free-ride", Trimmed(recorded)});

    services.Recreate();
    services.level->Select(12, 5);
    // A length of 0 gives a mission recording without any set-up bytes.
    services.replay->BeginRecording(setup, 0);
    services.replay->NewSeeds();
    seeds.push_back({"replay_buffer", "mission", Trimmed(services.SavedBlock())});
    // The free ride once more with its trailing zeros, as the full-size form of the same block.
    seeds.push_back({"replay_buffer", "whole-block", Str(recorded)});

    std::vector<std::uint8_t> broken = recorded;
    // Overwrites the second word of the header's input entry with a huge value.
    StoreU32(broken.data() + offsetof(ReplayBlockHeader, sections) + offsetof(ReplaySections, input) + 4, 0xFFFFFF00u);
    seeds.push_back({"replay_buffer", "broken-section", Trimmed(broken)});
    broken = recorded;
    // 999 takes the place of the mission number, with the rest of the header left good.
    StoreU16(broken.data() + offsetof(ReplayBlockHeader, missionNumber), 999);
    seeds.push_back({"replay_buffer", "broken-mission", Trimmed(broken)});
    broken = recorded;
    // Puts 8 into the first word of the set-up entry, so that this section collides with others.
    StoreU32(broken.data() + offsetof(ReplayBlockHeader, sections) + offsetof(ReplaySections, setup), 8);
    seeds.push_back({"replay_buffer", "broken-overlap", Trimmed(broken)});
    services.Remove();
}

// nav_grid: cell count, two points (x, z, heading, kind), an obstacle, own speed, seed, then
// the tiles, each a 16-bit size and its bytes.
void AddNavGridSeeds(std::vector<Seed>& seeds) {
    // Stores the float's own bits; the target reads these fields as they are. Values limited to a
    // range go through mid instead.
    auto f32 = [](float v) {
        std::string s(4, '\0');
        std::memcpy(s.data(), &v, 4);
        return s;
    };
    auto u32 = [](uint32_t v) {
        std::string s(4, '\0');
        std::memcpy(s.data(), &v, 4);
        return s;
    };
    // Turns a value into the 32-bit fraction that the target maps back onto low..high. For 0.5 in
    // -4..4 that is 4.5 / 8 = 0.5625, or 0x8FFFFFFF. The value has to lie inside the range, or the
    // conversion to an unsigned word is undefined.
    auto mid = [&](float low, float high, float v) { return u32(uint32_t((v - low) / (high - low) * 4294967295.0)); };
    // Assembles the prefix in the order listed above the function. The obstacle stands 20 units
    // along x from the first point, so its place moves with the start.
    auto query = [&](float x0, float z0, float x1, float z1, uint32_t seed) {
        std::string q(1, char(44));  // 144 cells
        q += f32(x0) + f32(z0) + mid(-4, 4, 0.5f) + std::string(1, char(2));
        q += f32(x1) + f32(z1) + mid(-4, 4, -2.0f) + std::string(1, char(2));
        q += f32(x0 + 20.0f) + f32(z0) + mid(-50, 50, 0) + mid(-50, 50, 0) + mid(0, 10, 2) + mid(0, 10, 1) +
             std::string(1, char(1));
        q += f32(12.0f) + u32(seed);
        return q;
    };
    // The size field has 16 bits, so a tile can have at most 65535 bytes. The size is taken from
    // the bytes actually written, so a resized tile still has a matching length.
    auto tile = [](const NavTileWriter& w) {
        const std::vector<uint8_t>& b = w.Bytes();
        std::string s(2, '\0');
        const uint16_t n = uint16_t(b.size());
        std::memcpy(s.data(), &n, 2);
        return s + std::string(b.begin(), b.end());
    };
    // Two open tiles whose origins are 480 apart in x, and one with a strip of changed cells in
    // it. The first query runs from x 100 to x 700 and therefore has to leave the first tile.
    NavTileWriter open(5, 0.0f, 0.0f, 2);
    NavTileWriter next(6, 480.0f, 0.0f, 3);
    NavTileWriter walled(7, 0.0f, 0.0f, 2);
    walled.Rect(60, 0, 62, 190, 0).Cell(199, 199, 5);
    seeds.push_back({"nav_grid", "two-tiles", query(100, 100, 700, 200, 0) + std::string(1, char(2)) + tile(open) + tile(next)});
    seeds.push_back({"nav_grid", "wall-mode1", query(100, 100, 300, 120, 0x301) + std::string(1, char(1)) + tile(walled)});
    // The tile is cut to 15011 bytes while its length field says the same, so only the tile's own
    // layout shows that something is missing.
    seeds.push_back({"nav_grid", "short", query(10, 10, 20, 20, 0) + std::string(1, char(1)) +
                                              tile(NavTileWriter(1, 0, 0, 2).Resize(15011))});
    // A tile whose minimum x is not a number: comparisons against it come out false on both sides.
    NavTileWriter nan(1, 0, 0, 2);
    nan.MinX(std::numeric_limits<float>::quiet_NaN());
    seeds.push_back({"nav_grid", "nan-minimum", query(10, 10, 20, 20, 0) + std::string(1, char(1)) + tile(nan)});
}

// Builds on one writer step by step, so the second good seed holds the two parked records of the
// first plus two moving ones.
void AddTrafficRecordingSeeds(std::vector<Seed>& seeds) {
    auto str = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    TrafficRecordingWriter w;
    w.parked.resize(2);
    w.parked[1].pass = 3;
    w.parked[1].category = 4;
    seeds.push_back({"traffic_recording", "parked", str(w.Write())});
    w.moving.resize(2);
    w.moving[1].pass = 2;
    w.moving[1].lane = 1;
    seeds.push_back({"traffic_recording", "moving-and-parked", str(w.Write())});
    TrafficRecordingWriter bad;
    bad.parked.resize(1);
    // Model 100 in the parked record and an infinite delay in the moving one; the layout itself
    // stays valid.
    bad.parked[0].model = 100;
    bad.moving.resize(1);
    bad.moving[0].delay = std::numeric_limits<float>::infinity();
    seeds.push_back({"traffic_recording", "bad-values", str(bad.Write())});
    std::vector<std::uint8_t> cut = w.Write();
    // Keeps the first 76 bytes and thereby ends inside the recording.
    cut.resize(16 + 60);
    seeds.push_back({"traffic_recording", "cut", str(cut)});
}

// Covers the road network reader and the track builder. Both targets put fixed-size query fields
// in front of an ordinary road block.
void AddRoadSeeds(std::vector<Seed>& seeds) {
    // road_network: query point x, y, z, radius and seed (the middle of each range), then the block.
    // The seed's low two bits pick the route: 0 the bare block, 1 a version-3 and 2 a packed
    // version-2 nested container in a "GERD" chunk, 3 the developer file; bit 2 asks for
    // version 28, bits 4-6 the city.
    auto query = [](std::uint32_t x, std::uint32_t z, std::uint32_t seed = 0x80u) {
        // Height and radius stay the same in these seeds; the callers vary the point in x and z
        // and the seed word. The default 0x80 has its low two bits clear and so hands over the
        // bare block.
        return Fields().U32(x).U32(0x80000000u).U32(z).U32(0x10000000u).U32(seed).bytes;
    };
    seeds.push_back({"road_network", "straight", query(0x8A000000u, 0x80000000u) + Str(WriteStraightRoad())});
    seeds.push_back({"road_network", "junction", query(0x80000000u, 0x81000000u) + Str(WriteJunction())});
    // 0x8005 ends in binary 101: route 1, the version 3 container, with bit 2 asking for version
    // 28.
    seeds.push_back({"road_network", "junction-in-place", query(0x80000000u, 0x81000000u, 0x8005u) + Str(WriteJunction())});
    // 0x18006 ends in binary 110: route 2, the packed version 2 container, again with version 28.
    seeds.push_back({"road_network", "junction-packed", query(0x80000000u, 0x81000000u, 0x18006u) + Str(WriteJunction())});
    // 0x8011 picks route 1 with bit 2 clear, and city 1 from bits 4-6.
    seeds.push_back({"road_network", "junction-developer", query(0x80000000u, 0x81000000u, 0x8011u) + Str(WriteJunction())});
    // 0x8013 picks route 3, the developer file, with city 1.
    seeds.push_back({"road_network", "junction-file", query(0x80000000u, 0x81000000u, 0x8013u) + Str(WriteJunction())});
    // The traffic junction: four-lane east arm, turning successors, a kerb lane list; seed bits
    // 4-6 switch the drivers' junction approach, the player and a lane change on.
    seeds.push_back({"road_network", "traffic-junction", query(0x80000000u, 0x81000000u, 0x70u) + Str(WriteTrafficJunction())});
    // The damaged blocks are changed through typed pointers into the bytes, so the pointer must
    // not be kept past a change of the vector's size.
    Bytes broken = WriteJunction();
    RecordInBlock<RoadLane>(broken, 0x50, 1)->lanePath = 999;  // no such lane path
    seeds.push_back({"road_network", "broken-lane", query(0x80000000u, 0x80000000u) + Str(broken)});
    broken = WriteStraightRoad();
    // The length of the first shape becomes NaN, which passes a plain test such as "length < 0".
    RecordInBlock<RoadShape>(broken, 0x10, 0)->length = std::numeric_limits<float>::quiet_NaN();
    seeds.push_back({"road_network", "broken-length", query(0x80000000u, 0x80000000u) + Str(broken)});
    broken = WriteJunction();
    // The word after the one at 0x48 is replaced, so the section it describes points far away
    // while its neighbours stay good.
    StoreU32(broken.data() + 0x48 + 4, 0x7FFFFF00u);  // sections far outside the block
    seeds.push_back({"road_network", "broken-offset", query(0x80000000u, 0x80000000u) + Str(broken)});

    // track_build: the loop section, the seven path objects, a schedule byte, then the block.
    auto picks = [](std::initializer_list<std::uint16_t> eight, std::uint8_t schedule) {
        // The list must have exactly eight values, the loop section and seven path objects. With
        // fewer, the schedule byte and the block would be read as picks.
        Fields f;
        for (std::uint16_t p : eight) f.U16(p);
        return f.U8(schedule).bytes;
    };
    seeds.push_back({"track_build", "loop", picks({0, 0, 0, 0, 0, 0, 0, 0}, 0) + Str(KitLoopRoad().Build())});
    // The same picks as the first seed with another schedule and a road in which two lanes form a
    // cycle.
    seeds.push_back({"track_build", "loop-two-lane-cycle",
                     picks({0, 0, 0, 0, 0, 0, 0, 0}, 5) + Str(KitLoopRoadTwoLaneCycle().Build())});
    // Stays alive in a local because o points at its lanes. The seven lanes o[0] to o[6] fill the
    // seven path objects, cut down to 16 bits each.
    KitPathNetwork paths = KitPathRoads();
    const uint32_t* o = paths.lanes;
    seeds.push_back({"track_build", "paths",
                     picks({0, std::uint16_t(o[0]), std::uint16_t(o[1]), std::uint16_t(o[2]), std::uint16_t(o[3]),
                            std::uint16_t(o[4]), std::uint16_t(o[5]), std::uint16_t(o[6])},
                           3) +
                         Str(paths.writer.Build())});
    // Like the seed before, but the cycle lane takes the places of o[0] and o[5], so a path can
    // come back to where it has been.
    seeds.push_back({"track_build", "paths-cycle",
                     picks({0, std::uint16_t(paths.cycleLane), std::uint16_t(o[1]), std::uint16_t(o[2]),
                            std::uint16_t(o[3]), std::uint16_t(o[4]), std::uint16_t(paths.cycleLane),
                            std::uint16_t(o[6])},
                           9) +
                         Str(paths.writer.Build())});
}

// Single texture images first, then whole texture blocks. Block seeds start with a flag byte,
// image seeds don't.
void AddTextureSeeds(std::vector<Seed>& seeds) {
    using render_kit::ImageLayout;
    // The numbers are width, height, format, levels and a pattern seed. 16 by 8 halves to 1 by 1
    // in five steps (16, 8, 4, 2, 1), so this image has its full chain of levels.
    seeds.push_back({"texture_image", "argb-levels", Str(render_kit::WriteTextureImage({16, 8, 21, 5, 1}))});
    seeds.push_back({"texture_image", "xrgb", Str(render_kit::WriteTextureImage({4, 4, 22, 1, 2}))});
    seeds.push_back({"texture_image", "l8", Str(render_kit::WriteTextureImage({8, 8, 50, 4, 3}))});
    seeds.push_back({"texture_image", "r5g6b5", Str(render_kit::WriteTextureImage({2, 2, 23, 2, 4}))});
    // The format word spells DXT1 when its bytes are read from the lowest up: 0x44, 0x58, 0x54,
    // 0x31.
    seeds.push_back({"texture_image", "dxt1", Str(render_kit::WriteTextureImage({8, 8, 0x31545844u, 4, 5}))});
    // 16 by 4 with three levels: the chain ends early, at 4 by 1, and two of the levels are lower
    // than a 4 by 4 compression block.
    seeds.push_back({"texture_image", "dxt5", Str(render_kit::WriteTextureImage({16, 4, 0x35545844u, 3, 6}))});
    Bytes cut = render_kit::WriteTextureImage({16, 16, 21, 5, 1});
    // Three bytes fewer than needed, less than one 32-bit pixel, so a check that is off by a few
    // bytes would miss it.
    cut.resize(cut.size() - 3);
    seeds.push_back({"texture_image", "broken-cut", Str(cut)});

    // The result carries the offsets of its parts beside the bytes; the broken seeds further down
    // use them to find the words to overwrite.
    const render_kit::TextureBlockBytes simple = render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(6, 3));
    seeds.push_back({"texture_block", "simple", std::string(1, '\0') + Str(simple.bytes)});
    seeds.push_back({"texture_block", "resident", std::string(1, '\1') + Str(simple.bytes)});
    const render_kit::TextureBlockBytes night = render_kit::WriteTextureBlock(render_kit::SimpleTextureBlock(250, 2));
    seeds.push_back({"texture_block", "night-city", std::string(1, '\6') + Str(night.bytes)});
    // A block with uneven parts: one material without textures, and sets of two, one and no
    // entries. The material lists stay within the two textures, the set lists within the three
    // materials.
    render_kit::TextureBlockLayout mixed;
    mixed.materials = {{0x105, 3, {0, 1}}, {0x2A, 0, {}}, {0x4001, 9, {1}}};
    mixed.sets = {{0, 1}, {2}, {}};
    mixed.textures = {ImageLayout{8, 8, 0x31545844u, 2, 1}, ImageLayout{4, 2, 50, 1, 2}};
    const render_kit::TextureBlockBytes sets = render_kit::WriteTextureBlock(mixed);
    seeds.push_back({"texture_block", "mixed", std::string(1, '\0') + Str(sets.bytes)});
    // Starts again from the good bytes, as does the next one, so each seed has a single defect.
    Bytes broken = sets.bytes;
    StoreU32(broken.data() + sets.referencesOffset, 7);  // no texture 7
    seeds.push_back({"texture_block", "broken-reference", std::string(1, '\0') + Str(broken)});
    broken = sets.bytes;
    // The third word of the first entry gets the bad offset.
    StoreU32(broken.data() + sets.entriesOffset + 8, 0x7FFFFFF0u);  // image far past the data
    seeds.push_back({"texture_block", "broken-image", std::string(1, '\0') + Str(broken)});
}

// Two unrelated formats that share a function. In both, the prefix is what the target varies at
// run time and the file bytes come last.
void AddOccluderAndFontSeeds(std::vector<Seed>& seeds) {
    // occluder_set: version, camera x, y, z and yaw (the middle of their ranges), then the chunk.
    auto camera = [](std::uint8_t version) {
        return Fields().U8(version).U32(0x80000000u).U32(0x80000000u).U32(0x80000000u).U32(0x80000000u).bytes;
    };
    testkit::OccluderWriter walls;
    // Three walls at z -30, -20 and -30, of which the third is off to one side. The loop below
    // adds six more, each wider and farther away, the last from -70 to 70 at z -65. That makes
    // nine.
    walls.SetCentre(0, 0, 0).AddWall(-12, 12, -12, 12, -30).AddWall(-15, 15, -15, 15, -20).AddWall(-40, 0, -12, 12, -30);
    for (int i = 0; i < 6; ++i) walls.AddWall(-20.0f - 10.0f * i, 20.0f + 10.0f * i, -15, 15, -40.0f - 5.0f * i);
    seeds.push_back({"occluder_set", "walls-v3", camera(3) + Str(walls.Build())});
    seeds.push_back({"occluder_set", "walls-v2", camera(2) + Str(walls.Build())});
    // Nine walls are written, but the count says 1000.
    seeds.push_back({"occluder_set", "broken-count", camera(3) + Str(walls.Build(1000))});
    // font_bank: style, format length, format, description.
    auto font = [](std::uint8_t style, const std::string& format, const Bytes& description) {
        // The format's length has 16 bits and stands before the format, as the description after
        // it has no length.
        return Fields().U8(style).U16(static_cast<std::uint16_t>(format.size())).bytes + format + Str(description);
    };
    // Mixes conversions, a width with precision, a doubled percent sign, a line break, a Latin-1
    // letter and a conversion letter outside printf's set. The 't' after \xC9 is no hex digit, so
    // the escape ends where it should.
    const std::string format = "%d %5.2f %S%%\r\nvA \xC9t %c %s %t %S wrap a line of words here";
    seeds.push_back({"font_bank", "latin", font(0, format, testkit::FontWriter::Latin().BuildDescription())});
    // The style bits are combined, 2 | 4 | 16, and the text has digits and letters of differing
    // widths.
    seeds.push_back({"font_bank", "latin-tabular-right", font(2 | 4 | 16, "1111 8888 AAAAAAA", testkit::FontWriter::Latin().BuildDescription())});
    seeds.push_back({"font_bank", "three-centred", font(8, "ABCD\n\rC", testkit::FontWriter::ThreeGlyphs().BuildDescription())});
    seeds.push_back({"font_bank", "broken-magic", font(0, "AB", testkit::FontWriter::Latin().BuildDescription(0x40218F3F))});
}

// gui_screen: "RMDL" chunks of every version, a button page with links and queries.
void AddGuiScreenSeeds(std::vector<Seed>& seeds) {
    using testkit::MecItem;
    // Designated initialisers have to follow the order of the fields in MecPage.
    testkit::MecPage menu{.name = "MAIN", .background = -2, .transient = 1, .entryAction = "fe_enter"};
    MecItem button = MecItem::Button(0.1f, 0.1f).Link(1, 0, 1).Link(4, 1, 1).Action(4, "fe_go 1");
    button.stateQuery = "stat_b";
    MecItem text = MecItem::Text(1);
    text.argumentQuery = "Val_x";
    text.textQuery = "stat_t";
    // One group with five items: two buttons, a text, a movie and an item of the raw type 9.
    menu.groups = {{button, MecItem::Button(0.1f, 0.3f).Link(0, 0, 0), text, MecItem::Movie(), MecItem::Raw(9)}};
    // Writes the same two pages in three versions; the version goes into the seed's name, so the
    // files don't overwrite each other.
    for (uint32_t version : {304u, 306u, 308u}) {
        testkit::MecWriter mec;
        mec.version = version;
        mec.pages = {menu, testkit::MecPage{.name = "SECOND", .root = 1}};
        const std::vector<std::uint8_t> bytes = mec.BuildRmdl();
        seeds.push_back({"gui_screen", "menu-" + std::to_string(version), std::string(bytes.begin(), bytes.end())});
    }
}

// Packages with two models, moved through the containers by the flag byte, one stripped package
// and two with a bad word.
void AddRenderPackageSeeds(std::vector<Seed>& seeds) {
    // render_package: flag byte (bit 0 resident, bit 1 synchronous loading, bits 2-7 a container),
    // then the chunk.
    const testkit::MdpcBytes two = testkit::WriteMdpc(testkit::TwoModelPackage());
    seeds.push_back({"render_package", "two-models", std::string(1, '\1') + Str(two.bytes)});
    // 9 << 2 is container 9 with both low bits clear, so neither resident nor loaded
    // synchronously.
    seeds.push_back({"render_package", "two-models-moved", std::string(1, static_cast<char>(9 << 2)) + Str(two.bytes)});
    // 63 << 2 | 2 is 254: container 63, the largest that six bits can hold, with synchronous
    // loading.
    seeds.push_back({"render_package", "two-models-detached", std::string(1, static_cast<char>(63 << 2 | 2)) + Str(two.bytes)});
    // Drops descriptors, indices and textures and sets the container to -1, which leaves nothing
    // but the models.
    testkit::MdpcLayout bare = testkit::TwoModelPackage();
    bare.descriptors.clear();
    bare.indices.clear();
    bare.textureBlock.clear();
    bare.container = -1;
    seeds.push_back({"render_package", "models-only", std::string(1, '\1') + Str(testkit::WriteMdpc(bare).bytes)});
    Bytes broken = two.bytes;
    // 64 is one more than the flag byte's six bits can name.
    StoreU32(broken.data() + 0x04, 64);
    seeds.push_back({"render_package", "broken-container", std::string(1, '\1') + Str(broken)});
    broken = two.bytes;
    // Overwrites the word 0x48 bytes into the first part.
    StoreU32(broken.data() + two.partsOffset + 0x48, 0xFFFF);
    seeds.push_back({"render_package", "broken-sub-records", std::string(1, '\0') + Str(broken)});
}

// Covers vehicle_model and vehicle_config. Both end with the same run of model tables, which the
// tables helper writes, and differ in what stands before.
void AddVehicleSeeds(std::vector<Seed>& seeds) {
    // vehicle_model: angle, open and driven masks, two deformations, animation id, then the tables.
    auto query = Fields().U32(0xA0000000u).U32(0x0Fu).U32(0x05u).U32(0x80000000u).U32(0x40000000u).U32(35).bytes;
    // The order of this list is part of the seed format: the tables are told apart by position
    // alone.
    auto tables = [](KitModel& m) {
        Fields f;
        KitBytes* order[] = {&m.record, &m.rest, &m.pivots, &m.lists[0], &m.lists[1], &m.lists[2], &m.lists[3],
                             &m.partNodes, &m.attachmentNodes, &m.glass, &m.anchorGroups, &m.anchors};
        for (KitBytes* t : order) {
            // An absent table still writes its length, 0. Leaving it out would shift the tables
            // after it by one.
            const std::uint32_t n = t->absent ? 0 : t->Size();
            f.U32(n).Raw(t->Data(), n);
        }
        // The collision blob comes last, as a thirteenth length and its bytes.
        f.U32(m.blob.Size()).Raw(m.blob.Bytes(), m.blob.Size());
        return f.bytes;
    };
    auto car = KitCar::Build();
    seeds.push_back({"vehicle_model", "car", query + tables(*car)});
    KitModelBuilder withAnchors = KitCar::Builder();
    KitAnchor a{Vec4(0, 0.1f, 0, 1), Vec4(0.2f, 0.2f, 0, 1), {128, 255, 128}, 1, {128, 0, 128}, 0x8000};
    // Two anchor lists, of three and of one, and two groups that refer to them by index: group 1
    // to list 0, group 2 to list 1.
    withAnchors.Anchors({{a, a, a}, {a}}).AnchorGroup(1, 0).AnchorGroup(2, 1);
    auto anchored = withAnchors.Build();
    seeds.push_back({"vehicle_model", "anchors", query + tables(*anchored)});
    // A second car is built for the damage, so the car from before stays whole.
    auto broken = KitCar::Build();
    broken->lists[3].At<std::int32_t>(0)[1] = 5;  // pops past the root
    broken->Header()->partCount = 21;
    seeds.push_back({"vehicle_model", "broken-hierarchy", query + tables(*broken)});
    // Variant models with (3, 34) coupling points; the tractor also with a root span of 0 and
    // one past the end of the node table.
    KitVariantModel tractor = KitVariantModels::Tractor();
    seeds.push_back({"vehicle_model", "tractor", query + tables(*tractor.model)});
    tractor.model->Node(0)->subtreeSize = 0;
    seeds.push_back({"vehicle_model", "tractor-span-0", query + tables(*tractor.model)});
    // The tractor is changed step by step; this value replaces the 0 of the seed before.
    tractor.model->Node(0)->subtreeSize = 40;
    seeds.push_back({"vehicle_model", "tractor-span-past-end", query + tables(*tractor.model)});
    seeds.push_back({"vehicle_model", "semi-trailer", query + tables(*KitVariantModels::SemiTrailer().model)});
    seeds.push_back({"vehicle_model", "deck-truck", query + tables(*KitVariantModels::DeckTruck().model)});
    seeds.push_back({"vehicle_model", "lift-truck", query + tables(*KitVariantModels::LiftTruck().model)});

    // vehicle_config: the record's size and bytes, then the anchored car's tables. Records from
    // the test writer (any version and length) and from a damaged vehicle's own writer.
    auto config = [&](const std::string& record) {
        // Uses the anchored car for each record, so the seeds differ only in the record and its
        // length word.
        return Fields().U32(static_cast<std::uint32_t>(record.size())).bytes + record + tables(*anchored);
    };
    auto written = [](const KitConfigWriter& w) { return std::string(reinterpret_cast<const char*>(w.Data()), w.Size()); };
    KitConfigWriter shortRecord;
    // A block of length 4 is the flags word alone, with no body, although its flags have two bits
    // set.
    shortRecord.Header(5, 4, 3u << 18);
    seeds.push_back({"vehicle_config", "short-block", config(written(shortRecord))});
    KitConfigWriter full;
    // The length takes in the flags word: 4 bytes and seven fields of 4 make the 32 given here. In
    // the same way the next block is 4 + 32 = 36 and the last 4 + 20 + 4 = 28.
    full.Header(4, 32, (1u << 16) | (1u << 17)).Float(1).Float(0.5f).Float(0.25f).Word(0).Float(1).Float(2).Float(0.1f);
    full.Header(2, 36).Float(0.5f).Float(0.25f).Float(0).Float(0.125f).Float(0.3f).Word(0x4).Half(0x3).Half(0x1).Float(2);
    full.Header(1, 28);
    for (int i = 0; i < 20; ++i) full.Byte(static_cast<std::uint8_t>(i < 3 ? 5 : 0));
    full.Word(0x6);
    seeds.push_back({"vehicle_config", "all-blocks", config(written(full))});
    KitConfigWriter longBlocks;
    // Claims 255 bytes, but the flags word and 60 floats make 244, so the block ends 11 bytes
    // early.
    longBlocks.Header(5, 255, 1u << 16);
    for (int i = 0; i < 60; ++i) longBlocks.Float(0.75f);
    seeds.push_back({"vehicle_config", "long-blocks", config(written(longBlocks))});
    {
        // Builds a live vehicle, because its own writer gives the record. The locals are declared
        // in order of dependence: world, then dynamics, then vehicle, and are destroyed the other
        // way round.
        KitWorld world;
        VehicleManager manager;
        KitDynamics dynamics(world.world);
        CoreVehicle vehicle;
        KitBind(vehicle, dynamics, *anchored, &manager);
        vehicle.SetColour(5);
        // Damage in several places (body, a wheel, a dented part and a detached one), so that the
        // record gets more than default values.
        vehicle.damage = 0.4f;
        vehicle.wheelHits[1].flagA = 1;
        vehicle.parts[2].deformA = 0.6f;
        vehicle.parts[4].state = VehiclePart::PartDetached;
        // GetRecordSize has to come before WriteRecord: the first of the two sizes gives the
        // length of the buffer that WriteRecord fills without being told its size.
        int32_t sizes[2] = {};
        vehicle.GetRecordSize(sizes);
        std::string own(static_cast<std::size_t>(sizes[0]), '\0');
        vehicle.WriteRecord(own.data());
        seeds.push_back({"vehicle_config", "vehicle-record", config(own)});
        // Called while the world, the manager and the dynamics still exist.
        vehicle.TeardownParts();
    }
}

// The container, the record and the override vary per seed; the eight queries are the same in
// each.
void AddVehicleBodySeeds(std::vector<Seed>& seeds) {
    // vehicle_body: mode, container id, eight queries (kind, key, index), the record, the override's
    // length and bank place, then its bytes (repeated up to the length).
    auto input = [](std::uint8_t mode, std::uint32_t container, const std::string& record, const Bytes& dvo,
                    std::uint16_t length = 0xFFFF, std::uint16_t place = 0) {
        Fields f;
        // Stored with 5 added: -1 arrives as 0xFFFFFFFF and wraps to 4, container 3 becomes 8 and
        // 12 becomes 17.
        f.U8(mode).U32(container + 5);
        // Three values per query: kind, key and index. The index -1 goes out as 0xFFFFFFFF.
        const std::int32_t queries[8][3] = {{2, 30, 1}, {1, 35, 0}, {3, 6, 1}, {3, 8, 0},
                                            {8, 72, 5}, {31, 0, -1}, {1, 66, 2}, {7, 99, 40}};
        for (const auto& q : queries) f.U32(q[0]).U32(q[1]).U32(q[2]);
        f.U32(static_cast<std::uint32_t>(record.size())).Raw(record.data(), record.size());
        // 0xFFFF is the mark for "as long as the bytes given", so that length itself can't be
        // requested. Any other value is written as it stands and may exceed the bytes that follow,
        // which the target then repeats.
        f.U16(length == 0xFFFF ? static_cast<std::uint16_t>(dvo.size()) : length).U16(place).Raw(dvo.data(), dvo.size());
        return f.bytes;
    };
    auto record = [](const KitRecordWriter& w) {
        KitBytes b = w.Write();
        return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
    };
    const std::uint32_t two = 0x40000000u;
    // The word 0x40000000 is 2.0f. The override holds two pairs of a key and a value; the second
    // key has extra bits in its upper half above the low part 0x25.
    const Bytes car4Override = KitDvo3(2, {3, two, 0xAAAA0025u, two});
    seeds.push_back({"vehicle_body", "car4", input(0, -1, record(KitBodyRecords::Car4()), car4Override)});
    seeds.push_back({"vehicle_body", "car6", input(2, 3, record(KitBodyRecords::Car6()), {})});
    // One pair, and the count says one, as in a good override.
    seeds.push_back({"vehicle_body", "code20", input(0, 12, record(KitBodyRecords::WithParts66To69(20)), KitDvo3(1, {148, two}))});
    seeds.push_back({"vehicle_body", "version4", input(0, -1, record(KitBodyRecords::Version4()), {})});
    KitRecordWriter padded = KitBodyRecords::Car4();
    // An extra default part entry and three lists of extra flags, one of them with two values. Its
    // override states a count of 0xFFFFFFFF with only one pair behind it.
    padded.parts.push_back(KitPartEntry{});
    padded.extra = KitExtraFlags({{0}, {1}, {0, 1}});
    seeds.push_back({"vehicle_body", "padded-extra", input(0, 0, record(padded), KitDvo3(0xFFFFFFFFu, {0x55550005u, 0}))});
    // The vehicle kit's car: its record as the vehicle reads it.
    auto car = KitCar::Build();
    const std::string kitCar(reinterpret_cast<const char*>(car->record.Data()), car->record.Size());
    seeds.push_back({"vehicle_body", "kit-car", input(0x1F, -1, kitCar, {})});
    // The override from the bank, placed near the end of the record area and run past it.
    seeds.push_back({"vehicle_body", "bank", input(1, -1, record(KitBodyRecords::Car4()), car4Override)});
    // The place 12280 with a length of 2000 would reach up to 14280.
    seeds.push_back({"vehicle_body", "bank-area-end", input(0x0B, -1, record(KitBodyRecords::Car4()), car4Override, 2000, 12280)});
    // A 13,000-byte override (the 12-byte header, then the entries repeated) handed to the hook:
    // larger than the record area, so it is refused. A motorbike and a boat record are driven too.
    seeds.push_back({"vehicle_body", "override-past-area", input(0, -1, record(KitBodyRecords::Car4()), KitDvo3(3000, {3, two}), 13000)});
    KitRecordWriter bike = KitBodyRecords::Car4();
    bike.modelCode = 67;  // a code the fuzz sound list answers
    seeds.push_back({"vehicle_body", "motorbike", input(0x07, -1, record(bike), {})});
    KitRecordWriter boat = KitBodyRecords::Car4();
    // Only the model code differs from the car's record, as with the motorbike above.
    boat.modelCode = 46;
    seeds.push_back({"vehicle_body", "boat", input(0x07, -1, record(boat), {})});
}

// Lets the simulation run and takes the records it writes, so no layout is repeated here.
void AddCarRecordSeeds(std::vector<Seed>& seeds) {
    // car_record: containers of a car's own records, driven and turning, at rest after settling.
    KitCarScene scene;
    CarDynamics* car = scene.Car(scene.Body(KitCarRecords::Symmetric4()), Vec4(0, 0.5f, 0, 0));
    // Captures the car at the moment of the call, so the order of ticks and takes decides what a
    // seed holds.
    auto take = [&](const char* name) {
        const std::vector<uint8_t> c = KitCarContainer(car);
        seeds.push_back({"car_record", name, std::string(c.begin(), c.end())});
    };
    // 480 ticks without input let the car drop from its height of 0.5 and come to rest before the
    // first take.
    scene.Tick(480);
    take("car-settled");
    for (int t = 0; t < 360; ++t) {
        // Full throttle throughout; the steering sets in after tick 200, which gives 201 ticks
        // straight and 159 turning.
        KitCarScene::Drive(car, 1.0f, t > 200 ? 0.7f : 0.0f);
        scene.Tick();
    }
    take("car-turning");
}

void AddRenderSettingSeeds(std::vector<Seed>& seeds) {
    // render_settings: mood lines as the level data writes them.
    seeds.push_back({"render_settings", "mood",
                     "SHINY_ROAD_TINT: 0.2,0.4,1.0\nCAR_SPECULAR_COLOUR: 0.5, 0.5, 0.5\nHEAD_LIGHTS: 1\n"
                     "HYPERLOW_DISTANCE: 80\nCR_CURVE: -123.8, -1.87142145e-002, 0.0, 1.55173386e-007\n"
                     "CR_COLOUR1: 0.1, 0.21, 0.3\nCR_LIMITS: -1200, 240\nENABLE_COLOUR_CLEAR: 0\n"});
    // Values out of the usual order: the far distance is negative and lies below the near one, and
    // the near value exceeds 1.
    seeds.push_back({"render_settings", "water", "FOG_WATER_NEARDISTANCE: 10\nFOG_WATER_FARDISTANCE: -40\n"
                                                 "FOG_WATER_NEARVALUE: 3\nFOG_WATER_FARVALUE: 0.5\nSHINY_WATER_TINT: 1,1,1"});
    // Keywords in lower and mixed case, one number where three are expected, a keyword without a
    // value, an empty line and a last line without a line end.
    seeds.push_back({"render_settings", "odd-lines", "shiny_road_tint: 0.5\nHeAd_LiGhTs: 1\nCR_LIMITS:\n\nRAIN: 1"});
}

// Single banks first, then archives that hold written banks as their entries.
void AddSoundSeeds(std::vector<Seed>& seeds) {
    using soundkit::Archive;
    using soundkit::Bank;
    using soundkit::WriteArchive;
    using soundkit::WriteBank;
    using SoundSample = soundkit::Sample;
    // Four samples that each depart from the default in one respect: the flags and loop of stereo,
    // the flags of left, the rate of slow, and the plain one.
    SoundSample stereo;
    stereo.flags = 0x80;
    stereo.loop = 0;
    SoundSample left;
    left.flags = 0x3;
    SoundSample slow;
    slow.rate = 150;
    const Bank mixed{{SoundSample{}, stereo, left, slow}};
    seeds.push_back({"sound_bank", "mixed", WriteBank(mixed)});
    Bank past = mixed;
    // The last sample claims 1 << 30 units of data while its real data stays small.
    past.samples[3].length = 1u << 30;
    seeds.push_back({"sound_bank", "past-end", WriteBank(past)});
    Bank many{{SoundSample{}}};
    // The count field says 200 for one sample; the writer takes it instead of the real number.
    many.count = 200;
    seeds.push_back({"sound_bank", "huge-count", WriteBank(many)});
    // The third entry is empty, so the archive has a slot without a bank.
    seeds.push_back({"sound_archive", "three", WriteArchive(Archive{{WriteBank(mixed), WriteBank(Bank{{slow}}), ""}})});
    Archive wrong{{WriteBank(mixed)}};
    wrong.magic = "KB01";
    seeds.push_back({"sound_archive", "wrong-magic", WriteArchive(wrong)});
    Archive big{{WriteBank(mixed)}};
    // 509 entries are claimed for an archive that holds one.
    big.count = 509;
    seeds.push_back({"sound_archive", "count-509", WriteArchive(big)});
}

}  // namespace

// Level sound sections and vehicle sound lists; in both, a good file is copied and one field of
// the copy is made to lie.
void AddLevelSoundSeeds(std::vector<Seed>& seeds) {
    soundkit::LevelSound level;
    level.banks = {4, 9};
    soundkit::SurfaceRecord surface;
    level.surfacesA = {soundkit::WriteSurface(surface), soundkit::WriteSurface(surface)};
    level.surfacesB = {soundkit::WriteSurface(surface)};
    level.reverb = soundkit::WriteReverb(3, 0.5f);
    // Ambience and radio are filled with a constant byte each, so only their sizes, 16 and 78,
    // matter here.
    level.ambience = std::string(16, '\1');
    level.radio = std::string(78, '\2');
    level.character = soundkit::EmptyCharacterSection();
    seeds.push_back({"level_sound_data", "full", soundkit::WriteLevelSound(level)});
    soundkit::LevelSound broken = level;
    // Header word 24 is set to 16 below the 32-bit limit, so adding a record's size to it can wrap
    // around to a small number.
    broken.header[24] = 0xFFFFFFF0u;
    seeds.push_back({"level_sound_data", "surface-offset", soundkit::WriteLevelSound(broken)});
    soundkit::Vsb vsb;
    // Three keys, the middle one -1, beside two banks.
    vsb.keys = {7, -1, 12};
    vsb.banks = {30, 31};
    seeds.push_back({"vehicle_sound_list", "three", soundkit::WriteVsb(vsb)});
    soundkit::Vsb longTable = vsb;
    // The stated count of 100 runs past the three keys that are written.
    longTable.count = 100;
    seeds.push_back({"vehicle_sound_list", "long-table", soundkit::WriteVsb(longTable)});
}

// Music streams, subtitle tracks and, if the build can write one, a small movie.
void AddMusicSeeds(std::vector<Seed>& seeds) {
    musickit::MusicFile pcm;
    // The two sections get different tag values, 0x10 and 0x40, so their data can be told apart.
    pcm.section[0] = musickit::TaggedReads(3, 400, 0x10);
    pcm.section[1] = musickit::TaggedReads(2, 400, 0x40);
    seeds.push_back({"music_stream", "pcm", musickit::WriteMusicFile(pcm)});
    musickit::MusicFile adpcm;
    adpcm.encoding = 1;
    adpcm.rate = 102;
    adpcm.blockSize = 58;
    std::vector<std::int16_t> frames;
    // Left and right samples alternate, 204 frames in all. The left channel climbs from -30000 to
    // 203 * 300 - 30000 = 30900, still inside 16 bits; the right one jumps between two extremes,
    // which is hard for a coder that stores differences.
    for (int i = 0; i < 204; ++i) {
        frames.push_back(static_cast<std::int16_t>(i * 300 - 30000));
        frames.push_back(static_cast<std::int16_t>(i % 2 ? 20000 : -20000));
    }
    adpcm.section[0] = musickit::EncodeAdpcm(frames, 58);
    // 116 bytes are two blocks of 58, so the second section ends on a block border.
    adpcm.section[1] = adpcm.section[0].substr(0, 116);
    seeds.push_back({"music_stream", "adpcm", musickit::WriteMusicFile(adpcm)});
    musickit::MusicFile beyond = pcm;
    // The second section starts near the top of the signed range, and the first has the largest
    // length there is.
    beyond.start[1] = 0x7FFFFFF0u;
    beyond.length[0] = 0xFFFFFFFFu;
    seeds.push_back({"music_stream", "sections-past-end", musickit::WriteMusicFile(beyond)});

    moviekit::SubtitleFile subtitles;
    moviekit::Entry a;
    a.start = 0.5f, a.end = 2.0f;
    // The second entry starts at 2.0, exactly where the first ends, so the moment of change
    // belongs to the border of both.
    moviekit::Entry b = a;
    b.start = 2.0f, b.end = 6.0f, b.flags = 0x2781;
    subtitles.tracks[0] = std::vector<moviekit::Entry>{a, b};
    subtitles.tracks[7] = std::vector<moviekit::Entry>{b};
    seeds.push_back({"subtitle_track", "two-tracks", moviekit::WriteSubtitleFile(subtitles)});
    moviekit::SubtitleFile overrun = subtitles;
    // Track 7 holds one entry but states three.
    overrun.countOverride[7] = 3;
    seeds.push_back({"subtitle_track", "overrun", moviekit::WriteSubtitleFile(overrun)});

    // A small stand-in movie, when FFmpeg is built in.
    moviekit::StandIn standIn;
    // Kept tiny, so that decoding it costs little on each run.
    standIn.width = 16;
    standIn.height = 8;
    standIn.frames = 3;
    standIn.sampleRate = 8000;
    const std::filesystem::path temp = std::filesystem::temp_directory_path() / "velkor-standin.nut";
    // When no movie can be written, the seed is left out without an error, so the number of seeds
    // depends on the build.
    if (moviekit::WriteStandInMovie(temp.string(), standIn)) {
        std::ifstream in(temp, std::ios::binary);
        seeds.push_back({"movie_file", "stand-in", std::string(std::istreambuf_iterator<char>(in), {})});
        std::filesystem::remove(temp);
    }
}

// Terrain blocks, sub-chunks by class, the BO3, mood and mission settings files. The good samples
// come from MiniCity, the odd ones from small descriptions.
void AddWorldSeeds(std::vector<Seed>& seeds) {
    const citykit::ThdDesc city = MiniCity::Terrain();
    seeds.push_back({"thd_block", "mini-city", Str(citykit::ThdBlockBytes(city))});
    citykit::ThdDesc small;
    // Two cells across with four cells listed, each with a pair of numbers; one split, two trees
    // and two planes give those parts at least one entry.
    small.cellsX = 2;
    small.cellX = small.cellZ = 4;
    small.cells = {{14, 0}, {2, 0}, {15, 0}, {0, 0}};
    small.splits = {{2, 3}};
    small.trees = {{{{1, 1, -1, 0, -1}, {0, 0, 1, 1, 1}}, {0, 1}}, {{{0, 0, 1, 0, 0}}, {0}}};
    small.planes = {{0, 1, 0, 1, 2, 3}, {0.1f, 1, 0, 2, 4, 5}};
    seeds.push_back({"thd_block", "splits-and-trees", Str(citykit::ThdBlockBytes(small))});
    Bytes cut = citykit::ThdBlockBytes(small);
    // Drops the last 30 bytes, so the header still promises what the block no longer has.
    cut.resize(cut.size() - 30);
    seeds.push_back({"thd_block", "cut", Str(cut)});
    // The first byte names the class and the image belongs to that same class, from 0 to 3.
    for (int c = 0; c < 4; ++c)
        seeds.push_back({"world_subchunks", "mini-city-class" + std::to_string(c),
                         std::string(1, char(c)) + Str(MiniCity::ClassImage(c))});
    // Class byte 4, one past the four above, with the image of class 1 behind it.
    seeds.push_back({"world_subchunks", "unbound", std::string(1, char(4)) + Str(MiniCity::ClassImage(1))});
    seeds.push_back({"bo3_file", "mini-city", Str(MiniCity::Bank())});
    seeds.push_back({"bo3_file", "short", Str(citykit::Bo3File({{1, 8, {6}}}, 100))});
    Bytes overrun = citykit::Bo3File({{1, 8, {6}}});
    // Overwrites the word at byte 24 of an otherwise good file with 9000.
    citykit::PutU32(overrun, 24, 9000);
    seeds.push_back({"bo3_file", "overrun", Str(overrun)});
    seeds.push_back({"mood_file", "mini-city", Str(MiniCity::MoodFile())});
    seeds.push_back({"mood_file", "every-keyword",
                     Str(citykit::MoodText({"SEA_COLOUR: -3", "STREET_LIGHTS: 7", "SHINY_WATER_TINX: 1, 2",
                                            "TIME_OF_DAY: DAYDAWN", "WEATHER: RAIN", "MUSIC_NAME: \"A\"",
                                            "SUN_ELEVATION: 1.5707964", "LIGHT_DIRECTIONAL_VECTOR: 0, -1, 0"}))});
    seeds.push_back({"mission_settings", "mini-city", Str(MiniCity::MissionFile())});
    citykit::MissionDesc night;
    // City 9 without the traffic marker: a well-formed record with unusual values.
    night.cityId = 9;
    night.trafficMarker = false;
    seeds.push_back({"mission_settings", "odd-city", Str(citykit::MissionFile(citykit::EmmsRecord(night)))});
    // An EMMS record of 20 bytes, all with the value 1, in place of a full one.
    seeds.push_back({"mission_settings", "short-emms", Str(citykit::MissionFile(Bytes(20, 1)))});
}

namespace {

// City container seeds: a 32-bit container length, the container, then the model package.
std::string CitySeed(const Bytes& city, const Bytes& models) {
    // Only the container has a length; the rest of the seed is the model package, which may be
    // empty.
    return Fields().U32(static_cast<std::uint32_t>(city.size())).bytes + Str(city) + Str(models);
}

// Starts from MiniCity's streamed city and changes one aspect per seed: its size, missing chunks,
// lookups, length or models.
void AddCitySeeds(std::vector<Seed>& seeds) {
    const Bytes models = MiniCity::Models();
    seeds.push_back({"city_container", "mini-city", CitySeed(citykit::StreamCityContainer(MiniCity::StreamedCity()), models)});
    citykit::StreamCityDesc full = MiniCity::StreamedCity();
    full.side = 15;
    // 15 * 15 = 225: cells and cell map must both have side * side entries, or they no longer
    // match the side.
    full.cells.assign(225, Bytes());
    full.cellMap.assign(225, 1);
    // Fills cells 0, 7, 14 and so on up to 224, 33 in all, which keeps the seed small while the
    // grid has its full size.
    for (int n = 0; n < 225; n += 7) full.cells[std::size_t(n)] = MiniCity::StreamedCity().cells[0];
    seeds.push_back({"city_container", "side-15", CitySeed(citykit::StreamCityContainer(full), models)});
    citykit::StreamCityDesc holes = MiniCity::StreamedCity();
    // Leaves two chunks out of the container and passes no models, so each lookup has to cope with
    // a missing part.
    holes.omit = {"GRIL", "GESI"};
    seeds.push_back({"city_container", "no-cells-no-header", CitySeed(citykit::StreamCityContainer(holes), Bytes())});
    // Lookups whose counts and offsets point outside their sections.
    testkit::ChunkWriter gegl;
    Fields gsil, gril, irlu, gilh, gesi;
    // The first words are plausible and the bad ones come later, so a reader gets past its first
    // checks before it meets them.
    gsil.U32(0).U32(50).U32(0xFFFFFFFFu);
    gril.U32(0).U32(1).U32(1).U32(400);
    irlu.U32(0).U32(2).U32(128).U32(0x7FFFFFFF);
    gilh.U32(0x40000000).U32(1).U32(0x20000000);
    gesi.U32(0).U32(0).U32(0).U32(0xFFFFFFF0u).U32(2).U32(0x7FFFFFFF).U32(28);
    gegl.Add("GSIL", Of(gsil.bytes)).Add("GRIL", Of(gril.bytes)).Add("IRLU", Of(irlu.bytes));
    gegl.Add("GILH", Of(gilh.bytes)).Add("GESI", Of(gesi.bytes));
    citykit::StreamCityDesc wild = MiniCity::StreamedCity();
    // Replaces the lookup chunk that the writer would otherwise build from the description.
    wild.geglImage = gegl.BuildImageV3();
    seeds.push_back({"city_container", "out-of-range-lookups", CitySeed(citykit::StreamCityContainer(wild), models)});
    Bytes cut = citykit::StreamCityContainer(MiniCity::StreamedCity());
    cut.resize(cut.size() / 2);
    seeds.push_back({"city_container", "cut", CitySeed(cut, models)});
    // Two hand-made model records, one with the numbers 5, 6, 7 and one with 100000 as its last
    // field.
    Bytes badModels = citykit::ModelPackage({{5, {5, 6, 7}, 0}, {9, {}, 100000}});
    seeds.push_back({"city_container", "model-records", CitySeed(citykit::StreamCityContainer(MiniCity::StreamedCity()), badModels)});
}

void AddSectorSeeds(std::vector<Seed>& seeds) {
    // world_sectors: flags, camera x, y, z and yaw, the instance section's length and bytes, then
    // the scene or interior section.
    auto input = [](std::uint8_t flags, float x, float y, float z, const Bytes& instances, const Bytes& scene) {
        // Maps a value to a fraction of its range, computed in double so that the 32 bits are
        // kept. The middle of -600..600 gives 0x7FFFFFFF; a camera height of 2 in -20..60 is 22 /
        // 80 = 0.275.
        auto in = [](float v, float low, float high) {
            return static_cast<std::uint32_t>((static_cast<double>(v) - low) / (high - low) * 4294967295.0);
        };
        Fields f;
        f.U8(flags).U32(in(x, -600, 600)).U32(in(y, -20, 60)).U32(in(z, -600, 600)).U32(0x80000000u);
        f.U32(static_cast<std::uint32_t>(instances.size()));
        return f.bytes + Str(instances) + Str(scene);
    };
    std::vector<citykit::InstanceDesc> row;
    // Twenty instances in a grid: x from -40 to 40 in steps of 20, and rows at z 0, -20, -40 and
    // -60. i / 5 is a whole-number division on purpose.
    for (int i = 0; i < 20; ++i) row.push_back({float(i % 5) * 20.0f - 40.0f, 0.0f, -20.0f * float(i / 5), 0x0401});
    // The root takes items 0-3 and names nodes 1-4 as children, which the loop below appends in
    // that order.
    std::vector<citykit::SceneNodeDesc> nodes = {{0, 0, 0, {0, 1, 2, 3}, {1, 2, 3, 4}}};
    for (std::uint16_t c = 0; c < 4; ++c) {
        std::vector<std::int32_t> items;
        // Four items per child: the first child gets 4-7, the last 16-19, so root and children
        // share out the 20 instances. The bits of c give the child's column and row.
        for (int i = 4 + 4 * c; i < 8 + 4 * c; ++i) items.push_back(i);
        nodes.push_back({1, std::uint16_t(c & 1), std::uint16_t(c >> 1), items});
    }
    // Hangs the node appended on the next line under the first child; its index is 5 because five
    // nodes exist so far.
    nodes[1].children[0] = 5;
    // This node has depth 3 under a parent of depth 1, and its items 16-19 are also held by node
    // 4, so they can be reached by two ways.
    nodes.push_back({3, 0, 0, {16, 17, 18, 19}});
    const Bytes instances = citykit::InstanceSection(5, 5, row);
    const Bytes scene = citykit::SceneSection(5, 5, 256.0f, -128.0f, -128.0f, nodes);
    seeds.push_back({"world_sectors", "exterior", input(0, 0, 2, 10, instances, scene)});
    // The same nodes over a square of 2048 instead of 256, again centred on the origin.
    seeds.push_back({"world_sectors", "whole-city", input(2, 0, 2, 10, instances, citykit::SceneSection(5, 5, 2048.0f, -1024.0f, -1024.0f, nodes))});
    const Bytes rooms = citykit::InteriorSection(5, 5, 0, 0, citykit::ThreeRooms());
    // One instance in the middle of each room, at z -5, -15 and -25.
    const Bytes three = citykit::InstanceSection(5, 5, {{0, 0, -5, 0x0401}, {0, 0, -15, 0x0402}, {0, 0, -25, 0xEC01}});
    seeds.push_back({"world_sectors", "three-rooms-outside", input(1, 0, 3, 10, three, rooms)});
    // The rooms lie on negative z, so the camera at -5 stands in the first of them, while 10 in
    // the seed above is outside.
    seeds.push_back({"world_sectors", "three-rooms-inside", input(1, 0, 3, -5, three, rooms)});
    // Entry 0 stays empty and rooms 1 to 22 are filled, so the array has 23 places.
    std::vector<citykit::RoomDesc> corridor(23);
    for (int k = 1; k <= 22; ++k) {
        // Each box reaches 5 to either side of its centre: room 1 spans z 0 to -10, room 2 from
        // -10 to -20, and the portals sit on these borders. Two equal portals lead to the next
        // room, so there are 2^21 = 2097152 chains of portals to room 22, and a walk that follows
        // each one would take very long.
        corridor[size_t(k)].boxes.push_back({0, 3, -5.0f - 10.0f * float(k - 1), 5, 3, 5});
        if (k < 22)
            for (int d = 0; d < 2; ++d)
                corridor[size_t(k)].portals.push_back(citykit::PortalFacingPlusZ(0, 3, -10.0f * float(k), 2, k + 1));
    }
    seeds.push_back({"world_sectors", "doubled-corridor", input(1, 0, 3, -5, citykit::InstanceSection(5, 5, {}),
                                                                citykit::InteriorSection(5, 5, 0, 0, corridor))});
    Bytes cut = scene;
    // Ends the scene section 12 bytes early, in the data at its end.
    cut.resize(cut.size() - 12);
    seeds.push_back({"world_sectors", "cut-leaves", input(0, 0, 2, 10, instances, cut)});
}

// World points, interior lighting and water: the kit's sections with query prefixes.
void AddSectionAndWaterSeeds(std::vector<Seed>& seeds) {
    // Twenty groups are written but only the first three get points, 14, 13 and 13 of them, so the
    // section also has empty groups.
    std::vector<std::vector<citykit::AtrdStoredPoint>> groups(20);
    for (int i = 0; i < 40; ++i) {
        citykit::AtrdStoredPoint p;
        // Multiplying by 37 and 53 modulo 200 scatters the points over -100..99 without a random
        // source.
        p.x = float((i * 37) % 200) - 100.0f;
        p.y = float(i % 7);
        p.z = float((i * 53) % 200) - 100.0f;
        p.dx = float(i % 3) - 1.0f;
        groups[std::size_t(i % 3)].push_back(p);
    }
    const std::string query = Fields().U32(0x80000000u).U32(0x80000000u).U32(0x80000000u).U32(0x20000000u).bytes;
    seeds.push_back({"world_points", "v6-three-groups", std::string(1, '\0') + query +
                                                        Str(citykit::AtrdSectionV6(-100, -100, 200, 200, groups))});
    // Bounds starting at -50 around points that go down to -100, so some of them lie outside the
    // area the section states.
    Bytes oneGroup = citykit::AtrdSectionV6(-50, -50, 100, 100, {groups[0]});
    seeds.push_back({"world_points", "v6-one-group", std::string(1, '\2') + query + Str(oneGroup)});
    Bytes bad = oneGroup;
    // Replaces the word at byte 96 with an end far beyond the section.
    citykit::PutU32(bad, 96, 0x7FFFFFF0u);
    seeds.push_back({"world_points", "end-past-section", std::string(1, '\0') + query + Str(bad)});

    // One room with a single small volume high up, one with two volumes side by side, and one off
    // to the side.
    const std::vector<citykit::IrdtRoom> rooms = {
        {{citykit::BoxVolume(0, 50, 0, 1, 1, 1)}},
        {{citykit::BoxVolume(0, 0, 0, 8, 4, 8), citykit::BoxVolume(12, 0, 0, 4, 4, 4)}},
        {{citykit::BoxVolume(-14, 0, 3, 6, 3, 6)}},
    };
    citykit::IshmGrid grid;
    grid.coefficients[0] = {0.4f, 0.4f, 0.5f, 0.0f};
    grid.coefficients[1] = {0.1f, 0.2f, 0.3f, 0.0f};
    grid.coefficients[2] = {0.9f, 0.8f, 0.1f, 0.0f};
    const Bytes irdt = citykit::IrdtSection(rooms);
    // One list of grids per room: none for the first, two for the second, matching its two
    // volumes, and one for the third.
    const Bytes ishm = citykit::IshmChunk({{}, {grid, grid}, {grid}});
    seeds.push_back({"interior_lighting", "three-rooms",
                     Fields().U32(std::uint32_t(irdt.size())).bytes + Str(irdt) + Str(ishm)});
    // The last argument states 7 rooms, while the volumes and the grids are for 3.
    seeds.push_back({"interior_lighting", "room-count-mismatch",
                     Fields().U32(std::uint32_t(irdt.size())).bytes + Str(irdt) +
                         Str(citykit::IshmChunk({{}, {grid, grid}, {grid}}, 7))});

    citykit::GwtrDesc water;
    water.height = 1.5f;
    water.models = {{10, 0, 10, 1, 0x0C01}};
    // Eight colours for two palettes, with the red part rising by 0.1 so that neighbours differ.
    for (int k = 0; k < 8; ++k) water.colours.push_back({0.1f * float(k), 0.3f, 0.5f, 0.8f});
    water.palettes = 2;
    for (std::uint32_t k = 0; k < 7; ++k) water.resources.push_back(k);
    water.lines = {citykit::StraightShore(-30, 30, 20, 5), citykit::StraightShore(-80, -40, -10, 3)};
    citykit::WaterCodes codes{};
    // Fills 64 by 64 codes with products modulo 16, so each value from 0 to 15 occurs; for example
    // 3 * 6 = 18 gives 2.
    for (int sx = 0; sx < 64; ++sx)
        for (int sz = 0; sz < 64; ++sz) codes[std::size_t(sx)][std::size_t(sz)] = std::uint8_t((sx * sz) % 16);
    const Bytes gwtr = citykit::GwtrChunk(water);
    seeds.push_back({"water", "lines-and-cell", Fields().U32(std::uint32_t(gwtr.size())).bytes + Str(gwtr) +
                                                    Str(citykit::GwrdChunk(-480, -480, 0x3B, codes))});
    // The description still has two shore lines, but the chunk now states 40.
    water.lineCountOverride = 40;
    const Bytes many = citykit::GwtrChunk(water);
    seeds.push_back({"water", "line-count-past-chunk", Fields().U32(std::uint32_t(many.size())).bytes + Str(many) +
                                                           Str(citykit::GwrdChunk(0, 0, 0xF0, codes))});
}

// world_damage: the instance section and "GEPD" package with their lengths, then hits (index + 8,
// damage 0..4, impact -40..40 three times, flags).
void AddDamageSeeds(std::vector<Seed>& seeds) {
    // The same mapping to a fraction of a range as in AddSectorSeeds, needed here for damage and
    // impact.
    auto in = [](float v, float low, float high) {
        return static_cast<std::uint32_t>((static_cast<double>(v) - low) / (high - low) * 4294967295.0);
    };
    // Two sections with a length each, then hits up to the end of the seed; the number of hits
    // isn't stored, it follows from the bytes left.
    auto input = [&](const Bytes& instances, const Bytes& package, std::vector<std::pair<int, std::uint8_t>> hits) {
        Fields f;
        f.U32(static_cast<std::uint32_t>(instances.size()));
        std::string out = f.bytes + Str(instances);
        Fields g;
        g.U32(static_cast<std::uint32_t>(package.size()));
        out += g.bytes + Str(package);
        for (const auto& [index, flags] : hits) {
            Fields h;
            // Adding 8 leaves room for indexes down to -8. A hit takes 2 + 4 * 4 + 1 = 19 bytes;
            // damage is 1 and the impact (12, 3, -2) in each, so only index and flags vary.
            h.U16(static_cast<std::uint16_t>(index + 8)).U32(in(1.0f, 0, 4)).U32(in(12.0f, -40, 40));
            h.U32(in(3.0f, -40, 40)).U32(in(-2.0f, -40, 40)).U8(flags);
            out += h.bytes;
        }
        return out;
    };
    // Both damage types share one package, so the seeds choose between them by the type given to
    // the chained instances.
    const Bytes package = citykit::GepdSection(
        citykit::PartDamageTable({citykit::OnePieceType(0x0801), citykit::ThreePieceType(0x0811)}), false);
    // Passed to the section writer in the first two seeds; the last one leaves it out and gets the
    // writer's default ranges.
    const citykit::InstanceRanges none{{0, 0, 0, 0, -1}};
    seeds.push_back({"world_damage", "chains", input(citykit::ChainedInstanceSection(1, 1, citykit::Chains(0x0801), none),
                                                     package, {{0, 0}, {1, 0}, {4, 0}, {6, 0}, {6, 4}})});
    // Hits instance 0 three times in a row with the same flag, so damage builds up on one object
    // before others are hit.
    seeds.push_back({"world_damage", "shatter", input(citykit::ChainedInstanceSection(1, 1, citykit::Chains(0x0811), none),
                                                      package, {{0, 2}, {0, 2}, {0, 2}, {1, 0}, {1, 4}, {3, 8}})});
    seeds.push_back({"world_damage", "in-ranges", input(citykit::ChainedInstanceSection(1, 1, citykit::Chains(0x0801)),
                                                        package, {{2, 1}, {3, 2}, {5, 8}})});
}

}  // namespace

namespace {

// Mission "EM__" images and mission state blocks.
void AddAnimationSeeds(std::vector<Seed>& seeds) {
    using animkit::Ab3BankDesc;
    auto str = [](const animkit::Bytes& b) { return std::string(b.begin(), b.end()); };
    // The base for the repeated, cut and falling-times seeds, each of which works on its own copy.
    Ab3BankDesc bank;
    bank.records = {animkit::TurningClip("WALK", 22, 6, 7680, true), animkit::TurningClip("WAVE", 3, 2, 512, false)};
    bank.records[1].flags = 9;
    seeds.push_back({"ab3_bank", "two-clips", str(animkit::Ab3Bank(bank))});
    Ab3BankDesc still;
    still.records.push_back({});
    still.records[0].name = "IDLE";
    still.records[0].flags = 8;
    // One still track, an identity rotation with a raised position: the shortest clip that still
    // has something to play.
    still.records[0].tracks = {animkit::StillTrack("ROOT", Quat(0.0f, 0.0f, 0.0f, 1.0f), Vec4(0.0f, 1.0f, 0.0f, 1.0f))};
    seeds.push_back({"ab3_bank", "one-key", str(animkit::Ab3Bank(still))});
    seeds.push_back({"ab3_bank", "raw-two-records", str(animkit::TwoRecordBankBytes())});
    Ab3BankDesc repeated = bank;
    // Both records now have the same name, so a lookup by name has two candidates.
    repeated.records[1].name = "WALK";
    seeds.push_back({"ab3_bank", "repeated-name", str(animkit::Ab3Bank(repeated))});
    animkit::Bytes cut = animkit::Ab3Bank(bank);
    cut.resize(cut.size() / 2);
    seeds.push_back({"ab3_bank", "cut", str(cut)});
    Ab3BankDesc falling = bank;
    // The times go 0, 512, 256, so a search that trusts rising times can miss. The rotations are
    // resized to three on the next line, to keep one per time.
    falling.records[1].tracks[0].rotationTimes = {0, 512, 256};
    falling.records[1].tracks[0].rotations.resize(3);
    seeds.push_back({"ab3_bank", "falling-times", str(animkit::Ab3Bank(falling))});
}

// Mission sections with their objects and logic, then saved state blocks. The two targets share
// the function because both read what a mission keeps about its objects.
void AddMissionSeeds(std::vector<Seed>& seeds) {
    // The leading zero is the number of actors in the target's actor block, none here.
    // AddMissionActorSeeds writes a filled block in the same place.
    auto section = [](const testkit::ChunkWriter& em) {
        testkit::ChunkWriter outer;
        outer.Add("EM__", em.BuildImageV3(), 0, {}, 6);
        return std::string(1, '\0') + Str(outer.BuildImageV3());
    };
    testkit::ChunkWriter mini;
    // MiniCity gives the inner section only, so it is wrapped in an outer chunk file here.
    mini.Add("EM__", MiniCity::MissionSection(), 0, {}, 6);
    seeds.push_back({"mission_section", "mini-city", std::string(1, '\0') + Str(mini.BuildImageV3())});
    std::vector<testkit::EmobObject> objects;
    for (uint32_t type = 1; type <= 12; ++type) {
        testkit::EmobObject object;
        object.type = type;
        // Only types 1, 2, 4 and 5 get a record besides their own data.
        if (type == 1 || type == 2 || type == 4 || type == 5) object.record = testkit::EmobRecord{Bytes(6, 3), 4};
        // The own data has as many bytes as the type's number, from 1 to 12, so most objects have
        // less than a full layout.
        object.own = Bytes(type, 0x44);
        objects.push_back(object);
    }
    // Nested from the inside out: actors and nodes go into the logic container, and that into the
    // full section, so a container has to be complete before it is added.
    testkit::ChunkWriter actors, nodes, logic, full;
    actors.Add("LEAD", Bytes(16, 1)).Add("LEPR", Bytes(8, 2));
    nodes.Add("LEND", Bytes(16, 3)).Add("LEPR", Bytes(8, 4));
    logic.Add("LESC", Bytes(6, 5)).AddContainer("LEAC", actors).AddContainer("LENC", nodes).Add("LECO", Bytes(4, 6));
    full.Add("JNR!", Bytes(8, 7)).Add("ATRD", Bytes(8, 8)).AddContainer("LELD", logic);
    full.Add("EMOB", testkit::EmobStream(objects), 0, {}, 6);
    full.Add("EMPR", testkit::EmprSection({{{7, 8, 9}}, {{10, 11, 12}}}));
    seeds.push_back({"mission_section", "every-type", section(full)});
    testkit::ChunkWriter shortEmpr;
    // EMPR has 2 bytes, less than one 32-bit word, and EMOB states 600 objects with none written.
    shortEmpr.Add("EMPR", Bytes(2, 0)).Add("EMOB", testkit::EmobStream({}, 600));
    seeds.push_back({"mission_section", "short-empr-many-objects", section(shortEmpr)});

    using testkit::StateBlockWriter;
    auto block = [](const StateBlockWriter& w) { return Str(w.Build()); };
    seeds.push_back({"mission_state_block", "timer", block(StateBlockWriter().Object(128, 0).FloatRecord(6, 12.5f))});
    seeds.push_back({"mission_state_block", "objects",
                     block(StateBlockWriter()
                               .Object(666, 0)
                               .FloatRecord(6, 1.0f)
                               .Object(129, 0)
                               .Record(8, {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0})
                               .Object(3, 1)
                               .Record(3, Bytes(64, 9), 8)
                               .Record(7, Bytes(100, 1)))});
    // The count fields are overwritten after the object is written: 31 records where there is one,
    // 300 objects where there is one.
    seeds.push_back({"mission_state_block", "bad-counts",
                     block(StateBlockWriter().Object(1, 0).FloatRecord(6, 1.0f).RecordCountField(31).ObjectCountField(300))});
    // 4096 bytes, the size of the mission-state snapshot, filled with a value that no writer has
    // put there.
    seeds.push_back({"mission_state_block", "unwritten", std::string(4096, '\xCD')});
    // A vehicle actor's saved state records of several sizes and matrices, one short.
    seeds.push_back({"mission_state_block", "vehicle-records",
                     block(StateBlockWriter()
                               .Object(7, 3)
                               .Record(1, Bytes(300, 0x42))
                               .Record(1, Bytes(0, 0))
                               .Record(3, Bytes(64, 0x3F))
                               .Object(8, 3)
                               .Record(3, Bytes(64, 0x7F), 8)
                               .Record(1, Bytes(12, 0x99), 4000))});
    // Blocks for a running mission's restore: a player and a car that restore whole, the same
    // with a translation that is not finite, and with the player stored twice.
    auto put = [](Bytes& b, size_t at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); };
    auto matrix = [&](float x, float y, float z) {
        Bytes m(64, 0);
        // An identity rotation with the translation in elements 12 to 14; the 16 floats fill the
        // 64 bytes exactly.
        const float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        put(m, 0, f, 64);
        return m;
    };
    Bytes car(108, 0);  // lead words, a car state record at rest, the main block
    // Read as 16-bit words, the last two are 12 and 76, the places where the state record and the
    // main block start.
    const uint8_t lead[8] = {4, 12, 0, 0, 12, 0, 76, 0};
    put(car, 0, lead, 8);
    // From here each part has a code and its length in its first two bytes, and the parts join up:
    // 12 + 28 = 40, 40 + 36 = 76 and 76 + 32 = 108, the size of the whole record.
    car[12] = 1;
    car[13] = 28;
    car[40] = 1;
    car[41] = 36;
    const float pose[8] = {20.0f, 1.0f, -4.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // The pose starts 4 bytes into the part at 40 and its 32 bytes reach exactly to 76.
    put(car, 44, pose, sizeof pose);
    car[76] = 5;
    car[77] = 32;
    Bytes weapons(68, 0);
    const int32_t rounds = 30, active = 2;
    // 30 rounds at byte 8 and the active weapon at byte 36; the other places stay zero.
    put(weapons, 8, &rounds, 4);
    put(weapons, 36, &active, 4);
    // One layout for three seeds: carX puts a bad number into the car's matrix, and twice stores
    // the player's id a second time with another value.
    auto restoring = [&](float carX, bool twice) {
        StateBlockWriter w;
        w.Object(0x5209, 0x43).FloatRecord(2, 0.25f).FloatRecord(4, 0.5f).Record(3, matrix(3, 0, 7)).Record(5, weapons);
        w.Record(8, {1, 0, 0, 0});
        w.Object(0x3107, 0x21).Record(1, car).Record(3, matrix(carX, 1, -4));
        if (twice) w.Object(0x5209, 0x43).FloatRecord(2, 0.5f);
        w.Object(128, 0).FloatRecord(6, 12.5f);
        return Str(w.Build());
    };
    seeds.push_back({"mission_state_block", "restoring-actors", restoring(20.0f, false)});
    seeds.push_back({"mission_state_block", "nan-translation", restoring(std::numeric_limits<float>::quiet_NaN(), false)});
    seeds.push_back({"mission_state_block", "id-twice", restoring(20.0f, true)});
    // Sections the handler refuses whole: actor records past their bytes, object count 0x7FFFFFFF.
    testkit::ChunkWriter badActors, badLogic, badLead;
    Bytes leadRecords(4 + 16, 0);
    // Three records are claimed, with 16 bytes behind the count.
    const uint32_t leadCount = 3;
    put(leadRecords, 0, &leadCount, 4);
    badActors.Add("LEAD", leadRecords).Add("LEPR", Bytes(8, 2));
    badLogic.AddContainer("LEAC", badActors);
    badLead.AddContainer("LELD", badLogic).Add("EMOB", testkit::EmobStream({}), 0, {}, 6);
    seeds.push_back({"mission_section", "lead-count-past-its-bytes", section(badLead)});
    testkit::ChunkWriter hugeCount;
    // One object is written under a count of 0x7FFFFFFF, so multiplying the count by almost any
    // record size overflows 32 bits.
    hugeCount.Add("EMOB", testkit::EmobStream({testkit::EmobObject{}}, 0x7FFFFFFF), 0, {}, 6);
    seeds.push_back({"mission_section", "emob-count-0x7fffffff", section(hugeCount)});
}

// mission_section with actors: every actor type bound to an object of every kind, actors whose
// properties are all absent, and actors whose object index and actor reference lie past the lists.
void AddMissionActorSeeds(std::vector<Seed>& seeds) {
    // One row per actor as the target reads it. The bits of absent switch off the four words, 0x0F
    // all of them.
    struct Actor {
        uint8_t type, emobIndex, absent;
        int8_t reference;
        uint32_t words[4];
    };
    auto build = [](const std::vector<Actor>& actors, uint32_t objectCount) {
        // A count byte, then 4 + 16 = 20 bytes per actor; sixteen actors give 321 bytes. The count
        // limits a block to 255 actors.
        Bytes block{static_cast<uint8_t>(actors.size())};
        for (const Actor& a : actors) {
            block.insert(block.end(), {a.type, a.emobIndex, a.absent, static_cast<uint8_t>(a.reference)});
            // Shifts write the low byte first on any host, unlike Fields, which copies memory.
            for (uint32_t w : a.words)
                for (int b = 0; b < 4; ++b) block.push_back(static_cast<uint8_t>(w >> (8 * b)));
        }
        std::vector<testkit::EmobObject> objects;
        for (uint32_t i = 0; i < objectCount; ++i) {
            testkit::EmobObject object;
            // Types repeat after 12, so object 0 and object 12 are both of type 1. The vehicle
            // actors below rely on that.
            object.type = i % 12 + 1;
            if (object.type == 1 || object.type == 2 || object.type == 4 || object.type == 5)
                object.record = testkit::EmobRecord{Bytes(8, 3), 4};
            // Own data of 12 bytes, a position with x equal to the index, so that objects don't
            // lie on top of each other.
            const float xyz[3] = {float(i), 1.0f, -2.0f};
            object.own.resize(12);
            std::memcpy(object.own.data(), xyz, 12);
            objects.push_back(object);
        }
        testkit::ChunkWriter em, outer;
        em.Add("EMOB", testkit::EmobStream(objects), 0, {}, 6);
        outer.Add("EM__", em.BuildImageV3(), 0, {}, 6);
        return Str(block) + Str(outer.BuildImageV3());
    };
    // Each type code (two outside the table) on an object type that suits it; a property's word is
    // picked by its name: word 1 holds the flags (bits 0 and 16-19), word 2 pType 0-7.
    const uint8_t codes[] = {2, 3, 4, 5, 6, 7, 8, 9, 100, 101, 102, 103, 104, 105, 1, 106};
    // Runs in parallel with codes: actor code 2 goes to object 1, which has type 2, code 3 to
    // object 0, and so on. Both arrays need 16 entries for the loop below.
    const uint8_t entries[] = {1, 0, 2, 5, 4, 3, 8, 6, 11, 0, 7, 9, 10, 1, 2, 3};
    std::vector<Actor> every, absent, past;
    for (size_t i = 0; i < 16; ++i) {
        // The words are 2.0f, the flags, a pType from 0 to 7 and -1.0f.
        every.push_back({codes[i], entries[i], 0, int8_t(i % 3), {0x40000000u, 0x000F0001u, uint32_t(i % 8), 0xBF800000u}});
        absent.push_back({codes[i], entries[i], 0x0F, 0, {}});
        // Object indexes from 200 to 215 in a list of 12, with references that alternate between
        // -1 and 100.
        past.push_back({codes[i], uint8_t(200 + i), 0, int8_t(i % 2 ? 100 : -1), {6u, 7u, 1u, 4u}});
    }
    seeds.push_back({"mission_section", "every-actor-type", build(every, 12)});
    seeds.push_back({"mission_section", "absent-properties", build(absent, 12)});
    seeds.push_back({"mission_section", "references-past-the-lists", build(past, 12)});
    // Vehicle actors on the vehicle entries (0 and 12) with every flag they read: activation,
    // candidate, tint normalising, flags 19 and 20, keep-state, restore and both saves.
    std::vector<Actor> vehicles;
    // The third value runs from 0 to 3, so the four actors go through the ways of leaving out the
    // first two words. Entry 12 needs at least 13 objects, hence the 24.
    for (uint8_t i = 0; i < 4; ++i)
        vehicles.push_back({3, uint8_t(i % 2 ? 12 : 0), uint8_t(i), int8_t(-1), {0x133B0001u, 0x133B0001u, 0xFFFFFFF9u, 0x3F000000u}});
    seeds.push_back({"mission_section", "vehicle-actors", build(vehicles, 24)});
    // Blasts of the effect types past the effects' six slots.
    std::vector<Actor> blasts;
    const uint32_t types[] = {1, 2, 4, 5, 6, 7};
    // Sixteen actors cycle through six types, which leaves out type 3. Sixteen is well beyond the
    // six slots, and the last word is 3.0f.
    for (uint8_t i = 0; i < 16; ++i) blasts.push_back({8, i, 0, -1, {2u, 6u, types[i % 6], 0x40400000u}});
    seeds.push_back({"mission_section", "many-blasts", build(blasts, 16)});
}

// mission_section with the mission objects' own layouts: zones, shape zones (one whose count runs
// past its record), markers, cameras, toggles (a part past 1000), pickups (a kind past the model
// bits), prop switches and placed objects, spawned directly and through their actors (the camera
// on actors that do and do not carry its interfaces), and the same stream cut short.
void AddMissionObjectSeeds(std::vector<Seed>& seeds) {
    using entitykit::RawObject;
    using entitykit::Words;
    // The count is independent of the shapes listed, which allows a record that promises more than
    // it has.
    auto shapes = [](uint32_t count, std::initializer_list<uint32_t> types) {
        Words w;
        w.U(count).U(0).U(0).U(0);
        // A shape takes 48 bytes: eight floats, the type and three zero words, after a header of
        // 16 bytes.
        for (uint32_t type : types) w.Fs({2, 3, 4, 0.5f, 1, 2, 3, 1}).U(type).U(0).U(0).U(0);
        return w.bytes;
    };
    const std::vector<RawObject> objects = {
        {3, std::nullopt, Words().U(0).Fs({1, 2, 0.2f}).bytes},
        {4, shapes(2, {0, 1}), {}},
        {4, shapes(9, {1}), {}},
        {6, std::nullopt, Words().Fs({1, 2, 3, 0.5f, 1.5f}).U(0).bytes},
        {7, std::nullopt, Words().Fs({1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}).U(0).bytes},
        {8, std::nullopt, Words().U(1001).U(0).U(0).U(0).U(0).U(0).bytes},
        {9, std::nullopt, Words().Fs({1, 2, 3, 4, 5, 6}).U(7).U(0x101).bytes},
        {10, std::nullopt, Words().U(0x12345).Fs({1, 2, 3, 4}).bytes},
        {11, std::nullopt, Words().Fs({4, 5, 6}).bytes},
        {12, std::nullopt, Words().Fs({0.1f, 0.2f, 0.3f, 7, 8, 9}).bytes},
        {3, std::nullopt, Words().U(1).Fs({5, 5, 9}).bytes},
        {10, std::nullopt, Words().U(20).Fs({0, 0, 0, 0}).bytes},
    };
    auto image = [](const Bytes& emob) {
        testkit::ChunkWriter em, outer;
        em.Add("EMOB", emob, 0, {}, 6);
        outer.Add("EM__", em.BuildImageV3(), 0, {}, 6);
        return Str(outer.BuildImageV3());
    };
    // Takes code, object index, reference and flags per actor and writes the same block as
    // AddMissionActorSeeds, with none of the words absent.
    auto actorBlock = [](std::initializer_list<std::array<uint32_t, 4>> actors) {
        Bytes block{static_cast<uint8_t>(actors.size())};
        for (const auto& a : actors) {
            block.insert(block.end(), {uint8_t(a[0]), uint8_t(a[1]), 0, uint8_t(a[2])});
            // Word 1 gets the flags; the other three are 0x3F800000, which is 1.0f.
            for (int i = 0; i < 4; ++i)
                for (int b = 0; b < 4; ++b) block.push_back(uint8_t((i == 1 ? a[3] : 0x3F800000u) >> (8 * b)));
        }
        return Str(block);
    };
    const Bytes emob = entitykit::RawEmob(objects);
    // A zero actor count: the objects are read from the stream alone. The next seed uses the same
    // stream with actors on top.
    seeds.push_back({"mission_section", "object-layouts", std::string(1, '\0') + image(emob)});
    // Actors {type code, object index, actor reference, flags word}: a camera looking at a zone
    // and riding on a shape zone, then the zones, marker, toggle, pickup, prop and placed actors.
    const std::string actors = actorBlock({{9, 4, 1, 0}, {4, 0, 2, 0}, {4, 1, 1, 0}, {5, 3, 1, 0x000F0000},
                                           {102, 5, 0, 1}, {101, 6, 0, 0}, {103, 7, 0, 1}, {104, 8, 0, 2},
                                           {105, 9, 0, 0}, {103, 11, 0, 1}});
    seeds.push_back({"mission_section", "object-actors", actors + image(emob)});
    Bytes cut = emob;
    // The stream loses its last 10 bytes after it was built, so its object count still includes
    // the object that is cut.
    cut.resize(cut.size() - 10);
    seeds.push_back({"mission_section", "object-layouts-cut", actors + image(cut)});
}

// mission_section with the real character and route classes: start-vehicle words naming a
// zone, an index past the list and a later entry, and a route whose count runs past its record
// (the route reads no words of its own, so it comes last).
void AddMissionCharacterSeeds(std::vector<Seed>& seeds) {
    auto words = [](std::initializer_list<uint32_t> list) {
        Bytes out;
        for (uint32_t w : list)
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
        return out;
    };
    // Differs from the builder in AddMissionActorSeeds in taking finished objects, since the order
    // of the list matters here.
    auto build = [&](const std::vector<testkit::EmobObject>& objects, const Bytes& actors) {
        testkit::ChunkWriter em, outer;
        em.Add("EMOB", testkit::EmobStream(objects), 0, {}, 6);
        outer.Add("EM__", em.BuildImageV3(), 0, {}, 6);
        return Str(actors) + Str(outer.BuildImageV3());
    };
    // The flags go into the first two words, followed by 0.5f and 1.
    auto actor = [&](uint8_t type, uint8_t entry, int8_t reference, uint32_t flags) {
        Bytes a{type, entry, 0, static_cast<uint8_t>(reference)};
        const Bytes w = words({flags, flags, 0x3F000000u, 1u});
        a.insert(a.end(), w.begin(), w.end());
        return a;
    };
    auto character = [&](uint32_t vehicleWord) {
        testkit::EmobObject o;
        o.type = 2;
        o.record = testkit::EmobRecord{Bytes(8, 5), 4};
        // The length word is read as x; then y, z, model and the start vehicle.
        o.own = words({0x3F800000u, 0x40000000u, 11u, vehicleWord});
        return o;
    };
    // count is what the record says, points what it has; the header is 16 bytes and each point
    // another 16.
    auto route = [&](uint32_t count, uint32_t points) {
        testkit::EmobObject o;
        o.type = 5;
        Bytes data = words({count, 0, 0, 0});
        for (uint32_t i = 0; i < points; ++i) {
            const Bytes p = words({0x3F800000u * (i & 1), 0, 0x40000000u, 0x3F800000u});
            data.insert(data.end(), p.begin(), p.end());
        }
        o.record = testkit::EmobRecord{data, 16};
        return o;
    };
    testkit::EmobObject zone;
    zone.type = 3;
    zone.own = Bytes(12, 0);
    // The count byte has to agree with the list below: three characters on objects 1-3, one actor
    // on the route at 4 and two on the zone at 0.
    Bytes actors{6};
    for (const Bytes& a : {actor(2, 1, -1, 0x01000001u), actor(2, 2, -1, 0x7E000001u), actor(2, 3, -1, 1u),
                           actor(6, 4, 0, 0x00010000u), actor(7, 0, 0, 0x00800000u), actor(7, 0, 1, 0x01000000u)})
        actors.insert(actors.end(), a.begin(), a.end());
    // The three start-vehicle words are 0, the zone; 99, past the five objects; and 4, the route
    // that stands after the characters.
    seeds.push_back({"mission_section", "start-vehicle-zone-past-later",
                     build({zone, character(0), character(99), character(4), route(2, 2)}, actors)});
    // 1000 points are claimed and one is there. The third character names object 1, another
    // character, as its vehicle.
    seeds.push_back({"mission_section", "route-count-past-record",
                     build({zone, character(0xC001D00Du), character(0), character(1), route(1000, 1)}, actors)});
    // With 16 bytes per point, this count gives a size that doesn't fit into 32 bits.
    seeds.push_back({"mission_section", "route-count-huge",
                     build({zone, character(0), character(0), character(0), route(0xFFFFFFFFu, 2)}, actors)});

    // A character's records at every size around the ones its template reads.
    using testkit::StateBlockWriter;
    StateBlockWriter records;
    records.Object(7, 0).FloatRecord(2, 0.25f).FloatRecord(4, 0.5f).Record(3, Bytes(64, 0x3F));
    // Record 5 comes with 67, 68 and 200 bytes, around the 68 bytes of the weapons record in
    // AddMissionSeeds. Record 7 does the same around 8 and 80.
    records.Record(5, Bytes(67, 1)).Record(5, Bytes(68, 2)).Record(5, Bytes(200, 3));
    records.Record(7, Bytes(7, 4)).Record(7, Bytes(8, 5)).Record(7, Bytes(9, 6)).Record(7, Bytes(80, 7));
    records.Record(7, Bytes(81, 8)).Record(8, Bytes(2, 1)).Record(8, {1, 0, 0, 0}).Record(8, {0, 0, 0, 0});
    seeds.push_back({"mission_state_block", "character-records", Str(records.Build())});
}

// mission_logic: an "EM__" container holding the "LELD" of MiniCity's mission, of a mission with
// every flow, counter and timer node wired into a loop and actors, and of the hand-written fixture.
void AddMissionLogicSeeds(std::vector<Seed>& seeds) {
    // Wraps a finished logic container in the outer chunk file that the target opens.
    auto em = [](const testkit::ChunkWriter& leld) {
        testkit::ChunkWriter container;
        container.AddContainer("LELD", leld);
        return Str(container.BuildImageV3());
    };
    seeds.push_back({"mission_logic", "mini-city", em(MiniCity::MissionLogic().Build())});
    seeds.push_back({"mission_logic", "raw-fixture", em(testkit::leldraw::Leld())});
    testkit::LeldWriter w;
    // The counter and the empty wire block are made before the nodes, which refer to them by
    // index.
    const uint32_t counter = w.Counter(0);
    const uint32_t none = w.WireBlock({});
    w.Actor(7, 0, 1, 2).Word("pFlags", 3);
    w.Actor(2, 1, 1, 3).Actor("pAttachTo", 0);
    // The second number of a wire is a node's index in the order of adding, from 0. This first
    // node starts nodes 1, 5 and 6.
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}, {1, 5}, {1, 6}}));
    // Its last wire leads back to itself, so the node can start itself again; the frame delay of 7
    // comes between.
    w.Node(11).Wires("pWireCollection", w.WireBlock({{1, 2}, {1, 3}, {1, 1}})).Word("pFrameDelay", 7).Word("pFlags", 2);
    w.Node(17).Wires("pWireCollection", none).Counter("pCounterIndex", counter).Word("pValue", 3).Word("pAction", 2).Word("pFlags", 2);
    w.Node(15).Wires("pWireCollection", w.WireBlock({{1, 4}, {1, 8}})).Word("pThreshold", 4).Word("pFlags", 1);
    // Wires back to node 0 and so closes the large loop through the whole graph.
    w.Node(8).Wires("pWireCollection", w.WireBlock({{11, 7}, {12, 0}}));
    w.Node(4).Counter("pCounterIndex", counter).Wires("pWireCollection", w.WireBlock({{1, 9}, {2, 7}})).Word("pCondition", 4).Word("pValue", 60).Word("pFlags", 2);
    w.Node(28).Word("pCommand", 4).Word("pValue", 0).Word("pFlags", 2).Wires("pWireCollection", none);
    w.Node(7);
    w.Node(28).Word("pCommand", 7).Word("pValue", 2).Word("pFlags", 2);
    w.Node(17).Wires("pWireCollection", none).Counter("pCounterIndex", counter).Word("pValue", 0).Word("pAction", 1).Word("pFlags", 2);
    w.Node(29).Wires("pWireCollection", w.WireBlock({{1, 11}, {5, 0}})).Word("pValue", 0).Word("pFlags", 2);
    w.Node(28).Word("pCommand", 8).Word("pValue", 1).Word("pFlags", 2);
    w.Node(9).Blob("pBlob", {1, 2, 3, 4, 5}, 8);
    w.SoundBank(2);
    seeds.push_back({"mission_logic", "busy", em(w.Build())});
    // The same mission with its chunks in another order, so that a reader that takes the order for
    // granted shows a difference.
    w.order = {"LECO", "LENC", "LEWC", "LESC", "LEAC"};
    seeds.push_back({"mission_logic", "busy-reordered", em(w.Build())});
}

// script_vehicle_nodes: every vehicle-centred node class with its actors, a gallery whose total
// and targets run past its 32 places, a damage meter with equal forces, a speed warning without
// grace and an inline name without its terminator.
void AddScriptVehicleNodeSeeds(std::vector<Seed>& seeds) {
    auto em = [](const testkit::ChunkWriter& leld) {
        testkit::ChunkWriter container;
        container.AddContainer("LELD", leld);
        return Str(container.BuildImageV3());
    };
    // Gives actors with indexes 0 to n - 1, which the nodes name by index; each has its own flags
    // value.
    auto actors = [](testkit::LeldWriter& w, int n) {
        for (int i = 0; i < n; ++i) w.Actor(2, uint32_t(i * 3), 1, uint32_t(i)).Word("pFlags", uint32_t(i));
    };
    testkit::LeldWriter every;
    // One shared wire block, with wires to nodes 0 and 1; the nodes refer to it by its index.
    const uint32_t wires = every.WireBlock({{1, 0}, {4, 1}});
    // Four actors, because the nodes below name indexes 0 to 3.
    actors(every, 4);
    every.Node(111).Wires("pWireCollection", wires).Word("pTotalTargets", 3).Word("pNumberCivs", 1);
    every.Node(116).Actor("pCivTarget", 0).Actor("pPerpTarget", 1).Word("pMaxTargetTime", 1);
    every.Node(114).Word("pTimer", 10).Actor("pVehicle", 0).Wires("pWireCollection", wires);
    every.Node(107).Actor("pCharacter", 1).Word("pShowName", 1).Word("pPlayerNum", 2);
    every.Node(106).Actor("pActor1", 0).Actor("pActor2", 2).Float("pMaxDistance", 30).Float("pMinDistance", 1)
        .Wires("pWireCollection", wires);
    every.Node(110).Actor("pArea", 3).Word("pPercentageForSuccess", 50).Wires("pWireCollection", wires);
    every.Node(122).Actor("pVehicle", 1).Float("pMinimumSpeed", 5).Word("pGraceTime", 1).Wires("pWireCollection", wires);
    every.Node(137).Actor("pVehicle", 2).Float("pHealth", 0.5f).Wires("pWireCollection", wires);
    every.Node(115).Actor("pPassenger", 0).Actor("pVehicle", 1).Wires("pWireCollection", wires);
    every.Node(125).Actor("pTruck", 0).Actor("pJag", 1).Wires("pWireCollection", wires);
    every.Node(130).Actor("pTruck", 0).Actor("pCar1", 1).Actor("pCar2", 2).Actor("pCar3", 3).Actor("pCompound", 2)
        .Wires("pWireCollection", wires);
    every.Node(144).Wires("pWireCollection", wires);
    // These five classes get the same two properties, whether or not a class reads both.
    for (uint8_t code : {105, 108, 109, 136, 139}) every.Node(code).Actor("pVehicle", 0).Actor("pPlayer", 1);
    seeds.push_back({"script_vehicle_nodes", "every-class", em(every.Build())});

    testkit::LeldWriter gallery;
    actors(gallery, 2);
    gallery.Node(111).Word("pTotalTargets", 40).Word("pNumberCivs", 10).Word("pScoreDisplayTime", 0);
    // 34 targets, two more than the 32 places, under a stated total of 40.
    for (int i = 0; i < 34; ++i) gallery.Node(116).Actor("pCivTarget", 0).Actor("pPerpTarget", 1);
    seeds.push_back({"script_vehicle_nodes", "gallery-past-32", em(gallery.Build())});

    testkit::LeldWriter edges;
    const uint32_t edgeWires = edges.WireBlock({{1, 2}});
    actors(edges, 2);
    // Equal minimum and maximum force: a scale between them would divide by 4000 - 4000 = 0.
    edges.Node(137).Actor("pVehicle", 0).Float("pMinForce", 4000).Float("pMaxForce", 4000).Wires("pWireCollection", edgeWires);
    edges.Node(122).Actor("pVehicle", 1).Float("pMinimumSpeed", 50).Word("pGraceTime", 0).Wires("pWireCollection", edgeWires);
    // The name is three UTF-16 letters in 6 bytes with no zero after them, so its end is given by
    // the property's length alone.
    edges.Node(107).Actor("pCharacter", 0).Word("pShowName", 1).Raw(21, "pCharacterName", {'N', 0, 'a', 0, 'm', 0});
    // Minimum and maximum distance are equal as well, which leaves no span between them.
    edges.Node(106).Actor("pActor1", 0).Actor("pActor2", 1).Float("pMaxDistance", 5).Float("pMinDistance", 5);
    seeds.push_back({"script_vehicle_nodes", "edges", em(edges.Build())});
}

// script_nodes: every node class of the watch, actor, presentation, world, condition and sound
// families with all its properties, with none, and with each property wrongly typed (a wire
// record where a number goes and a number where a wire or actor goes), over stage actors.
void AddScriptNodesSeeds(std::vector<Seed>& seeds) {
    auto em = [](const testkit::ChunkWriter& leld) {
        testkit::ChunkWriter container;
        container.AddContainer("LELD", leld);
        return Str(container.BuildImageV3());
    };
    // The value counts for kinds 'a' and 'n' only; the other kinds take their content from the
    // loop below.
    struct Prop {
        const char* name;
        char kind;  // w wires, a actor, f float, n number, b 8 bytes, v vector, s string
        uint32_t value;
    };
    struct NodeClass {
        uint8_t code;
        std::vector<Prop> props;
    };
    const float one = 1.0f;
    // Takes the bits of 1.0f through memcpy, as reading a float through an integer pointer is
    // undefined.
    uint32_t oneBits = 0;
    std::memcpy(&oneBits, &one, 4);
    // Class 18 appears three times because its pProperty decides which other properties matter.
    // Negative numbers are cast, so -3 is stored as 0xFFFFFFFD.
    const std::vector<NodeClass> classes = {
        {12, {{"pArea", 'n', 0}, {"pActor", 'n', 1}, {"pWireCollection", 'w', 0}, {"pFlags", 'n', 6}}},
        {21, {{"pWireCollection", 'w', 0}, {"pObject", 'a', 0}, {"pWatchOver", 'n', 1}, {"pFlags", 'n', 4}}},
        {19, {{"pWireCollection", 'w', 0}, {"pWatchOver", 'n', 4}, {"pCharacter", 'a', 0}, {"pObject", 'a', 1}, {"pValue", 'f', 0}, {"pFlags", 'n', 12}}},
        {22, {{"pWireCollection", 'w', 0}, {"pActor", 'a', 0}, {"pSecondActor", 'a', 1}, {"pImpactForce", 'f', 0}, {"pFlags", 'n', 1}}},
        {13, {{"pWireCollection", 'w', 0}, {"pSwitch", 'a', 0}, {"pFlags", 'n', 2}}},
        {101, {{"pActor", 'a', 0}, {"pActivity", 'n', 1}, {"pFlags", 'n', 2}}},
        {138, {{"pWireCollection", 'w', 0}, {"pPath", 'a', 0}}},
        {20, {{"pWireCollection", 'w', 0}, {"pActor", 'a', 0}, {"pActivity", 'n', 1}, {"pFlags", 'n', 0x20000}, {"pSpeed", 'f', 0}}},
        {23, {{"pObject", 'a', 0}, {"pActivity", 'n', 20}, {"pTyres", 'n', 0x40}, {"pFlags", 'n', 2}}},
        {18, {{"pCharacter", 'a', 0}, {"pRole", 'n', 3}, {"pProperty", 'n', 18}, {"pValue", 'f', 0}, {"pTarget", 'a', 1}, {"pFlags", 'n', 0x20002}}},
        {18, {{"pCharacter", 'a', 0}, {"pProperty", 'n', 8}, {"pNumPadRecordings", 'n', 99}, {"pPadFilename", 's', 0}, {"pVehicle", 'a', 1}}},
        {18, {{"pCharacter", 'a', 0}, {"pProperty", 'n', 14}, {"pAnimation", 'n', 0x00050001}}},
        {133, {{"pCharacter", 'a', 0}, {"pInterest", 'a', 1}}},
        {6, {{"pMessage", 'n', 3}, {"pFlags", 'n', 1}, {"pFailDelay", 'f', 0}}},
        {2, {{"pText", 's', 0}, {"pFlags", 'n', 2}}},
        {24, {{"pMessage", 'n', 3}, {"pPriority", 'n', 1}, {"pTimer", 'n', 5}, {"pFlags", 'n', 0x10000}}},
        {135, {{"pElements", 'n', 0xFF}, {"pFlags", 'n', 2}}},
        {124, {{"pWireCollection", 'w', 0}, {"pFadeToColourTime", 'f', 0}, {"pDuration", 'f', 0}, {"pFadeFromColourTime", 'f', 0}, {"pColour", 'v', 0}}},
        {25, {{"pFMVFile", 's', 0}}},
        {100, {{"pWireCollection", 'w', 0}, {"pDisableCivs", 'n', 1}, {"pSubtitles", 'n', 0}}},
        {118, {{"pMusicType", 'n', 3}}},
        {14, {{"pWireCollection", 'w', 0}, {"pTarget", 'a', 0}, {"pFlags", 'n', 2}, {"pCameraType", 'n', 13}, {"pBlendTime", 'f', 0}, {"pDuration", 'f', 0}}},
        {121, {{"pAudio", 'b', 0}, {"pFadeDistance", 'f', 0}, {"pZone", 'a', 0}}},
        {104, {{"pDensity", 'n', uint32_t(-3)}, {"pParkedCarDensity", 'n', 2}, {"pPingInRadius", 'f', 0}, {"pPingOutRadius", 'f', 0}, {"pFlags", 'n', 0x10002}}},
        {102, {{"pChasers", 'n', uint32_t(-10)}, {"pType", 'n', 4}, {"pArmour", 'n', uint32_t(-1)}, {"pFlags", 'n', 0xF0000}, {"pGoonWeapon1", 'n', 3}}},
        {134, {{"pCheat", 'n', 1}, {"pWireCollection", 'w', 0}}},
        {117, {{"pLeader", 'a', 0}, {"pUseDefaults", 'n', 0}, {"pDistance1", 'f', 0}, {"pDistance2", 'f', 0}, {"pFlags", 'n', 2}}},
        {128, {{"pNone", 'n', 1}, {"pLow", 'n', 2}, {"pNormal", 'n', 3}, {"pHigh", 'n', 4}, {"pFlags", 'n', 2}}},
        {129, {{"pItem", 'n', 103}, {"pWeapon", 'n', 4}, {"pAction", 'n', 3}, {"pWireCollection", 'w', 0}}},
        {140, {{"pWireCollection", 'w', 0}, {"pCharacter", 'a', 0}, {"pMarker", 'a', 1}, {"pType", 'n', 6}, {"pFlags", 'n', 2}, {"pTintValue", 'n', 3}, {"pGreenRadius", 'f', 0}, {"pYellowRadius", 'f', 0}, {"pRedRadius", 'f', 0}}},
        {3, {{"pWireCollection", 'w', 0}, {"pInterval", 'f', 0}, {"pFlags", 'n', 2}}},
        {10, {{"pWireCollection", 'w', 0}, {"pFlags", 'n', 0}}},
        {16, {{"pVehicle", 'a', 0}, {"pWatchOver", 'n', 3}, {"pValue", 'f', 0}, {"pWireCollection", 'w', 0}, {"pFlags", 'n', 12}}},
        {30, {{"pActor1", 'a', 0}, {"pActor2", 'a', 1}, {"pThreshold", 'f', 0}, {"pFlags", 'n', 6}, {"pCheckType", 'n', 2}, {"pWireCollection", 'w', 0}}},
        {131, {{"pWireCollection", 'w', 0}, {"pFlags", 'n', 2}}},
        {143, {{"pWireCollection", 'w', 0}, {"pQuery", 'n', 9}}},
        {27, {{"pAudio", 'b', 0}, {"pActor", 'a', 0}, {"pFlags", 'n', 66}}},
        {141, {{"pFadeOutTime", 'f', 0}, {"pDuration", 'f', 0}, {"pFadeInTime", 'f', 0}}},
        {142, {{"pLag", 'f', 0}}},
        {145, {{"pWireCollection", 'w', 0}}},
        {5, {{"pNoDelay", 'n', 1}}},
    };
    // 0: all properties, 1: none, 2: wrongly typed.
    for (int variant = 0; variant < 3; ++variant) {
        testkit::LeldWriter w;
        // The same two actors for each variant, so references 0 and 1 are valid and only the
        // properties make the difference.
        w.Actor(2, 0, 1, 2);
        w.Actor(3, 1, 1, 3);
        const uint32_t wires = w.WireBlock({{1, 1}, {3, 2}, {11, 3}, {12, 0}});
        const int16_t text = w.Name("intro");
        for (const NodeClass& c : classes) {
            testkit::PropertyBlock& b = w.Node(c.code);
            // The node is added before this test, so the node indexes, and the wires that use
            // them, are the same in the three variants.
            if (variant == 1) continue;
            for (const Prop& p : c.props) {
                if (variant == 2) {
                    // Swaps the types: a wire or actor property gets the number 7, anything else
                    // gets a wire record.
                    if (p.kind == 'w' || p.kind == 'a') b.Word(p.name, 7);
                    else b.Wires(p.name, wires);
                    continue;
                }
                switch (p.kind) {
                case 'w': b.Wires(p.name, wires); break;
                case 'a': b.Actor(p.name, int32_t(p.value)); break;
                case 'f': b.Word(p.name, oneBits); break;
                case 'b': b.Raw(0, p.name, {1, 0, 0, 0, 2, 0, 0, 0}); break;
                case 'v': b.Raw(0, p.name, testkit::LeldBytes(16, 0x3F)); break;
                // Strings are stored as the index of a name, here the one name added above.
                case 's': b.Word(p.name, uint32_t(text)); break;
                default: b.Word(p.name, p.value); break;
                }
            }
        }
        static const char* const kNames[3] = {"all", "none", "mistyped"};
        seeds.push_back({"script_nodes", kNames[variant], em(w.Build())});
    }
}

// pad_recording: car and bike streams, a focus recording with its traffic entry and snapshots of a
// car resting at (0, 1, 0), a truncated one, a huge entry count and entries outside the file.
void AddPadRecordingSeeds(std::vector<Seed>& seeds) {
    using testkit::PadControls;
    using testkit::PadRecordingWriter;
    // Two sets of controls, one that drives and one that brakes and turns, so that a stream has a
    // change in the middle.
    PadControls drive;
    drive.accelerate = 1.0f;
    drive.steer = 0.25f;
    PadControls turn;
    turn.brake = 0.5f;
    turn.steer = -1.0f;
    turn.aim = 0.5f;
    seeds.push_back({"pad_recording", "car", PadRecordingWriter().Samples(50, drive).Samples(25, turn).Write()});
    // The same samples with the bike flag, so a difference between this seed and the car's lies in
    // the stream type alone.
    seeds.push_back({"pad_recording", "bike", PadRecordingWriter().Samples(50, drive, true).Samples(25, turn, true).Write()});
    // A snapshot: position, orientation, velocity and angular momentum (16 floats), six wheels.
    Fields snapshot;
    const float pose[16] = {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0};
    snapshot.Raw(pose, sizeof pose);
    // Six wheel values, each 1.0f taken from pose[3]. With the 16 floats before, a snapshot has 22
    // floats, or 88 bytes.
    for (int w = 0; w < 6; ++w) snapshot.Raw(&pose[3], sizeof(float));
    PadRecordingWriter focus;
    // The traffic entry of 8 bytes has to come before the six snapshots, because entries are
    // numbered in the order of adding.
    focus.Rate(5).Samples(100, drive).Entry({53, 0, 0, 0, 1, 0, 0, 0});
    for (int i = 0; i < 6; ++i) focus.Entry(Of(snapshot.bytes));
    const std::string whole = focus.Write();
    seeds.push_back({"pad_recording", "focus", whole});
    // Half of the focus file, so the header describes entries that are no longer there.
    seeds.push_back({"pad_recording", "truncated", whole.substr(0, whole.size() / 2)});
    // The entry count is the highest 16-bit number although no entry is added.
    seeds.push_back({"pad_recording", "huge-n", PadRecordingWriter().EntryCount(0xFFFF).Samples(10, drive).Write()});
    // The entries are written in good order first; then the offset of entry 1 is set far beyond
    // the file and that of entry 2 to 9, close to its start.
    seeds.push_back({"pad_recording", "bad-offsets",
                     PadRecordingWriter().Rate(60).Samples(10, drive).Entry({1}).Entry(Of(snapshot.bytes))
                         .EntryOffset(1, 0x7FFFFFF0).EntryOffset(2, 9).Write()});
    // The end point lies at 0x40000000, far past the 10 samples.
    seeds.push_back({"pad_recording", "end-past-file", PadRecordingWriter().Samples(10, drive).EndPoint(0x40000000, 31).Write()});
}

// The animation chunks and texts: the kit rig's, the raw fixtures, and a few that lie.
void AddAnimationDataSeeds(std::vector<Seed>& seeds) {
    using animkit::KitRig;
    seeds.push_back({"upcb_chunk", "kit-rig", Str(KitRig::Upcb())});
    seeds.push_back({"upcb_chunk", "raw-five-bones", Str(animkit::RawFiveBoneUpcb())});
    // Four skeletons with the same five bones under different names, so only the name can tell
    // them apart.
    animkit::UpcbWriter four;
    for (const char* name : {"MALE", "S", "C", "D"}) four.Add(animkit::FiveBoneSkeleton(name));
    seeds.push_back({"upcb_chunk", "four-skeletons", Str(four.Build())});
    animkit::UpcbWriter lying;
    lying.Add(animkit::TwentyTwoBoneSkeleton("MALE"));
    // One skeleton is written and two are stated.
    lying.countField = 2;
    seeds.push_back({"upcb_chunk", "count-past-records", Str(lying.Build())});
    animkit::SkeletonDesc loop = animkit::FiveBoneSkeleton("S");
    // Bone 2 names bone 3 as its parent. A pass that works out the bones in order would use the
    // parent before it has been computed.
    loop.bones[2].parent = 3;
    animkit::UpcbWriter parents;
    parents.Add(loop);
    seeds.push_back({"upcb_chunk", "parent-after-bone", Str(parents.Build())});

    seeds.push_back({"upxd_chunk", "kit-rig", Str(KitRig::Upxd())});
    seeds.push_back({"upxd_chunk", "raw-one-attach-point", Str(animkit::RawOneAttachPointUpxd())});
    animkit::UpxdWriter many;
    // Keys rise in steps of 7, and each fifth model, from 0 to 60, has an attach point: 13 of the
    // 61.
    for (uint32_t i = 0; i < 61; ++i) {
        animkit::ModelDesc m;
        m.key = i * 7;
        if (i % 5 == 0) m.points = {{i, i % 22}};
        many.Add(m);
    }
    seeds.push_back({"upxd_chunk", "sixty-one-models", Str(many.Build())});
    animkit::UpxdWriter points;
    animkit::ModelDesc three;
    three.points = {{1, 0}, {2, 1}};
    // States three points where two are given.
    three.pointCountField = 3;
    points.Add(three);
    seeds.push_back({"upxd_chunk", "three-points", Str(points.Build())});

    // The first byte picks one of the four text parsers, 0 to 3, and the rest is the text for it.
    auto text = [](char parser, const std::string& body) { return std::string(1, parser) + body; };
    seeds.push_back({"anim_text", "skm", text(0, animkit::KeywordText({{"MAGIC", ""}, {"IDLE", "M_IDLE"},
                                                                         {"JOG_F", "M_JOG"}, {"MIN", "0.5"},
                                                                         {"MAX_VERTICAL_BLEND", "0.7"}}))});
    seeds.push_back({"anim_text", "macro-list",
                     text(1, "MACROFILE ANIMS\\M.TXT\nMACROFILE ANIMS\\M.TXT\nNAME WALK EVENT 0.5 4\nEND\n")});
    seeds.push_back({"anim_text", "macro",
                     text(2, animkit::KeywordText({{"NAME", "WALK"}, {"SLOT#", "2"}, {"BLENDIN", "0.25"},
                                                   {"DYNAMICBLENDIN", "TRUE"}, {"BLENDTYPE", "OVERLAP"},
                                                   {"ZEROBLENDOK", "true"}, {"FADEUP", "TRUE"},
                                                   {"EVENT", "0.1 1"}, {"EVENT", "0.2 2"}, {"EVENT", "0.3 3"},
                                                   {"EVENT", "0.4 4"}, {"EVENT", "0.5 5"}, {"WOBBLE", ""}}))});
    // One lookup text for both seeds; only the line ends differ when it is written.
    animkit::LookupWriter lookup;
    lookup.Line("// comment").Skeleton("female").Condition("eACond_Crouch").Carry("eACarry_Rifle");
    lookup.Entry("eAct_Idle", "BLOCK").Entry("eAct_Walk", "W/ALK", {"eAnimFlag_Repeat", "eAnimFlag_Overlay"});
    lookup.Drive("eADrive_Sedan", "eACarry_Default").Entry("eAct_Drive", "DRIVE", {"eAnimFlag_Aiming"});
    lookup.EndFile();
    seeds.push_back({"anim_text", "lookup-lf", text(3, lookup.Text())});
    seeds.push_back({"anim_text", "lookup-crlf", text(3, lookup.Text(true))});
}

}  // namespace

// The director target: a set-up length, the director section's bytes, the replay's length,
// the manual flag, then steps (see fuzz/kit/DirectorFuzz.cpp).
class DirectorSteps {
public:
    // A command step is three bytes: the code 0, the command's index and the argument plus 2, so
    // the lowest argument that fits is -2.
    DirectorSteps& Command(const char* command, int argument = 0) {
        bytes_ += '\0';
        bytes_ += static_cast<char>(DirectorFuzzCommandIndex(command));
        bytes_ += static_cast<char>(argument + 2);
        return *this;
    }
    // Stores n - 1 in one byte, so a step can stand for 1 to 256 ticks; 120 is stored as 119.
    DirectorSteps& Ticks(int n) {
        bytes_ += '\2';
        bytes_ += static_cast<char>(n - 1);
        return *this;
    }
    // Step code 3; the index has to fit one byte.
    DirectorSteps& Untrack(int index) {
        bytes_ += '\3';
        bytes_ += static_cast<char>(index);
        return *this;
    }
    // Step code 5, without an operand.
    DirectorSteps& Frame() {
        bytes_ += '\5';
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Puts the parts together in the order the target reads them. The section has no length, since the
// target works it out from the set-up length; a section of another size would shift all that
// follows.
std::string DirectorSeed(uint16_t setupLength, const std::vector<std::uint8_t>& section, uint16_t length,
                         bool manual, const DirectorSteps& steps) {
    std::string out;
    // Low byte first, by hand, so the host's byte order plays no part.
    out += static_cast<char>(setupLength & 0xFF);
    out += static_cast<char>(setupLength >> 8);
    out += Str(section);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(manual ? 1 : 0);
    return out + steps.Bytes();
}

void AddDirectorSeeds(std::vector<Seed>& seeds) {
    // Five records with times from 0 to 400 in steps of 100, well inside the replay length of 900
    // used below.
    KeyframeSectionWriter cut;
    cut.Record(0, 1, 0, 1.0f, 0.0f, 1);
    cut.Record(1, 3, 100, 0.5f, 0.2f, kNoTarget, {0, 5, 0, 0.5f, 1.2f, 2.0f});
    cut.Record(2, 10, 200, -1.0f, -1.0f, kNoTarget);
    cut.Record(3, 4, 300, 1.0f, 0.0f, 0xC0000003u);
    cut.Record(4, 6, 400, 0.8f, 0.0f, 1, {1, 2, 3, 1.5f, 0, 0});
    cut.Count(5);
    // A walk through the editing commands, stopping and playing in turn. Several seeds below reuse
    // it on sections of another state.
    DirectorSteps edits;
    edits.Command("fd_stop").Command("fd_newcamera").Command("fd_selectcamera", 3).Command("fd_zoomup");
    edits.Command("fd_togglecarlock").Command("fd_ok").Ticks(120).Command("fd_stop").Command("fd_editcamera");
    edits.Command("fd_setstarttime").Command("fd_starttime_back").Command("fd_starttime_end");
    edits.Command("fd_starttime_forward").Command("fd_starttime_accept").Command("fd_play").Ticks(16);
    edits.Command("igcs_enter").Ticks(16).Command("igcs_leave").Untrack(2).Frame().Command("fd_auto").Ticks(16);
    edits.Command("fdd_delete").Command("fdd_dot_zoom", 3).Frame();
    seeds.push_back({"director_section", "cut", DirectorSeed(0, cut.Section(), 900, true, edits)});
    // The same cut as a whole replay block, so that the other target meets a filled director
    // section too.
    seeds.push_back({"replay_buffer", "director-cut", Trimmed(cut.Block())});

    KeyframeSectionWriter full;
    std::vector<int32_t> ticks;
    // 145 records, 7 ticks apart; the last is at 144 * 7 = 1008, before the length of 1500.
    for (int32_t i = 0; i < 145; ++i) ticks.push_back(i * 7);
    full.Chases(ticks, 0x40000002u);
    DirectorSteps autos;
    autos.Command("igcs_enter").Ticks(8).Command("igcs_leave").Untrack(0).Untrack(0).Ticks(16).Frame();
    seeds.push_back({"director_section", "full", DirectorSeed(0, full.Section(), 1500, false, autos)});

    KeyframeSectionWriter endless;
    endless.Chases({0, 50}, 1);
    // The two records stay, but the count says 0xFFFFFFFF.
    endless.Count(0xFFFFFFFFu);
    seeds.push_back({"director_section", "count-outside", DirectorSeed(0, endless.Section(), 100, true, edits)});
    // Puts the good count back first, so the next defect stands alone.
    endless.Count(2);
    // Skips the 4-byte count and the first record of 44 bytes and changes the float 8 bytes into
    // the second record.
    endless.Float(4 + 44 + 8, 1e30f);
    seeds.push_back({"director_section", "endless-speed", DirectorSeed(0, endless.Section(), 100, true, edits)});
    // A set-up length of 50960 goes with no section bytes at all.
    seeds.push_back({"director_section", "no-section", DirectorSeed(50960, {}, 100, true, edits)});
    // 50960 - 1024 = 49936. The writer and the seed have to be given the same number, as it
    // decides how large the section is.
    KeyframeSectionWriter two(50960 - 16 * 8 * 8);
    two.Chases({0, 1}, 1);
    seeds.push_back({"director_section", "small", DirectorSeed(50960 - 16 * 8 * 8, two.Section(), 30, true, edits)});
}

// character_state_record: both forms as the game writes them, a free record holding the airborne
// condition (which the game writes as standing), and records the reader refuses. The last byte
// also picks the spawns' category.
void AddCharacterSeeds(std::vector<Seed>& seeds) {
    using charkit::CharacterStateWriter;
    // The forward vector has length 1, since 0.36 + 0.64 = 1.
    const float position[3] = {12.5f, 1.0f, -40.25f}, forward[3] = {0.6f, 0.0f, 0.8f};
    const float offset[3] = {-0.45f, 0.3f, 0.2f};
    auto add = [&](const char* name, const CharacterStateWriter& w) {
        seeds.push_back({"character_state_record", name, Str(w.Bytes())});
    };
    // The first argument is the condition: records with 1 and 3 stand for standing and crouching,
    // 6 for airborne, and 10 is one that the reader refuses.
    add("free-standing", CharacterStateWriter::Free(1, 12, position, forward));
    add("free-crouched-player", CharacterStateWriter::Free(3, 0, position, forward));
    add("attached-driver", CharacterStateWriter::Attached(7, 8, offset, 1));
    add("attached-boat-passenger", CharacterStateWriter::Attached(7, 10, offset, 17));
    add("free-airborne", CharacterStateWriter::Free(6, 1, position, forward));
    add("free-longer-buffer", CharacterStateWriter::Free(9, 5, position, forward).Byte(1, 0x80));
    // A free record of 28 bytes with its first byte changed to the attached form, so form and
    // length disagree.
    add("attached-in-28-bytes", CharacterStateWriter::Free(2, 0, position, forward).Byte(0, 1).Word(16, 9));
    // One byte short of the 28 of a free record.
    add("free-short", CharacterStateWriter::Free(1, 12, position, forward).Cut(27));
    add("condition-ten", CharacterStateWriter::Free(10, 12, position, forward));
    add("drive-eighteen", CharacterStateWriter::Attached(7, 8, offset, 18));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 20 lies inside the forward vector, so one part of it becomes NaN.
    add("nan-forward", CharacterStateWriter::Free(1, 12, position, forward).Float(20, nan));
}

// profile_block: the default block as the writer types it, blocks with other settings, a refused
// one and a short one. menu_sound_files: both 8-byte files, a silent sample and a foreign magic.
void AddFrontEndOptionSeeds(std::vector<Seed>& seeds) {
    using testkit::ProfileBlockWriter;
    // The unchanged default block; the seeds after it each start from the same defaults.
    seeds.push_back({"profile_block", "defaults", ProfileBlockWriter().Bytes()});
    seeds.push_back({"profile_block", "display-800x600",
                     ProfileBlockWriter().DisplayMode(1, 800, 600, 60, 22).Bytes()});
    ProfileBlockWriter device;
    device.I32(ProfileBlockWriter::kDeviceIndex, 1).Text(ProfileBlockWriter::kDeviceName, "HEADLESS");
    // Another sample rate, EAX switched on, and one byte set by its plain offset, 364 + 47 = 411.
    device.I32(ProfileBlockWriter::kSampleRate, 11025).U8(ProfileBlockWriter::kEax, 1).U8(364 + 47, 1);
    seeds.push_back({"profile_block", "device-and-cheats", device.Bytes()});
    // 101, one more than a percentage can be.
    seeds.push_back({"profile_block", "volume-101", ProfileBlockWriter().I32(ProfileBlockWriter::kMusicVolume, 101).Bytes()});
    // The first 512 bytes of the default block.
    seeds.push_back({"profile_block", "short", ProfileBlockWriter().Bytes().substr(0, 512)});
    seeds.push_back({"menu_sound_files", "menu", testkit::MenuSoundFile(3, 0, 1, 2)});
    // -1 in place of the last sample number gives a menu without that sound.
    seeds.push_back({"menu_sound_files", "menu-silent-back", testkit::MenuSoundFile(3, 0, 1, -1)});
    seeds.push_back({"menu_sound_files", "music", testkit::MusicBankFile(3, 4, 2, 1)});
    seeds.push_back({"menu_sound_files", "foreign", testkit::MenuSoundFile(3, 0, 1, 2, "01SX")});
}

// hud_layout: a corner radar with bars, icons and texts, every type 0-31 once, and refused files
// (wrong magic, 64 elements, a record of class 3, records beyond the file).
void AddHudLayoutSeeds(std::vector<Seed>& seeds) {
    using testkit::HudLayoutWriter;
    using testkit::HudRecordSpec;
    // A layout as a game screen would have it, with images and texts in one list and types that
    // don't repeat.
    HudLayoutWriter corner;
    corner.Add(HudRecordSpec::Image(15, 0.7f, 0.05f, 160, 120))
        .Add(HudRecordSpec::Image(1, 0.05f, 0.9f, 100, 8, 1))
        .Add(HudRecordSpec::Image(2, 0.05f, 0.93f, 100, 8, 1))
        .Add(HudRecordSpec::Text(12, 1, 0.5f, 0.05f))
        .Add(HudRecordSpec::Text(13, 2, 0.8f, 0.9f))
        .Add(HudRecordSpec::Image(17, 0.0f, 0.0f, 32, 32, 5));
    seeds.push_back({"hud_layout", "corner-radar", corner.Bytes()});
    HudLayoutWriter all;
    // Types 0 to 31 once each, odd ones as text and even ones as image. y grows by 0.02 per type,
    // up to 0.62, so the elements don't share a place.
    for (int16_t type = 0; type < 32; ++type) {
        HudRecordSpec r = type % 2 ? HudRecordSpec::Text(type, uint16_t(type), 0.1f, 0.02f * type)
                                   : HudRecordSpec::Image(type, 0.1f, 0.02f * type, 64, 8, uint8_t(type));
        r.group = uint8_t(type % 16);
        // Each third element, starting with type 0, is hidden.
        r.visible = uint8_t(type % 3 != 0);
        all.Add(r);
    }
    seeds.push_back({"hud_layout", "every-type", all.Bytes()});
    seeds.push_back({"hud_layout", "wrong-magic", HudLayoutWriter().Magic(0x12345678u).Add(HudRecordSpec::Image(15, 0, 0, 8, 8)).Bytes()});
    HudLayoutWriter many;
    // 64 elements, with each of the 32 types used twice.
    for (int i = 0; i < 64; ++i) many.Add(HudRecordSpec::Image(int16_t(i % 32), 0.1f, 0.1f, 8, 8));
    seeds.push_back({"hud_layout", "count-64", many.Bytes()});
    HudRecordSpec odd = HudRecordSpec::Image(3, 0, 0, 8, 8);
    odd.elementClass = 3;
    // A good element comes first, so the record of class 3 is met after the reading has begun.
    seeds.push_back({"hud_layout", "class-3", HudLayoutWriter().Add(HudRecordSpec::Image(15, 0, 0, 8, 8)).Add(odd).Bytes()});
    // Nine records are stated in a file with one.
    seeds.push_back({"hud_layout", "beyond-file", HudLayoutWriter().Add(HudRecordSpec::Image(15, 0, 0, 8, 8)).Count(9).Bytes()});
}

// script_set_pieces: "EM__" containers with set-piece nodes: cone courses of kinds 3 and 4 (good,
// short of their records, overcounted), trains starting at both ends of the long route and on the
// short one, and the prop-record nodes with and without "EMPR".
void AddSetPieceSeeds(std::vector<Seed>& seeds) {
    // Adds the EMPR chunk only on request, so the nodes that need prop records can also be tried
    // without them.
    auto em = [](const testkit::LeldWriter& w, bool props) {
        testkit::ChunkWriter container;
        container.AddContainer("LELD", w.Build());
        if (props) {
            Bytes empr(4, 0);
            // After four zero bytes come nine words, three records of three: (5, 3, 0), (6, 3, 1)
            // and (7, 3, 0).
            for (uint32_t word : {5u, 3u, 0u, 6u, 3u, 1u, 7u, 3u, 0u})
                for (int b = 0; b < 4; ++b) empr.push_back(uint8_t(word >> (8 * b)));
            container.Add("EMPR", empr);
        }
        return Str(container.BuildImageV3());
    };
    // The count in the header and the number of records are separate arguments, so the two can be
    // made to disagree. Kind and count are stored in one byte each.
    auto cones = [](uint16_t kind, uint16_t count, int records) {
        Bytes blob(16, 0);
        blob[0] = uint8_t(kind);
        blob[4] = uint8_t(count);
        for (int i = 0; i < records; ++i) {
            // Cones come in pairs at x -3 and 3, which makes a gate 6 wide, and each pair is 10
            // farther along z: records 0 and 1 at 10, records 2 and 3 at 20.
            const float f[4] = {float(i % 2) * 6.0f - 3.0f, 0.0f, 10.0f * float(i / 2 + 1), 1.0f};
            const auto* b = reinterpret_cast<const uint8_t*>(f);
            blob.insert(blob.end(), b, b + 16);
        }
        return blob;
    };
    struct Course {
        const char* name;
        uint16_t kind, count;
        int records;
    };
    // The good kind 4 course has 4 records for a count of 2, and its short form has 3. Kind 3 has
    // one record per count in the good form; the overcounted one states 40 for 2.
    for (const Course& c : {Course{"gate-kind3", 3, 3, 3}, Course{"gate-kind4", 4, 2, 4},
                            Course{"gate-kind4-short", 4, 2, 3}, Course{"gate-kind3-overcounted", 3, 40, 2}}) {
        testkit::LeldWriter w;
        w.Actor(2, 0, 1, 1);
        w.Node(132)
            .Wires("pWireCollection", w.WireBlock({}))
            .Word("pAction", 1)
            .Actor("pVehicle", 0)
            .Word("pLeadTime", 0)
            .Word("pStartTime", 5)
            .Blob("pConeData", cones(c.kind, c.count, c.records), 4);
        seeds.push_back({"script_set_pieces", c.name, em(w, false)});
    }
    // The fields that differ between the trains; velocity, car and prop numbers are the same for
    // each.
    struct Train {
        const char* name;
        uint32_t direction, track, missionType;
        float startingPos;
    };
    // Direction 0: no "pDirection", so that the train runs backward and negates the start segment
    // taken from a starting position that is no whole number in range, or the lowest one there is.
    for (const Train& t : {Train{"train-long-start", 1, 1, 1, 0.0f}, Train{"train-long-end", 2, 1, 2, 2.5f},
                           Train{"train-short-boarding", 1, 2, 1, 0.25f},
                           Train{"train-start-nan", 0, 2, 1, std::numeric_limits<float>::quiet_NaN()},
                           Train{"train-start-3e9", 0, 1, 1, 3.0e9f}, Train{"train-start-lowest", 0, 2, 1, -2147483648.0f}}) {
        testkit::LeldWriter w;
        w.Actor(2, 0, 1, 1);
        testkit::PropertyBlock& node = w.Node(123);
        node.Wires("pWireCollection", w.WireBlock({}));
        // The property is left out altogether for direction 0, as a stored 0 would be a different
        // input.
        if (t.direction != 0) node.Word("pDirection", t.direction);
        node.Word("pTrackSegment", t.track)
            .Word("pMissionType", t.missionType)
            .Float("pStartingPos", t.startingPos)
            .Float("pInitialVelocity", 12.0f)
            .Word("pNumberOfCars", 12)
            .Word("pNumPropModels", 7)
            .Word("pPropsPerCar", 4)
            .Actor("pZone", 0);
        // The prop records are always included here, since the trains carry props.
        seeds.push_back({"script_set_pieces", t.name, em(w, true)});
    }
    // Three actors of the given id words, four set pieces naming them.
    auto setPieces = [](testkit::LeldWriter& w, const uint32_t (&ids)[3][2]) -> const testkit::LeldWriter& {
        // The actors are numbered 0 to 2 in the order of adding; the nodes below name them by
        // these numbers.
        for (uint32_t i = 0; i < 3; ++i) w.Actor(2, i, ids[i][0], ids[i][1]);
        const uint32_t none = w.WireBlock({});
        // Equal minimum and maximum force again, as in the damage meter seed, so their difference
        // is 0.
        w.Node(126).Wires("pWireCollection", none).Actor("pVehicle", 0).Actor("pZone", 1).Float("pMinForce", 10.0f)
            .Float("pMaxForce", 10.0f).Float("pHealth", 1.0f).Float("pDelay", 0.5f);
        w.Node(119).Wires("pWireCollection", none).Actor("pBoat", 0).Actor("pDoor", 1).Actor("pLift", 2)
            .Word("pDropBoat", 0);
        w.Node(120).Wires("pWireCollection", none).Float("pSpeed", 0.5f);
        w.Node(113).Wires("pWireCollection", none).Actor("pCameraMarker", 0);
        // Returns the writer it was given, so that the call can stand inside em(...) while the
        // writer lives in the caller.
        return w;
    };
    const uint32_t plainIds[3][2] = {{1, 1}, {1, 2}, {1, 3}};
    // Runs the same set pieces without and with the prop records, under two names.
    for (bool props : {false, true}) {
        testkit::LeldWriter w;
        seeds.push_back({"script_set_pieces", props ? "props" : "missing-props", em(setPieces(w, plainIds), props)});
    }
    // Word A 0x80000000 with a negative word B: the id's sum wraps past the signed 64-bit range.
    const uint32_t topBitIds[3][2] = {{0x80000000u, 0x80000000u}, {0x80000000u, 0xFFFFFFFFu}, {1, 3}};
    testkit::LeldWriter topBits;
    seeds.push_back({"script_set_pieces", "actor-id-top-bits", em(setPieces(topBits, topBitIds), true)});
}

// Collects the seeds in memory first and writes them afterwards. Returns 2 for wrong usage, 1 when
// a file can't be written and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::vector<Seed> seeds;
    AddFileServiceSeeds(seeds);
    AddHudLayoutSeeds(seeds);
    AddPhysicsSeeds(seeds);
    AddChunkSeeds(seeds);
    AddLzSeeds(seeds);
    AddTextFileSeeds(seeds);
    AddReplaySeeds(seeds);
    AddRoadSeeds(seeds);
    AddTrafficRecordingSeeds(seeds);
    AddNavGridSeeds(seeds);
    AddTextureSeeds(seeds);
    AddOccluderAndFontSeeds(seeds);
    AddRenderPackageSeeds(seeds);
    AddWorldSeeds(seeds);
    AddVehicleSeeds(seeds);
    AddVehicleBodySeeds(seeds);
    AddCarRecordSeeds(seeds);
    AddRenderSettingSeeds(seeds);
    AddSoundSeeds(seeds);
    AddCitySeeds(seeds);
    AddSectorSeeds(seeds);
    AddSectionAndWaterSeeds(seeds);
    AddMusicSeeds(seeds);
    AddLevelSoundSeeds(seeds);
    AddDamageSeeds(seeds);
    AddMissionSeeds(seeds);
    AddMissionActorSeeds(seeds);
    AddMissionObjectSeeds(seeds);
    AddMissionCharacterSeeds(seeds);
    AddMissionLogicSeeds(seeds);
    AddScriptVehicleNodeSeeds(seeds);
    AddSetPieceSeeds(seeds);
    AddScriptNodesSeeds(seeds);
    AddPadRecordingSeeds(seeds);
    AddAnimationSeeds(seeds);
    AddAnimationDataSeeds(seeds);
    AddDirectorSeeds(seeds);
    AddCharacterSeeds(seeds);
    AddFrontEndOptionSeeds(seeds);
    AddGuiScreenSeeds(seeds);
    std::vector<std::string> targets;
    for (const Seed& seed : seeds) {
        // Compares with the last target only, so a target whose seeds come in separate runs, such
        // as replay_buffer, is listed more than once. Its empty seed is then written again to the
        // same file and counted again in the final number.
        if (targets.empty() || targets.back() != seed.target) targets.push_back(seed.target);
    }
    // Goes over the separate list, because appending to seeds while looping over it would
    // invalidate the loop.
    for (const std::string& target : targets) seeds.push_back({target, "empty", ""});
    for (const Seed& seed : seeds) {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / seed.target;
        // Succeeds quietly when the folder exists, so the program can be run again over an older
        // corpus.
        std::filesystem::create_directories(folder);
        // Binary mode keeps line ends as they are, and truncation removes what a longer earlier
        // seed left behind. Files of seeds that no longer exist are not deleted.
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s/%s\n", seed.target.c_str(), seed.name.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds\n", seeds.size());
    return 0;
}
