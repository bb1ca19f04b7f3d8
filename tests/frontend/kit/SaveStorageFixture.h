#pragma once
// A SaveStorage over a temporary program folder that counts its operations and can be told to
// refuse them, report them unfinished or report a chosen error.
#include <cstdint>
#include <string>

#include "core/SaveStorage.h"
#include "core/kit/FileServices.h"

class CountingSaveStorage : public SaveStorage {
public:
    bool ReadFile(const char* fileName, void* buffer, std::uint32_t n) override {
        ++reads;
        return !refuse && SaveStorage::ReadFile(fileName, buffer, n);
    }
    bool WriteFile(const char* fileName, const void* buffer, std::uint32_t n) override {
        ++writes;
        return !refuse && SaveStorage::WriteFile(fileName, buffer, n);
    }
    bool DeleteFolder(const char* saveName) override {
        ++deletes;
        return !refuse && SaveStorage::DeleteFolder(saveName);
    }
    bool IsComplete() const override { return !unfinished; }
    bool IsOk() const override { return !failLater && SaveStorage::IsOk(); }
    std::int32_t LastError() const override { return error >= 0 ? error : SaveStorage::LastError(); }

    void Clear() {
        reads = writes = deletes = 0;
        refuse = unfinished = failLater = false;
        error = -1;
    }

    int reads = 0;
    int writes = 0;
    int deletes = 0;
    bool refuse = false;      // the operation is not accepted
    bool unfinished = false;  // an accepted operation has not completed yet
    bool failLater = false;   // an accepted operation completes unsuccessfully
    std::int32_t error = -1;  // reported instead of the real last error when >= 0
};

class SaveStorageFixture : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        ASSERT_TRUE(storage.Init(1));
    }

    static std::string Bytes(std::size_t n, unsigned seed) {
        std::string bytes(n, 0);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + seed) & 0xff);
        return bytes;
    }

    CountingSaveStorage storage;
};
