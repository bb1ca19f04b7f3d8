#pragma once
// The display manager (service 1) owns the display devices of the process; the game creates
// exactly one. The Application creates the manager and asks it for a device at start-up; the
// frame scheduler's present draws a frame on every device.
#include <cstdint>

#include "core/RootObject.h"

class DisplayDevice;

class DisplayManager : public RootObject {
public:
    static constexpr int kMaxDevices = 4;

    // Destroys every device still listed, from the first.
    ~DisplayManager() override;

    // Clears the primary device (the Application's initialisation of the manager).
    void Init();
    // Creates the device into service slot 2, keeps it as primary, lists it and runs its
    // creation; a failed creation releases it again and answers null.
    DisplayDevice* CreateDevice();
    // Unlists the device and destroys it; the caller's pointer is cleared first.
    void ReleaseDevice(DisplayDevice** device);
    // Draws one frame on every listed device, first to last.
    void PresentAll();

    DisplayDevice* Primary() const { return m_primary; }
    int DeviceCount() const;

private:
    // A doubly linked list whose nodes come from its own fixed pool.
    struct Node {
        DisplayDevice* device;
        int previous;
        int next;
    };
    bool Append(DisplayDevice* device);
    void Remove(DisplayDevice* device);

    DisplayDevice* m_primary = nullptr;
    Node m_nodes[kMaxDevices] = {};
    int m_head = -1;
    int m_tail = -1;
    int m_free = 0;
    bool m_poolReady = false;
};
