/*
 * Turns the lookup text into four sorted tables and answers which animation fits a character's
 * situation. Parse cuts the text into words for a Parser, which remembers the current gender,
 * condition, drive and carry and commits a row when an action's entry closes. The entry's flags
 * pick the table, and MakeKey packs the situation into the row's sort key. Find builds the same
 * key and retries with defaults until a row matches. The tables start empty, so Load or Parse has
 * to run first, and a pointer from Find is good only until the tables change again.
 */
#include "animation/AnimationLookup.h"

#include <cstring>
#include <vector>

#include "animation/BlendMacroText.h"
#include "core/Factory.h"
#include "platform/Debug.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(AnimationLookup, CreateOnHeap<AnimationLookup>);

namespace {
// The animation system loads the lookup as soon as it is made.
const LevelServiceFace kLookupStart{[](RootObject* lookup, const char*) { static_cast<AnimationLookup*>(lookup)->Load(); },
                                    nullptr};
const bool kFaceSet = (LevelFaces<LevelServiceFace>::Set(ServiceId::AnimationLookup, &kLookupStart), true);
}  // namespace

// The words are compared by strcmp, so the odd spellings and the one capital EAct_ have to match
// the text letter for letter. A name inserted in the middle would renumber those after it. A list
// shorter than kActionCount would leave null pointers at its end for strcmp to read.
const char* const AnimationLookup::kActionNames[kActionCount] = {
    "eAct_Invalid",  // 0
    "eAct_Default",
    "eAct_Idle",
    "eAct_Bored",
    "eAct_Walk",
    "eAct_WalkBack",
    "eAct_Run",
    "eAct_RunBack",
    "eAct_Turn_Left",
    "eAct_Turn_Right",
    "eAct_Step_Right",  // 10
    "eAct_Step_Left",
    "eAct_Run_Jump",
    "eAct_Run_Land",
    "eAct_Run_Air",
    "eAct_JumpOnSpot_Start",
    "eAct_JumpShort_Start",
    "eAct_JumpOnSpot_Air",
    "eAct_JumpOnSpot_Land",
    "eAct_JumpRunStart_Left45",
    "eAct_JumpRunStart_Right45",  // 20
    "eAct_JumpRunAir_Left45",
    "eAct_JumpRunAir_Right45",
    "eAct_JumpRunEnd_Left45",
    "eAct_JumpRunEnd_Right45",
    "eAct_Run_Back_Strafe_Left",
    "eAct_Run_Back_Strafe_Right",
    "eAct_Run_Forward_Right",
    "eAct_Run_Forward_Left",
    "eAct_Run_Strafe_Left",
    "eAct_Run_Strafe_Right",  // 30
    "eAct_Walk_Forward_Right",
    "eAct_Walk_Forward_Left",
    "eAct_Walk_Back_Right",
    "eAct_Walk_Back_Left",
    "eAct_Step",
    "eAct_Crouch",
    "eAct_StandUp",
    "eAct_RollStart",
    "eAct_RollContinue",
    "eAct_RollEnd",  // 40
    "eAct_RollAbort",
    "eAct_RollStart_Left",
    "eAct_RollEnd_Left",
    "eAct_RollAbort_Left",
    "eAct_RollStart_Right",
    "eAct_RollEnd_Right",
    "eAct_RollAbort_Right",
    "eAct_Press_Button",
    "eAct_Unpress_Button",
    "eAct_Open_Door",  // 50
    "eAct_Unopen_Door",
    "eAct_Die_Fall",
    "eAct_Die_Fall_Get_Up",
    "eAct_Hit_By_Car",
    "eAct_Shove_Door_Start",
    "eAct_Shove_Door_End",
    "eAct_Enter_Vehicle_ReachForDoor",
    "eAct_Enter_Vehicle_OpenDoor",
    "eAct_Enter_Vehicle_ReadyToEnter",
    "eAct_Enter_Vehicle_StartGettingIn",  // 60
    "eAct_Enter_Vehicle_EndGettingIn",
    "eAct_Enter_Vehicle_Pass_ReachForDoor",
    "eAct_Enter_Vehicle_Pass_OpenDoor",
    "eAct_Enter_Vehicle_Pass_StartGettingIn",
    "eAct_Enter_Vehicle_Pass_EndGettingIn",
    "eAct_Enter_Vehicle_Pass_Shuffle",
    "eAct_Exit_Vehicle_StartExit",
    "eAct_Exit_Vehicle_ReachForDoor",
    "eAct_Exit_Vehicle_SlamDoorShut",
    "eAct_Exit_Vehicle_Forced_One",  // 70
    "eAct_Exit_Vehicle_Forced_Two",
    "eAct_Exit_Vehicle_Forced_Three",
    "eAct_Exit_Vehicle_Forced_Four",
    "eAct_ExitVehicle",
    "eAct_ExitVehicle_Door_Close",
    "eAct_Drive",
    "eAct_Reverse",
    "eAct_GetIn",
    "eAct_Hijack",
    "eAct_Hijack_Dead",  // 80
    "eAct_OpenVehicleDoor",
    "eAct_OpenVehicleDoor_Step",
    "eAct_ForcedOutVehicle",
    "eAct_ExitVehicle_Rhs_Shuffle",
    "eAct_ExitVehicle_Rhs_Start",
    "eAct_ExitVehicle_Rhs_Reach_Door",
    "eAct_ExitVehicle_Rhs_Close_Door",
    "eAct_ExitVehicle_Rhs_No_Door",
    "eAct_ExitVehicleBale1",
    "eAct_ExitVehicleBale2",  // 90
    "eAct_ExitVehicleBale3",
    "eAct_ExitVehicleBale4",
    "eAct_Crash1",
    "eAct_Crash2",
    "eAct_Crash3",
    "eAct_Crash4",
    "eAct_ExitVehicleUpsideDown1",
    "eAct_ExitVehicleUpsideDown2",
    "eAct_ExitVehicleUpsideDown3",
    "eAct_ExitVehicleUnderWater1",  // 100
    "eAct_ExitVehicleUnderWater2",
    "eAct_GetOnBike_Start",
    "eAct_GetOnBike_End",
    "eAct_Bike_Stand",
    "eAct_Bike_Ride",
    "eAct_GetOffBike_Start",
    "eAct_GetOffBike_End",
    "eAct_GetOffBike_Rhs_Start",
    "eAct_GetOffBike_Rhs_End",
    "eAct_GetOnBike_Rhs_Start",  // 110
    "eAct_GetOnBike_Rhs_End",
    "eAct_PickUpBike_Left_One_Start",
    "eAct_PickUpBike_Left_One_End",
    "eAct_PickUpBike_Left_Two_Start",
    "eAct_PickUpBike_Left_Two_End",
    "eAct_PickUpBike_Right_One_Start",
    "eAct_PickUpBike_Right_One_End",
    "eAct_PickUpBike_Right_Two_Start",
    "eAct_PickUpBike_Right_Two_End",
    "eAct_PullBike_Left_To_Right",  // 120
    "eAct_PullBike_Right_To_Left",
    "eAct_BikeDie1",
    "eAct_BikeDie2",
    "eAct_BikeDie3",
    "eAct_Drive_Rhs",
    "eAct_Boat_PullUpOnto",
    "eAct_Boat_Steer",
    "eAct_Boat_Reverse_Steer",
    "eAct_Boat_JumpOnTo_Start",
    "eAct_Boat_JumpOnTo_End",  // 130
    "eAct_GunPose",
    "eAct_ReachIn",
    "eAct_PullOut",
    "eAct_ReachIn_TwoHander",
    "eAct_PullOut_TwoHander",
    "eAct_ReachIn_Left",
    "eAct_PullOut_Left",
    "eAct_Reload",
    "eAct_Shoot",
    "eAct_Shoot_Relax_DEPRECATED",  // 140
    "eAct_Shot",
    "eAct_Die",
    "eAct_Die_Left",
    "eAct_Die_Right",
    "eAct_Die_Backwards",
    "eAct_SteerSlow",
    "eAct_SteerFast",
    "eAct_BikeStoppie",
    "eAct_BikeWheelie",
    "eAct_LadderMoveUp",  // 150
    "eAct_LadderMoveDown",
    "eAct_LadderOnBottom",
    "eAct_LadderOffBottom",
    "eAct_LadderOffTop1",
    "eAct_LadderOffTop2",
    "eAct_LadderOnTop1",
    "eAct_LadderOnTop2",
    "eAct_Exit_Vehicle_NoDoor",
    "eAct_Passenger_LeanOut",
    "eAct_Passenger_LeanIn",  // 160
    "eAct_Vehicle_Pass_JumpReady",
    "eAct_Vehicle_Pass_ReadyEnd",
    "eAct_Vehicle_Pass_JumpStart",
    "eAct_Vehicle_Pass_JumpAir",
    "eAct_Vehicle_Pass_JumpLand",
    "eAct_Vehicle_Pass_JumpEnd",
    "eAct_Vehicle_Pass_Firing",
    "eAct_Dive_Left",
    "eAct_ShotAvoid_Left",
    "eAct_Dive_Right",  // 170
    "eAct_ShotAvoid_Right",
    "eAct_GetArrested",
    "eAct_Male_P_Crouch_To_Stand",
    "eAct_Male_P_Stand_To_Crouch",
    "eAct_Male_P_Crouch_Pose",
    "eAct_Male_P_Crouch_Turn_Left",
    "eAct_Male_P_Crouch_Turn_Right",
    "eAct_Male_P_Die_Crouch_Backwards",
    "eAct_Male_P_Die_Backwards",
    "eAct_Corvan_Idle_Standing_Pose",  // 180
    "eAct_Corvan_Idle_Wider_Stance_Pose",
    "eAct_Corvan_Idle_Standing",
    "eAct_Corvan_Idle_Wider_Stance_Idle",
    "eAct_Idle_Standing",
    "eAct_Idle_Weight_Shift",
    "eAct_Idle_FB_Look_Watch",
    "eAct_Idle_FB_Tap_Foot",
    "eAct_Idle_Overlay_Think",
    "eAct_Idle_FB_Scratch",
    "eAct_Idle_Ladder",  // 190
    "eAct_Idle_Crouch",
    "eAct_Idle_Overlay_Curse",
    "EAct_Mission_Animaions_Start",
    "eAct_Male_Stand_to_Kneel",
    "eAct_Male_Kneel_to_Stand",
    "eAct_Male_IGCS_Idle_SportsCar_Passenger",
    "eAct_Male_IGCS_Idle_SportsCar_Driver",
    "eAct_Male_IGCS_Idle_Sedan_Passenger",
    "eAct_Male_IGCS_Idle_Sedan_Driver",
    "eAct_Male_IGCS_MobileAnswer",  // 200
    "eAct_Male_IGCS_MobilePutAway",
    "eAct_Male_IGCS_Mobile_Talk",
    "eAct_Idle_Overlay_Gesture",
    "eAct_Idle_Overlay_Look_Right",
    "eAct_Idle_Overlay_Look_Left",
    "eAct_Idle_Overlay_Confused",
    "eAct_Idle_Overlay_Yes",
    "eAct_Idle_Overlay_No",
    "eAct_Male_Smash_Open_Door",
    "eAct_Male_IGCS_Walk_Stop",  // 210
    "eAct_Male_IGCS_Walk_Close_Door",
    "eAct_Male_IGCS_Walk_Enter_Sedan_Driver",
    "eAct_Male_IGCS_Stumble_01",
    "eAct_Male_Walk_Limp",
    "eAct_Male_IGCS_Flinch_02",
    "eAct_Male_IGCS_Look_Around",
    "eAct_Male_IGCS_M01A_Inc_Cop_01",
    "eAct_Male_IGCS_M01A_Idle_Cop_01",
    "eAct_Male_IGCS_M02A_Int_Cop_01",
    "eAct_Male_IGCS_M05A_Int_Crv_01",  // 220
    "eAct_Male_IGCS_M07A_Int_Crv_01",
    "eAct_Male_IGCS_M07A_Int_Crv_02",
    "eAct_Male_IGCS_M08A_Int_Crv_01",
    "eAct_Male_IGCS_M09A_Int_Crv_01",
    "eAct_Male_IGCS_M11A_Int_Crv_01",
    "eAct_Male_IGCS_M11B_Mid_Crv_01",
    "eAct_Male_IGCS_M11B_Mid_Crv_02",
    "eAct_Male_IGCS_M12A_Int_Crv_01",
    "eAct_Male_IGCS_M12A_Int_Crv_02",
    "eAct_Male_IGCS_M13A_Int_Crv_01",  // 230
    "eAct_Male_IGCS_M14A_Int_Crv_01",
    "eAct_Male_IGCS_M15A_Int_Crv_01",
    "eAct_Male_IGCS_M17A_Int_Crv_01",
    "eAct_Male_IGCS_M18A_Int_Crv_01",
    "eAct_Male_IGCS_M19A_Int_Crv_01",
    "eAct_Male_IGCS_M20A_Int_Crv_01",
    "eAct_Male_IGCS_M21A_Int_Crv_01",
    "eAct_Male_IGCS_M23A_Int_Crv_01",
    "eAct_Male_IGCS_M25A_Int_Crv_01",
    "eAct_Male_IGCS_M25A_Int_Crv_02",  // 240
    "eAct_Male_IGCS_M26A_Int_Crv_01",
    "eAct_Male_IGCS_Mobile_ReachIn",
    "eAct_Male_IGCS_Mobile_PullOut",
    "eAct_Male_IGCS_M16A_Mid_Crv_01",
};

