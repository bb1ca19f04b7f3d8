#pragma once
// The mission file's placed objects ("EMOB"): the stream and one entry per object. Actors bind
// their templates to entries while loading properties; CreateObjects walks the stream once
// when the run starts and makes each object through its template or directly by class,
// appending it to the MissionObjectList. The stream comes from a file: every read stays
// inside it, and a stream that does not fit its classes stops creation where it goes wrong.
// MissionObjectSet: ServiceFactory slot 114 (made by the mission data section); the list:
// slot 104 (made by the mission runtime); the record reader: ObjectFactory 222.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/RootObject.h"

// A read position inside the stream; reads past end fail and leave it unchanged.
struct MissionStreamCursor {
    MissionStreamCursor() = default;
    // Over [from, to), with alignment counted from stream (the stream's first byte; from when
    // null), wherever the buffer holding it lies.
    MissionStreamCursor(const uint8_t* from, const uint8_t* to, const uint8_t* stream = nullptr)
        : position(from), end(to), start(stream ? stream : from) {}

    const uint8_t* position = nullptr;
    const uint8_t* end = nullptr;
    const uint8_t* start = nullptr;
    // The object being read and the file it came from (null: none), so that a complaint about
    // its data can name both.
    uint32_t object = 0;
    const char* file = nullptr;

    // Rounds the position up to a multiple of alignment counted from the stream's start; false
    // when that leaves the stream.
    bool Align(uint32_t alignment);
    bool Read(void* out, uint32_t size);
    bool Skip(uint32_t size);
    uint32_t Left() const { return static_cast<uint32_t>(end - position); }
};

// An object's optional data record: header (size bits 0-15, alignment bits 24-31), then data.
class MissionRecordReader : public RootObject {
public:
    ~MissionRecordReader() override;
    virtual const uint8_t* GetData() const { return data_; }
    virtual uint32_t GetSize() const { return size_; }
    // False when the record does not fit the stream.
    virtual bool Read(MissionStreamCursor& cursor);

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// What every mission object class made by CreateObjects supplies (the mission entity classes).
class MissionStreamObject : public RootObject {
public:
    // Reads the object's own data from the cursor; false when the stream does not hold it.
    virtual bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) = 0;
};

// The part of a mission entity template the object set calls.
class MissionSpawnTemplate {
public:
    virtual ~MissionSpawnTemplate() = default;
    // The object made for class id from the stream, or null when it could not be read.
    virtual MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) = 0;
};

class MissionObjectList : public RootObject {
public:
    static constexpr uint32_t kCapacity = 512;
    ~MissionObjectList() override;
    // False when the list is full.
    virtual bool Add(RootObject* object);
    virtual RootObject* GetAt(uint32_t index) const { return index < count_ ? objects_[index] : nullptr; }
    uint32_t Count() const { return count_; }

private:
    RootObject* objects_[kCapacity] = {};
    uint32_t count_ = 0;
};

class MissionObjectSet : public RootObject {
public:
    static constexpr uint32_t kCapacity = 512;

    struct Entry {
        MissionSpawnTemplate* bound = nullptr;
        MissionRecordReader* record = nullptr;
        MissionStreamObject* object = nullptr;
    };

    ~MissionObjectSet() override;
    // Keeps the stream in place (not owned) and a copy of the name of the file it came from (null:
    // none), which its lines give. Refuses (no entries) a stream StreamFault finds fault with.
    virtual bool Load(const uint8_t* data, uint32_t size, const char* file);
    // The name its lines give the stream's file.
    const char* File() const { return file_.text; }
    // Out-of-range indices are ignored.
    virtual void BindTemplate(MissionSpawnTemplate* bound, uint32_t index);
    // Creates the objects in stream order; stops at the first object that cannot be read or
    // made. The number of objects created.
    virtual uint32_t CreateObjects();
    // Last first; template bindings stay for a restart.
    virtual void DestroyObjects();

    uint32_t EntryCount() const { return count_; }
    const Entry& EntryAt(uint32_t index) const { return entries_[index]; }
    // The class an object type makes (types 1-12), ObjectId(-1) outside; whether it has a record.
    static ObjectId ClassOfType(uint32_t type);
    static bool TypeHasRecord(uint32_t type);
    // The words of its own data an object of the type reads after its record.
    static uint32_t WordsOfType(uint32_t type);
    // Null when the stream at data (where the set will keep it) holds its count of objects of
    // known types, each record and each class's words inside it; else what is wrong.
    static const char* StreamFault(const uint8_t* data, uint32_t size);

private:
    Entry entries_[kCapacity];
    uint32_t count_ = 0;
    uint32_t size_ = 0;
    const uint8_t* data_ = nullptr;
    ChunkSourceName file_;
};
