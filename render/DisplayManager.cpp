/*
 * Keeps the display devices in a doubly linked list inside a fixed node array, with array indices
 * as links and -1 as the end. CreateDevice obtains a device through the service table, appends it
 * and then runs its checked creation; ReleaseDevice unlinks and destroys it. PresentAll draws one
 * frame per listed device, in the order they were appended.
 */
#include "render/DisplayManager.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"

VELKOR_REGISTER_SERVICE(DisplayManager, CreateOnHeap<DisplayManager>);

DisplayManager::~DisplayManager() {
    // Each release unlinks the head node, so m_head advances until it reaches -1.
    while (m_head >= 0) {
        DisplayDevice* device = m_nodes[m_head].device;
        ReleaseDevice(&device);
    }
}

void DisplayManager::Init() { m_primary = nullptr; }

bool DisplayManager::Append(DisplayDevice* device) {
    if (!m_poolReady) {
        // Free nodes are chained through next alone: node 0 leads to 1, and the last node holds
        // -1.
        for (int i = 0; i < kMaxDevices; ++i) m_nodes[i] = {nullptr, -1, i + 1 < kMaxDevices ? i + 1 : -1};
        m_free = 0;
        m_poolReady = true;
    }
    if (m_free < 0) {
        platform::DebugOutput("DisplayManager: the device list is full\n");
        return false;
    }
    const int node = m_free;
    m_free = m_nodes[node].next;
    m_nodes[node] = {device, m_tail, -1};
    if (m_tail >= 0) {
        m_nodes[m_tail].next = node;
    } else {
        m_head = node;
    }
    m_tail = node;
    return true;
}

// A device that is not in the list leaves it unchanged.
void DisplayManager::Remove(DisplayDevice* device) {
    for (int node = m_head; node >= 0; node = m_nodes[node].next) {
        if (m_nodes[node].device != device) continue;
        const int previous = m_nodes[node].previous;
        const int next = m_nodes[node].next;
        if (previous >= 0) {
            m_nodes[previous].next = next;
        } else {
            m_head = next;
        }
        if (next >= 0) {
            m_nodes[next].previous = previous;
        } else {
            m_tail = previous;
        }
        // The node goes to the front of the free list, so the next Append reuses it first.
        m_nodes[node] = {nullptr, -1, m_free};
        m_free = node;
        return;
    }
}

int DisplayManager::DeviceCount() const {
    int count = 0;
    for (int node = m_head; node >= 0; node = m_nodes[node].next) ++count;
    return count;
}

DisplayDevice* DisplayManager::CreateDevice() {
    DisplayDevice* device = CreateService<DisplayDevice>(ServiceId::DisplayDevice);
    if (!device) return nullptr;
    m_primary = device;
    // On failure the device was never linked, so destroying the service is enough.
    if (!Append(device)) {
        m_primary = nullptr;
        ServiceTable::Destroy(ServiceId::DisplayDevice);
        return nullptr;
    }
    if (device->Create() != 0) {
        // The device is already listed and primary here, so ReleaseDevice must undo both.
        ReleaseDevice(&device);
        return nullptr;
    }
    return device;
}

void DisplayManager::ReleaseDevice(DisplayDevice** reference) {
    if (!reference || !*reference) return;
    DisplayDevice* device = *reference;
    *reference = nullptr;
    // Unlinking comes before destruction, while the pointer still identifies the node.
    Remove(device);
    if (device == m_primary) m_primary = nullptr;
    // The primary lives in service slot 2; destroying it through the table clears the slot.
    if (ServiceTable::Get(ServiceId::DisplayDevice) == device) {
        ServiceTable::Destroy(ServiceId::DisplayDevice);
    } else {
        DestroyPooled(device);
    }
}

void DisplayManager::PresentAll() {
    for (int node = m_head; node >= 0; node = m_nodes[node].next) m_nodes[node].device->DrawFrame();
}