const char* const AnimationLookup::kConditionNames[kConditionCount] = {
    "eACond_Invalid", "eACond_Default", "eACond_Dead",    "eACond_Crouch", "eACond_OnLadder",
    "eACond_Swimming", "eACond_Jumping", "eACond_Sitting", "eACond_Frozen", "eACond_GettingOnToBoat"};

const char* const AnimationLookup::kCarryNames[kCarryCount] = {
    "eACarry_Invalid", "eACarry_Default",   "eACarry_Single_Left", "eACarry_Single_Right", "eACarry_Dual",
    "eACarry_TwoHander", "eACarry_Rifle", "eACarry_Phone",       "eACarry_GLauncher"};

// This list has no invalid entry: its default is position 0. Find does not relax the drive, so a
// row read under one drive answers only requests for that drive.
const char* const AnimationLookup::kDriveNames[kDriveCount] = {
    "eADrive_Default",
    "eADrive_Sedan",
    "eADrive_SportsCar",
    "eADrive_Truck",
    "eADrive_FWD",
    "eADrive_SportsBike",
    "eADrive_CruiserBike",
    "eADrive_ScooterBike",
    "eADrive_Boat",
    "eADrive_FPS",
    "eADrive_Passenger_Sedan",
    "eADrive_Passenger_SportsCar",
    "eADrive_Passenger_Truck",
    "eADrive_Passenger_FWD",
    "eADrive_Passenger_BSL_Sedan",
    "eADrive_Passenger_BSR_Sedan",
    "eADrive_Passenger_HardCoded",
    "eADrive_Passenger_Boat"};

