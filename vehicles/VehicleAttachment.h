#pragma once
// Attachment records (doors, bonnet, boot, ramps that move about the body) and the
// attachment animations that swing them about their hinges.
#include <cstdint>

#include "core/Matrix.h"

struct VehicleAttachment {
    Mat44 matrixA = Mat44::Identity();  // current matrix relative to the rest frame
    Mat44 matrixB = Mat44::Identity();  // matrix A of the previous tick
    uint8_t atRest = 1;                 // use the rest pose
    uint8_t driven = 0;                 // use matrix A directly
    uint8_t previousAtRest = 1;
    uint8_t previousDriven = 0;
};

struct AttachmentAnimation {
    static constexpr uint32_t kStartFromHinge = 0x1;
    static constexpr uint32_t kEndAtHinge = 0x2;
    static constexpr uint32_t kSuppliedMatrices = 0x10;

    int32_t attachmentId = 0;
    float delay = 0.0f;      // seconds before it runs
    float remaining = 0.0f;  // seconds
    float startFactor = 0.0f;  // quarter turns
    float endFactor = 0.0f;
    uint32_t flags = 0;
    float inverseDuration = 0.0f;  // 0 for a duration of 0 or less: the end pose at once
    uint32_t spare = 0;
    Mat44 matrixA = Mat44::Identity();  // start pose
    Mat44 matrixB = Mat44::Identity();  // end pose

    // Progress s of the pose blend (1 when there is no duration).
    float Progress() const { return inverseDuration > 0.0f ? 1.0f - remaining * inverseDuration : 1.0f; }
};

// What StartAnimation takes: the fields of a new animation before its poses are set.
struct AttachmentAnimationRequest {
    int32_t attachmentId;
    float delay;
    float duration;
    float startFactor;
    float endFactor;
    uint32_t flags;
    Mat44 matrixA;
    Mat44 matrixB;
};

// Payload of event 22: an animation between two supplied poses.
struct AttachmentPoseEvent {
    int32_t attachmentId;
    float delay;
    float duration;
    uint32_t pad;
    Mat44 matrixA;  // from byte 16
    Mat44 matrixB;
};
static_assert(sizeof(AttachmentPoseEvent) == 144);

// Payload of event 4: show (flag non-zero) or hide a part.
struct PartVisibilityEvent {
    int32_t partIndex;
    int32_t flag;
};

// Vehicle event kinds handled by the core vehicle.
enum VehicleEventKind : int32_t {
    kEventPartVisibility = 4,
    kEventStartAnimation = 6,
    kEventFlagOn = 13,
    kEventFlagOff = 14,
    kEventPoseAnimation = 22,
    kEventBodyEventOn = 24,
    kEventBodyEventOff = 25,
};
