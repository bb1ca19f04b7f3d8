#include "render/DisplayManager.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"

VELKOR_REGISTER_SERVICE(DisplayManager, CreateOnHeap<DisplayManager>);

DisplayManager::~DisplayManager() {
    while (head_ >= 0) {
        DisplayDevice* device = nodes_[head_].device;
        ReleaseDevice(&device);
    }
}

void DisplayManager::Init() { primary_ = nullptr; }

bool DisplayManager::Append(DisplayDevice* device) {
    if (!poolReady_) {
        for (int i = 0; i < kMaxDevices; ++i) nodes_[i] = {nullptr, -1, i + 1 < kMaxDevices ? i + 1 : -1};
        free_ = 0;
        poolReady_ = true;
    }
    if (free_ < 0) {
        platform::DebugOutput("DisplayManager: the device list is full\n");
        return false;
    }
    const int node = free_;
    free_ = nodes_[node].next;
    nodes_[node] = {device, tail_, -1};
    if (tail_ >= 0) {
        nodes_[tail_].next = node;
    } else {
        head_ = node;
    }
    tail_ = node;
    return true;
}

void DisplayManager::Remove(DisplayDevice* device) {
    for (int node = head_; node >= 0; node = nodes_[node].next) {
        if (nodes_[node].device != device) continue;
        const int previous = nodes_[node].previous;
        const int next = nodes_[node].next;
        if (previous >= 0) {
            nodes_[previous].next = next;
        } else {
            head_ = next;
        }
        if (next >= 0) {
            nodes_[next].previous = previous;
        } else {
            tail_ = previous;
        }
        nodes_[node] = {nullptr, -1, free_};
        free_ = node;
        return;
    }
}

int DisplayManager::DeviceCount() const {
    int count = 0;
    for (int node = head_; node >= 0; node = nodes_[node].next) ++count;
    return count;
}

DisplayDevice* DisplayManager::CreateDevice() {
    DisplayDevice* device = CreateService<DisplayDevice>(ServiceId::DisplayDevice);
    if (!device) return nullptr;
    primary_ = device;
    if (!Append(device)) {
        primary_ = nullptr;
        ServiceTable::Destroy(ServiceId::DisplayDevice);
        return nullptr;
    }
    if (device->Create() != 0) {
        ReleaseDevice(&device);
        return nullptr;
    }
    return device;
}

void DisplayManager::ReleaseDevice(DisplayDevice** reference) {
    if (!reference || !*reference) return;
    DisplayDevice* device = *reference;
    *reference = nullptr;
    Remove(device);
    if (device == primary_) primary_ = nullptr;
    // The primary lives in service slot 2; destroying it through the table clears the slot.
    if (ServiceTable::Get(ServiceId::DisplayDevice) == device) {
        ServiceTable::Destroy(ServiceId::DisplayDevice);
    } else {
        DestroyPooled(device);
    }
}

void DisplayManager::PresentAll() {
    for (int node = head_; node >= 0; node = nodes_[node].next) nodes_[node].device->DrawFrame();
}