// Position i becomes bit i of the entry's flags, so the order has to follow the AnimFlag values:
// eAnimFlag_Overlay at position 4 gives 1 << 4 = 0x10, which is kAnimFlagOverlay.
const char* const AnimationLookup::kFlagNames[16] = {
    "eAnimFlag_Default",        "eAnimFlag_Repeat",         "eAnimFlag_Reverse",
    "eAnimFlag_PingPong",       "eAnimFlag_Overlay",        "eAnimFlag_Additive",
    "eAnimFlag_Aiming",         "eAnimFlag_InputDriven",    "eAnimFlag_DeleteOldLayer",
    "eAnimFlag_CodeControlled", "eAnimFlag_ContinouslyBlended", "eAnimFlag_Idle",
    "eAnimFlag_PlayUntilEnd",   "eAnimFlag_NeverDynamicBlend", "eAnimFlag_AddNewLayer",
    "eAnimFlag_NoBlending"};

namespace {
constexpr const char* kLookupPath = "ANIMS\\ANIMATIONLOOKUP.TXT";
// A row with this name in place of an animation closes its situation: Find stops there with null
// instead of falling back to a default row.
constexpr const char* kBlock = "BLOCK";

struct Row {
    uint32_t key;
    AnimLookupEntry entry;
};

int IndexIn(const char* token, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(token, names[i]) == 0) return i;
    return -1;
}
}  // namespace

// One table: rows in ascending key order, in a fixed block.
struct AnimationLookup::Table {
    // Ascending by key without duplicates, which the binary search in Find depends on. The
    // constructor reserves the full capacity and Insert stops there, so the block does not move as
    // rows are added, though an insertion in front of a row still shifts it.
    std::vector<Row> rows;
    int capacity = 0;

    const Row* Find(uint32_t key) const {
        int low = 0, high = int(rows.size()) - 1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            if (rows[size_t(middle)].key == key) return &rows[size_t(middle)];
            if (rows[size_t(middle)].key > key)
                high = middle - 1;
            else
                low = middle + 1;
        }
        return nullptr;
    }
    void Insert(const Row& row) {
        // The walk stops at the first key not below the new one, which is either the same
        // situation or the place that keeps the order. Inserting 5 into 2, 4, 9 stops at 9 and
        // gives 2, 4, 5, 9.
        auto at = rows.begin();
        while (at != rows.end() && at->key < row.key) ++at;
        // A repeated situation overwrites the earlier entry, so the last one in the file wins.
        // This comes before the capacity test, so a full table still accepts replacements.
        if (at != rows.end() && at->key == row.key) {
            at->entry = row.entry;
            return;
        }
        if (int(rows.size()) >= capacity) {
            platform::DebugPrintf("AnimationLookup: table of %d entries full, \"%s\" dropped\n", capacity,
                                  row.entry.name);
            return;
        }
        rows.insert(at, row);
    }
};

// The file's state machine, fed one token or one empty line end at a time.
struct AnimationLookup::Parser {
    // kIgnore waits for a section word. kDrive expects a drive and then, in kDriveCarry, a carry;
    // kCarry changes the carry alone. From kAwaitAction an entry runs through kAwaitName and
    // kFlags and back. kStopped is final.
    enum State : int {
        kIgnore, kGender, kCondition, kDrive, kDriveCarry, kCarry, kAwaitAction, kAwaitName, kFlags, kStopped
    };
    Table* tables;
    int state = kIgnore;
    // These hold across sections until the file names another value, so a CARRY section keeps the
    // drive and condition read before it. Gender 0 is the male skeleton.
    uint32_t gender = 0, condition = kDefaultCondition, carry = kDefaultCarry, drive = kDefaultDrive;
    uint32_t action = 0, flags = 0;
    bool flagSeen = false, nameTooLong = false;
    char name[kNameLength + 1] = {};

    bool EntryOpen() const { return state == kAwaitName || state == kFlags; }

    void Commit() {
        if (!EntryOpen()) return;
        state = kAwaitAction;
        if (nameTooLong) {
            platform::DebugPrintf("AnimationLookup: the name of action %u is longer than %d, dropped\n", action,
                                  kNameLength);
            return;
        }
        // The order decides when several kind flags are set: input-driven beats overlay, and
        // overlay beats aiming. Flags 0x0090 carry both input-driven and overlay, so the row goes
        // to the input-driven table.
        const int kind = (flags & kAnimFlagInputDriven) ? kInputDriven
                         : (flags & kAnimFlagOverlay)   ? kOverlay
                         : (flags & kAnimFlagAiming)    ? kAiming
                                                        : kNormal;
        Row row{};
        row.key = MakeKey(action, carry, drive, condition, gender);
        std::memcpy(row.entry.name, name, sizeof name);
        row.entry.flags = flags;
        tables[kind].Insert(row);
    }

    void Token(const char* token, bool tooLong) {
        if (state == kStopped) return;
        // A cut word matches no keyword and is ignored, except where a name is due. There it takes
        // the name's place, so the flags after it still belong to this entry and Commit can report
        // and drop it as a whole.
        if (tooLong) {
            if (state == kAwaitName) {
                nameTooLong = true;
                state = kFlags;
            }
            return;
        }
        // ENDFILE and the section words are tested before the state, so they work in the middle of
        // an entry and cannot serve as animation names.
        if (std::strcmp(token, "ENDFILE") == 0) {
            Commit();
            state = kStopped;
            return;
        }
        const int section = std::strcmp(token, "SKELETON") == 0    ? kGender
                            : std::strcmp(token, "CONDITION") == 0 ? kCondition
                            : std::strcmp(token, "DRIVE") == 0     ? kDrive
                            : std::strcmp(token, "CARRY") == 0     ? kCarry
                                                                   : -1;
        if (section >= 0) {
            // An entry still open when its section ends belongs to the section it was read in.
            Commit();
            state = section;
            return;
        }
        int i;
        switch (state) {
            // The state stays kGender after a match, so words are read as genders until the next
            // section word. A condition leads to kIgnore instead. After either one, a DRIVE or
            // CARRY section has to follow before actions are read.
            case kGender:
                if (std::strcmp(token, "male") == 0) gender = 0;
                if (std::strcmp(token, "female") == 0) gender = 1;
                break;
            case kCondition:
                if ((i = IndexIn(token, kConditionNames, kConditionCount)) >= 0) {
                    condition = uint32_t(i);
                    state = kIgnore;
                }
                break;
            // A drive needs a carry after it: the words DRIVE, eADrive_Sedan, eACarry_Rifle lead
            // to kAwaitAction with drive 1 and carry 6.
            case kDrive:
                if ((i = IndexIn(token, kDriveNames, kDriveCount)) >= 0) {
                    drive = uint32_t(i);
                    state = kDriveCarry;
                }
                break;
            case kDriveCarry:
            case kCarry:
                if ((i = IndexIn(token, kCarryNames, kCarryCount)) >= 0) {
                    carry = uint32_t(i);
                    state = kAwaitAction;
                }
                break;
            case kAwaitAction:
                if ((i = IndexIn(token, kActionNames, kActionCount)) >= 0) {
                    action = uint32_t(i);
                    // This text becomes the row's name if the entry closes before a name arrives.
                    std::strcpy(name, "not set");
                    flags = kAnimFlagDefault;
                    flagSeen = false;
                    nameTooLong = false;
                    state = kAwaitName;
                }
                break;
            // The first word after the action is taken as the name without a check, so a flag word
            // here would be stored as the animation name.
            case kAwaitName:
                std::memset(name, 0, sizeof name);
                if (std::strlen(token) > size_t(kNameLength))
                    nameTooLong = true;
                else
                    std::strcpy(name, token);
                state = kFlags;
                break;
            case kFlags:
                if ((i = IndexIn(token, kFlagNames, 16)) >= 0) {
                    // The first flag replaces the preset default and later ones add to it:
                    // eAnimFlag_Repeat alone gives 0x0002, and with eAnimFlag_Overlay after it
                    // 0x0012.
                    flags = flagSeen ? (flags | (1u << i)) : (1u << i);
                    flagSeen = true;
                }
                break;
            default: break;
        }
    }

    void LineEnd() {
        if (state != kStopped) Commit();
    }
};

AnimationLookup::AnimationLookup() : tables_(new Table[kKindCount]) {
    for (int k = 0; k < kKindCount; ++k) {
        tables_[k].capacity = kCapacity[k];
        tables_[k].rows.reserve(size_t(kCapacity[k]));
    }
}

AnimationLookup::~AnimationLookup() { delete[] tables_; }

// Packs the situation into one number that can be sorted and compared as a whole. The masks keep
// an oversized value out of the next field, but it then wraps: carry 33 gives the same key as
// carry 1. Action 2, carry 1, drive 0, condition 1 and gender 0 give 0x2 | 0x1000 | 0x400000 =
// 0x401002.
uint32_t AnimationLookup::MakeKey(uint32_t action, uint32_t carry, uint32_t drive, uint32_t condition,
                                  uint32_t gender) {
    return (action & 0xFFFu) | (carry & 0x1Fu) << 12 | (drive & 0x1Fu) << 17 | (condition & 0x1Fu) << 22 |
           (gender & 0x1Fu) << 27;
}

int AnimationLookup::Count(int kind) const {
    return kind >= 0 && kind < kKindCount ? int(tables_[kind].rows.size()) : 0;
}

bool AnimationLookup::Load() {
    // Parse only adds and replaces rows, so without this a second Load would keep rows that the
    // new text no longer has.
    for (int k = 0; k < kKindCount; ++k) tables_[k].rows.clear();
    std::vector<char> text;
    if (!ReadAnimTextFile(kLookupPath, text)) {
        platform::DebugPrintf("AnimationLookup: %s cannot be read\n", kLookupPath);
        return false;
    }
    Parse(text.data(), text.size());
    return true;
}

namespace {
// Plain ASCII ranges, independent of the locale. Other characters, apart from a slash, separate
// words, so walk-01 would be read as walk and 01.
bool IsTokenChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

void AnimationLookup::Parse(const char* text, std::size_t size) {
    Parser parser{tables_};
    constexpr std::size_t kTokenCapacity = 255;
    char token[kTokenCapacity + 1];
    std::size_t length = 0;
    bool inToken = false, tooLong = false;
    auto endToken = [&] {
        if (!inToken) return;
        token[length] = '\0';
        parser.Token(token, tooLong);
        inToken = tooLong = false;
        length = 0;
    };
    for (std::size_t i = 0; i < size && parser.state != Parser::kStopped; ++i) {
        // The cast matters: where char is signed, 0xFF would be -1 and fail the line-end test
        // below.
        const auto c = static_cast<unsigned char>(text[i]);
        // With CR LF endings the CR has already ended the word, so the LF closes the entry. With a
        // bare LF right after a word, the entry stays open until a later line end finds no word
        // running.
        if (c == '\n' || c == 0xFF) {
            // A line end that ends a token is no empty pass of its own.
            if (inToken)
                endToken();
            else
                parser.LineEnd();
        } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
            // The slashes end a running word, and the skip stops just before the line end, so the
            // next pass sees that line end with no word running and closes the entry.
            endToken();
            while (i + 1 < size && text[i + 1] != '\n' && static_cast<unsigned char>(text[i + 1]) != 0xFF) ++i;
        } else if (c == '/') {
            // A single slash is dropped without ending the word: ab/cd reads as abcd.
            continue;
        } else if (IsTokenChar(c)) {
            inToken = true;
            if (length < kTokenCapacity)
                token[length++] = char(c);
            else
                tooLong = true;
        } else {
            endToken();
        }
    }
    // Text that stops without a line end still delivers its last word, so ENDFILE works as the
    // very last characters.
    endToken();
}

const AnimLookupEntry* AnimationLookup::Lookup(int kind, uint32_t key) const {
    if (kind < 0 || kind >= kKindCount) return nullptr;
    const Row* row = tables_[kind].Find(key);
    return row != nullptr ? &row->entry : nullptr;
}

// Tries the exact situation, then sets gender, carry and condition to their defaults in turn,
// keeping those already relaxed. Gender 1, carry 6, condition 3 is tried as (1,6,3), (0,6,3),
// (0,1,3) and (0,1,1). A more specific row thus wins over a default one, and the loop ends after
// at most four look-ups because a value already at its default is passed over.
const AnimLookupEntry* AnimationLookup::Find(int kind, uint32_t condition, uint32_t drive, uint32_t carry,
                                             uint32_t action, uint32_t gender) const {
    for (;;) {
        if (const AnimLookupEntry* entry = Lookup(kind, MakeKey(action, carry, drive, condition, gender)))
            return std::strcmp(entry->name, kBlock) == 0 ? nullptr : entry;
        if (gender != 0) {
            gender = 0;
        } else if (carry != kDefaultCarry) {
            carry = kDefaultCarry;
        } else if (condition != kDefaultCondition) {
            condition = kDefaultCondition;
        } else {
            return nullptr;
        }
    }
}
