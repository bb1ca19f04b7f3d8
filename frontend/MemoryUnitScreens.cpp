/*
 * Runs the dialogue that lists, loads, saves and deletes profiles or replays in the save storage,
 * with one class serving five kinds of screen. Two variables steer it: step_ says what work Update
 * does this tick, and status_ says which page is shown and which commands Handle accepts. A
 * message goes first to Answer, which replies to the menu's queries, and only then to Handle.
 * Loads pass through scratch_ and are checked before they replace live data; a saved or loaded
 * profile is looked up in the storage once more before success is shown. Begin must run before
 * Update, and End waits for the storage and releases it.
 */
#include "frontend/MemoryUnitScreens.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/Factory.h"
#include "core/SaveStorage.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MemoryUnitSaveList.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "input/ReplayBuffer.h"

VELKOR_REGISTER_SERVICE(BootProfileScreen, CreateOnHeap<BootProfileScreen>);
VELKOR_REGISTER_SERVICE(ProfileScreen, CreateOnHeap<ProfileScreen>);
VELKOR_REGISTER_SERVICE(ReplayLoadScreen, CreateOnHeap<ReplayLoadScreen>);
VELKOR_REGISTER_SERVICE(ProfileSaveScreen, CreateOnHeap<ProfileSaveScreen>);
VELKOR_REGISTER_SERVICE(ReplaySaveScreen, CreateOnHeap<ReplaySaveScreen>);

namespace {

using S = ServiceId;
namespace ff = frontend_faces;
using Status = MemoryUnitScreen::Status;
using Operation = MemoryUnitScreen::Operation;
using Kind = MemoryUnitScreen::Kind;
using MemoryUnitStep = MemoryUnitScreen::Step;

// The status pages of "GUI\MUMAIN", by Status (the load question of ProfileScreen apart).
constexpr const char* kMemoryUnitPages[] = {
    "Checking", "NoSave",   "EmptyCard", "LSD1",  "LSD2",      "EnterName", "FileExists",
    "LODyesno", "LODyesno", "LODyesno",  "LSDing", "LSDing",   "LSDing",    "LSDok",
    "LSDok",    "LSDok",    "LSDfailed", "LSDfailed", "LSDfailed", "Corrupt", "ASOffQ"};
// Catches a status added without a page name. It checks only the count, so the order of the table
// must be kept in step with Status by hand.
static_assert(std::size(kMemoryUnitPages) == std::size_t(Status::kAutosaveOff) + 1);

// The storage's error for a damaged file.
constexpr int32_t kMemoryUnitDamaged = SaveFileReader::kErrorNoSuchFile;
// Calls of SaveStorage::Update while waiting for a busy storage at End.
constexpr int kMemoryUnitBusyWait = 100000;

GuiPageManager* MemoryUnitPages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }

// Answers go back to the menu through the front-end context; when Answer does not call this or
// MemoryUnitReplyText, the context keeps the value it had.
void MemoryUnitReplyState(int32_t state) {
    ff::Call(S::FrontEndContext, &FrontEndContextAnswerFace::setStatus, state);
}
void MemoryUnitReplyText(const char16_t* text) {
    ff::Call(S::FrontEndContext, &FrontEndContextAnswerFace::setText, text);
}

void MemoryUnitPost(const char* text) {
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post(text);
}

// The number 1-10 after prefix (in the command, else in the argument): -1 when the command is
// not prefix's, 0 when the number is missing or out of range.
int MemoryUnitRow(const char* command, const char* prefix, const char* argument) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(command, prefix, n) != 0) return -1;
    // Both "mu_file3" and "mu_file" with the argument "3" mean row 3.
    const char* digits = command[n] ? command + n : argument;
    // strtol would also take leading blanks and a sign, so the first character must be a digit.
    if (!digits || *digits < '0' || *digits > '9') return 0;
    char* end = nullptr;
    const long row = std::strtol(digits, &end, 10);
    // Trailing characters spoil the number: "3x" gives 0, not 3.
    if (*end != 0) return 0;
    return row >= 1 && row <= MemoryUnitScreen::kShownEntries ? int(row) : 0;
}

bool MemoryUnitIs(const char* command, const char* text) { return std::strcmp(command, text) == 0; }

}  // namespace

MemoryUnitScreen::MemoryUnitScreen(Kind kind) : kind_(kind) {}

// The bus holds a pointer to the member listener_, which must be withdrawn before the object goes.
MemoryUnitScreen::~MemoryUnitScreen() { Subscribe(false); }

void MemoryUnitScreen::Subscribe(bool on) {
    if (on == subscribed_) return;
    auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
    // Without a bus, or when it refuses, the flag stays false, so nothing is unsubscribed that was
    // never subscribed.
    if (on) subscribed_ = bus && bus->Subscribe(&listener_);
    else {
        if (bus) bus->Unsubscribe(&listener_);
        subscribed_ = false;
    }
}

// The number of bytes StepLoad asks for, so scratch_ must have room for the larger of the two
// blocks.
uint32_t MemoryUnitScreen::DataSize() const { return IsProfile() ? kProfileBlockSize : ReplayBuffer::kBlockSize; }

// Used both to answer the menu's queries and to refuse the command itself, so an action the screen
// lacks cannot be started by a stray message. The two save screens offer save and delete, the
// replay load screen load and delete.
bool MemoryUnitScreen::Offers(Operation operation) const {
    switch (operation) {
        case Operation::kLoad: return kind_ == Kind::kBootProfile || kind_ == Kind::kProfile || kind_ == Kind::kReplayLoad;
        case Operation::kSave: return kind_ != Kind::kReplayLoad;
        case Operation::kDelete: return true;
        default: return false;
    }
}

// The profile screens report the operation's own value; the others have two actions, so their main
// one is 1 and delete is 2.
int32_t MemoryUnitScreen::Mode() const {
    if (operation_ == Operation::kNone) return 0;
    if (kind_ == Kind::kBootProfile || kind_ == Kind::kProfile) return int32_t(operation_);
    if (kind_ == Kind::kReplayLoad) return operation_ == Operation::kLoad ? 1 : 2;
    return operation_ == Operation::kSave ? 1 : 2;
}

// While saving, one free row follows the list for a new name: 3 saves show as 4 rows. A full table
// of 100 gets none, as a further save could not be listed.
int32_t MemoryUnitScreen::ShownCount() const {
    const bool freeSlot = operation_ == Operation::kSave && kind_ != Kind::kReplayLoad && count_ < SaveList::kCapacity;
    return count_ + (freeSlot ? 1 : 0);
}

const char* MemoryUnitScreen::StatusName() const {
    // kNone has no page in the table and must not be used as an index.
    if (status_ == Status::kNone) return "";
    if (status_ == Status::kAskLoad && kind_ == Kind::kProfile) return "LODOyesno";
    return kMemoryUnitPages[int(status_)];
}

void MemoryUnitScreen::Begin() {
    SaveStorage* storage = ServiceTable::Get<SaveStorage>(S::SaveStorage);
    steps_.storage = storage;
    steps_.reader.SetStorage(storage);
    steps_.writer.SetStorage(storage);
    steps_.deleter.SetStorage(storage);
    data_ = nullptr;
    size_ = 0;
    options_ = nullptr;
    replay_ = nullptr;
    target_ = nullptr;
    if (IsProfile()) {
        options_ = ServiceTable::Get<GameOptions>(S::GameOptions);
        if (options_) {
            // The options are committed before their block is used. data_ then points at the live
            // block, not at a copy, so a save writes what the block holds at that moment.
            options_->Commit();
            data_ = reinterpret_cast<uint8_t*>(&options_->Block());
            size_ = kProfileBlockSize;
        }
        target_ = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget);
    } else {
        replay_ = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer);
        // Without a replay buffer data_ stays null, and the save step then reports a failure.
        if (replay_) data_ = replay_->GetRawBlock(&size_);
    }
    count_ = offset_ = 0;
    operation_ = saved_ = Operation::kNone;
    // Text 0 of the generic bank is the folder prefix for profiles, text 1 the one for replays; it
    // decides which folders the list accepts. A missing text becomes an empty prefix.
    const char16_t* prefix =
        ff::Ask<TextBanksFace>(static_cast<const char16_t*>(nullptr), S::TextBanks, &TextBanksFace::text, 0, IsProfile() ? 0 : 1);
    CopyWide(prefix_, prefix ? prefix : u"", kPrefixCapacity);
    name_[0] = 0;
    if (GuiPageManager* pages = MemoryUnitPages()) pages->ShowPage(kStatusLayer);
    step_ = MemoryUnitStep::kStart;
    // Cleared first, because a leftover kEnterName from an earlier run would make SetStatus swap
    // layers when the status layer has just been opened.
    status_ = Status::kNone;
    SetStatus(Status::kChecking);
    ticks_ = 0;
    // Last, so that no message arrives before the state is set up.
    Subscribe(true);
}

void MemoryUnitScreen::End() {
    Subscribe(false);
    if (GuiPageManager* pages = MemoryUnitPages()) {
        if (status_ == Status::kEnterName) pages->HidePage(kNameLayer);
        pages->HidePage(kStatusLayer);
    }
    // A running operation may still be using the storage through the helpers, so it is given a
    // bounded number of updates to finish before they are detached.
    if (SaveStorage* storage = steps_.storage)
        for (int i = 0; i < kMemoryUnitBusyWait && storage->IsBusy(); ++i) storage->Update();
    steps_.storage = nullptr;
    steps_.reader.SetStorage(nullptr);
    steps_.writer.SetStorage(nullptr);
    steps_.deleter.SetStorage(nullptr);
    target_ = nullptr;
}

void ReplaySaveScreen::End() {
    // The base class unsubscribes first, so this screen does not receive the message it posts
    // next.
    MemoryUnitScreen::End();
    MemoryUnitPost("mu_byebye");
}

void MemoryUnitScreen::SetStatus(Status status) {
    GuiPageManager* pages = MemoryUnitPages();
    // Name entry has its own layer. Entering and leaving it swaps the two layers, while a change
    // between other statuses only selects another page.
    if (pages && status == Status::kEnterName && status_ != Status::kEnterName) {
        pages->HidePage(kStatusLayer);
        pages->ShowPage(kNameLayer);
    } else if (pages && status_ == Status::kEnterName && status != Status::kEnterName) {
        pages->HidePage(kNameLayer);
        pages->ShowPage(kStatusLayer);
    }
    status_ = status;
    if (pages) pages->SelectScreenPage(kStatusLayer, StatusName());
    // The minimum display times count from here; a step that leaves the status alone keeps the
    // count running.
    ticks_ = 0;
    // Back at the choice no operation is running, so Mode and the free row of ShownCount start
    // afresh.
    if (status == Status::kChoose) operation_ = Operation::kNone;
}

// Does one step of work per call, then polls the visible page's input. Returns false once the
// screen is finished.
bool MemoryUnitScreen::Update() {
    ++ticks_;
    SaveStorage* storage = steps_.storage;
    switch (step_) {
        case MemoryUnitStep::kStart: step_ = MemoryUnitStep::kEnumerate; break;
        case MemoryUnitStep::kEnumerate:
            // A busy storage is not waited for here; the step is simply tried again next tick.
            if (storage && storage->IsBusy()) break;
            count_ = storage ? SaveList::Enumerate(*storage, prefix_) : 0;
            offset_ = 0;
            step_ = MemoryUnitStep::kChooseStart;
            break;
        case MemoryUnitStep::kChooseStart: {
            // The count began with the checking page, so the time already spent on the listing is
            // included. The boot and profile save screens move on without waiting.
            const bool waits = kind_ == Kind::kProfile || kind_ == Kind::kReplayLoad || kind_ == Kind::kReplaySave;
            if (waits && ticks_ < kCheckingTicks) break;
            step_ = MemoryUnitStep::kWaiting;
            // With no saves the boot screen offers to create one and the replay load screen says
            // the card is empty; the others still show the choice, even if the list is empty.
            if (count_ == 0 && kind_ == Kind::kBootProfile) SetStatus(Status::kNoSave);
            else if (count_ == 0 && kind_ == Kind::kReplayLoad) SetStatus(Status::kEmptyCard);
            else SetStatus(Status::kChoose);
            break;
        }
        case MemoryUnitStep::kNameEntry:
            // When the text entry ends it sends the same command as the menu's accept button, so
            // both ways reach AcceptName through the bus.
            if (!textEntry_.Update()) MemoryUnitPost("char_accept");
            break;
        case MemoryUnitStep::kLoad: StepLoad(); break;
        case MemoryUnitStep::kSave: {
            // No data to write counts as a failed save.
            const int result = data_ ? steps_.writer.Step(FileName(), data_, size_) : SaveFileWriter::kFailed;
            // A success is held back until the saving page has been up for kResultTicks; a failure
            // is shown at once.
            if (result == SaveFileWriter::kWritten && ticks_ >= kResultTicks) {
                if (IsProfile()) {
                    // A profile is not reported as saved yet: StepVerify first looks for the file,
                    // and saved_ tells it which result page to use.
                    saved_ = Operation::kSave;
                    step_ = MemoryUnitStep::kVerify;
                } else {
                    step_ = MemoryUnitStep::kWaiting;
                    SetStatus(Status::kSaved);
                }
            } else if (result == SaveFileWriter::kFailed) {
                step_ = MemoryUnitStep::kWaiting;
                SetStatus(Status::kSaveFailed);
            }
            break;
        }
        case MemoryUnitStep::kDelete: {
            const int result = steps_.deleter.Step();
            // The same minimum display time as for a save.
            if (result == SaveFolderDeleter::kDeleted && ticks_ >= kResultTicks) {
                step_ = MemoryUnitStep::kWaiting;
                SetStatus(Status::kDeleted);
            } else if (result == SaveFolderDeleter::kFailed) {
                step_ = MemoryUnitStep::kWaiting;
                SetStatus(Status::kDeleteFailed);
            }
            break;
        }
        case MemoryUnitStep::kVerify: StepVerify(); break;
        case MemoryUnitStep::kFinish:
            // Locked first: the replay's own settings must not become the player's progress.
            if (auto* options = ServiceTable::Get<GameOptions>(S::GameOptions)) options->SetLocked(true);
            if (replay_) replay_->RestoreForPlayback();
            step_ = MemoryUnitStep::kDone;
            break;
        case MemoryUnitStep::kDone: return false;
        case MemoryUnitStep::kWaiting: break;
    }
    // kFinish reaches kDone inside the switch, and the screen then ends in the same tick without
    // polling its page again.
    if (step_ == MemoryUnitStep::kDone) return false;
    if (GuiPageManager* pages = MemoryUnitPages())
        pages->PollPageInput(status_ == Status::kEnterName ? kNameLayer : kStatusLayer);
    return true;
}

void MemoryUnitScreen::RestoreBackup() {
    // options_ is null on the replay screens, so callers need not ask which kind of data failed.
    if (options_) options_->RestoreBackup();
}

// Reads into scratch_, so a file that is short, damaged or of the wrong kind leaves the live data
// untouched.
void MemoryUnitScreen::StepLoad() {
    const int result = steps_.reader.Step(FileName(), scratch_, DataSize());
    if (result == SaveFileReader::kWorking) return;
    // Keeps the loading page up for its minimum time even if the read is already complete.
    if (result == SaveFileReader::kRead && ticks_ < kResultTicks) return;
    step_ = MemoryUnitStep::kWaiting;
    // Only the failed branch below uses this; without a storage it is the general error.
    const int32_t error = steps_.storage ? steps_.storage->LastError() : SaveStorage::kErrorFailed;
    if (result == SaveFileReader::kRead) {
        // Only a block that passes its checks replaces the live one.
        if (IsProfile()) {
            if (options_ && GameOptions::IsValidProfile(scratch_, kProfileBlockSize)) {
                // The block is replaced here but applied only in StepVerify, once the file has
                // been found again.
                std::memcpy(&options_->Block(), scratch_, kProfileBlockSize);
                saved_ = Operation::kLoad;
                step_ = MemoryUnitStep::kVerify;
            } else {
                RestoreBackup();
                SetStatus(Status::kCorrupt);
            }
        } else {
            // The replay buffer makes its own check of the block; a refusal shows as a corrupt
            // file.
            const bool taken = replay_ && replay_->LoadReplay(scratch_, ReplayBuffer::kBlockSize, FileName());
            SetStatus(taken ? Status::kLoaded : Status::kCorrupt);
        }
    } else if (result == SaveFileReader::kFailed) {
        if (IsProfile()) RestoreBackup();
        // The boot screen reports a damaged file as an ordinary failed load.
        const bool damaged = (kind_ == Kind::kProfile || kind_ == Kind::kReplayLoad) && error == kMemoryUnitDamaged;
        SetStatus(damaged ? Status::kCorrupt : Status::kLoadFailed);
    } else {
        // Any other result of the reader means that data came back but cannot be used.
        RestoreBackup();
        SetStatus(Status::kCorrupt);
    }
}

// Walks the files of the current save folder for the one just read or written. Finding it also
// supplies the directory entry that the autosave target needs.
void MemoryUnitScreen::StepVerify() {
    SaveStorage* storage = steps_.storage;
    if (storage && storage->IsBusy()) return;
    step_ = MemoryUnitStep::kWaiting;
    const bool load = saved_ == Operation::kLoad;
    SaveDirEntry entry{};
    bool any = false, found = false;
    if (storage) {
        int handle = storage->FindFirstFile(&entry);
        any = handle != -1;
        while (handle != -1) {
            // Compared without regard to case, so a storage that changes the case of names still
            // matches.
            if (strcasecmp(entry.name, FileName()) == 0) {
                found = true;
                break;
            }
            if (!storage->FindNextFile(handle, &entry)) break;
        }
        storage->FindClose(handle);
    }
    if (found) {
        // The settings take effect, and autosave is pointed at this folder, only after the file
        // was found.
        if (options_) options_->Apply(true);
        if (target_) target_->SetTarget(steps_.folder, &entry);
        SetStatus(load ? Status::kLoaded : Status::kSaved);
        return;
    }
    if (!any) RestoreBackup();
    SetStatus(load ? Status::kLoadFailed : Status::kSaveFailed);
}

void MemoryUnitScreen::OnMessage(const char* command, const char* argument) {
    if (!command) return;
    // Queries are answered whatever the status; Handle sees only what Answer did not claim.
    if (Answer(command, argument)) return;
    Handle(command, argument);
}

// Returns true when the command is a query of this screen, even if no reply was given. State 2 is
// the reply for what cannot be used here: the other data type, rows past the end, actions not
// offered and paging beyond the ends.
bool MemoryUnitScreen::Answer(const char* command, const char* argument) {
    if (MemoryUnitIs(command, "mustat_datatype")) {
        MemoryUnitReplyState(IsProfile() ? 0 : 1);
        return true;
    }
    if (MemoryUnitIs(command, IsProfile() ? "mustat_replay" : "mustat_profile")) {
        MemoryUnitReplyState(2);
        return true;
    }
    if (MemoryUnitIs(command, "mustat_title")) {
        const bool saveScreen = kind_ == Kind::kProfileSave || kind_ == Kind::kReplaySave;
        int32_t group = saveScreen ? 1 : 0;
        // A chosen operation outranks the kind of screen: the profile save screen reports 1 at
        // first, but 2 once delete is chosen.
        if (operation_ == Operation::kSave) group = 1;
        else if (operation_ == Operation::kDelete) group = 2;
        else if (operation_ == Operation::kLoad) group = 0;
        MemoryUnitReplyState(group);
        return true;
    }
    if (const int row = MemoryUnitRow(command, "mutxt_file", argument); row >= 0) {
        // Rows count from 1 and the offset from 0: row 3 with offset 5 is entry 7.
        const int index = row + offset_ - 1;
        if (row > 0 && SaveList::Has(index, count_)) MemoryUnitReplyText(SaveList::At(index).name);
        return true;
    }
    if (const int row = MemoryUnitRow(command, "mustat_file", argument); row >= 0) {
        // The free row counts as usable: with 3 saves while saving, row 4 gets no reply and row 5
        // gets 2.
        if (row > 0 && row + offset_ - 1 >= ShownCount()) MemoryUnitReplyState(2);
        return true;
    }
    const Operation actions[] = {Operation::kLoad, Operation::kSave, Operation::kDelete};
    const char* actionQueries[] = {"mustat_load", "mustat_save", "mustat_del"};
    for (int i = 0; i < 3; ++i) {
        if (!MemoryUnitIs(command, actionQueries[i])) continue;
        // An action that is offered but not the current one is claimed without a reply.
        if (!Offers(actions[i])) MemoryUnitReplyState(2);
        else if (operation_ == actions[i]) MemoryUnitReplyState(0);
        return true;
    }
    if (MemoryUnitIs(command, "mustat_pageup")) {
        MemoryUnitReplyState(offset_ == 0 ? 2 : 0);
        return true;
    }
    if (MemoryUnitIs(command, "mustat_pagedown")) {
        // With 12 rows, offset 1 still allows a step, since 11 is below 12; at offset 2 the last
        // row is visible and the reply is 2.
        MemoryUnitReplyState(offset_ + kShownEntries < ShownCount() ? 0 : 2);
        return true;
    }
    if (MemoryUnitIs(command, "mutxt_name") || MemoryUnitIs(command, "txt_entryname")) {
        // This is the buffer the text entry edits, so the menu shows the name as it is typed.
        MemoryUnitReplyText(name_);
        return true;
    }
    if ((kind_ == Kind::kProfile || kind_ == Kind::kReplayLoad) && strncasecmp(command, "movie=", 6) == 0) {
        const char* movie = command[6] ? command + 6 : argument;
        // A name too long for the player is dropped, but the command still counts as handled.
        if (movie && std::strlen(movie) < std::size_t(MenuMoviePlayer::kNameCapacity))
            if (MenuMoviePlayer* player = GetMenuMoviePlayer()) player->SetMovie(movie);
        return true;
    }
    return false;
}

// Each status accepts only its own commands. The checking, loading, saving and deleting pages have
// no case here, so no command can interrupt work in progress.
void MemoryUnitScreen::Handle(const char* command, const char* argument) {
    const bool cont = MemoryUnitIs(command, "mu_continue"), cancel = MemoryUnitIs(command, "mu_cancel");
    const bool yes = MemoryUnitIs(command, "mu_yes"), no = MemoryUnitIs(command, "mu_no");
    switch (status_) {
        case Status::kEmptyCard:
            if (!cont && !cancel) break;
            if (kind_ == Kind::kReplayLoad) step_ = MemoryUnitStep::kDone;
            else SetStatus(Status::kChoose);
            break;
        case Status::kNoSave:
            if (kind_ != Kind::kBootProfile) break;
            if (yes) {
                // This path skips the choice page, so the operation has to be set here.
                operation_ = Operation::kSave;
                StartNameEntry(true);
            } else if (no) {
                SetStatus(Status::kAutosaveOff);
            }
            break;
        case Status::kChoose: HandleChoose(command); break;
        case Status::kList: HandleList(command, argument); break;
        case Status::kEnterName:
            if (MemoryUnitIs(command, "char_accept")) AcceptName();
            else if (cancel) {
                step_ = MemoryUnitStep::kWaiting;
                // At boot without saves the list would be empty, so cancel returns to the question
                // that led here.
                SetStatus(kind_ == Kind::kBootProfile && count_ == 0 ? Status::kNoSave : Status::kList);
            }
            break;
        case Status::kFileExists:
            // The rejected name is kept, so the player can change it instead of typing it again.
            if (cont || cancel) StartNameEntry(false);
            break;
        case Status::kAskLoad:
        case Status::kAskOverwrite:
        case Status::kAskDelete:
            if (no) {
                SetStatus(Status::kList);
            } else if (yes) {
                // The question's save becomes the storage's current folder again.
                steps_.writer.SetFolder(steps_.folder);
                // status_ still holds the question at this point; SetStatus overwrites it, so the
                // step and the helper's reset come first.
                if (status_ == Status::kAskLoad) {
                    steps_.reader.Reset();
                    step_ = MemoryUnitStep::kLoad;
                    SetStatus(Status::kLoading);
                } else if (status_ == Status::kAskOverwrite) {
                    steps_.writer.Reset();
                    step_ = MemoryUnitStep::kSave;
                    SetStatus(Status::kSaving);
                } else {
                    steps_.deleter.Reset();
                    step_ = MemoryUnitStep::kDelete;
                    SetStatus(Status::kDeleting);
                }
            }
            break;
        case Status::kLoaded:
        case Status::kSaved:
        case Status::kDeleted:
        case Status::kLoadFailed:
        case Status::kSaveFailed:
        case Status::kDeleteFailed:
        case Status::kCorrupt: HandleResult(command); break;
        case Status::kAutosaveOff:
            if (kind_ != Kind::kBootProfile) break;
            // Yes leaves the boot screen without a save; no starts again with a new listing.
            if (yes) step_ = MemoryUnitStep::kDone;
            else if (no) {
                step_ = MemoryUnitStep::kStart;
                SetStatus(Status::kChecking);
            }
            break;
        default: break;
    }
}

void MemoryUnitScreen::HandleChoose(const char* command) {
    const bool anyList = kind_ == Kind::kBootProfile || kind_ == Kind::kReplayLoad;
    Operation chosen = Operation::kNone;
    if (MemoryUnitIs(command, "mu_load")) chosen = Operation::kLoad;
    else if (MemoryUnitIs(command, "mu_save")) chosen = Operation::kSave;
    else if (MemoryUnitIs(command, "mu_delete")) chosen = Operation::kDelete;
    else if (MemoryUnitIs(command, "mu_exit")) {
        // Leaving the boot screen goes through the autosave question first.
        if (kind_ == Kind::kBootProfile) SetStatus(Status::kAutosaveOff);
        else step_ = MemoryUnitStep::kDone;
        return;
    }
    if (chosen == Operation::kNone || !Offers(chosen)) return;
    // Saving needs no existing entry, so it passes with an empty list. The boot and replay load
    // screens open even an empty list to load or delete.
    if (chosen != Operation::kSave && count_ == 0 && !anyList) {
        SetStatus(Status::kEmptyCard);
        return;
    }
    // Set only after the checks, so a refused choice leaves no operation behind.
    operation_ = chosen;
    SetStatus(Status::kList);
}

void MemoryUnitScreen::HandleList(const char* command, const char* argument) {
    if (const int row = MemoryUnitRow(command, "mu_file", argument); row >= 0) {
        // The command was a row command with a bad number; it is used up without effect.
        if (row == 0) return;
        const int index = row + offset_ - 1;
        const bool listed = SaveList::Has(index, count_);
        if (listed && operation_ != Operation::kNone) {
            // Prepares the folder name now, so that a yes to the question acts on the entry picked
            // here.
            BuildFolderName(steps_, prefix_, SaveList::At(index).name, name_, kNameLength + 1);
            SetStatus(operation_ == Operation::kLoad   ? Status::kAskLoad
                      : operation_ == Operation::kSave ? Status::kAskOverwrite
                                                       : Status::kAskDelete);
        } else if (!listed && operation_ == Operation::kSave && index >= count_ && count_ < SaveList::kCapacity) {
            // Every empty row opens the name entry, not just the first: with 3 saves and offset 0,
            // rows 4 to 10 all do.
            StartNameEntry(true);
        }
        return;
    }
    if (MemoryUnitIs(command, "mu_cancel")) {
        // The free row allows one step more than the saves alone. With 12 saves the save list
        // scrolls to offset 3; without the free row only 9 entries would be left on the page, so
        // the offset goes back to 2. The replay load screen has no free row and needs no
        // correction.
        if (kind_ != Kind::kReplayLoad && offset_ > 0 && count_ - offset_ < kShownEntries) --offset_;
        SetStatus(Status::kChoose);
    } else if (MemoryUnitIs(command, "mu_pageup")) {
        // The list moves by a single row, despite the command's name.
        if (offset_ > 0) --offset_;
    } else if (MemoryUnitIs(command, "mu_pagedown")) {
        if (offset_ + kShownEntries < ShownCount()) ++offset_;
    }
}

// A finished load or save ends the boot screen, and a loaded replay goes on to kFinish. Everything
// else, failures and deletions included, starts again from the listing, because the folders may
// have changed.
void MemoryUnitScreen::HandleResult(const char* command) {
    if (!MemoryUnitIs(command, "mu_continue")) return;
    const bool success = status_ == Status::kLoaded || status_ == Status::kSaved;
    if (kind_ == Kind::kBootProfile && success) {
        step_ = MemoryUnitStep::kDone;
    } else if (kind_ == Kind::kReplayLoad && status_ == Status::kLoaded) {
        step_ = MemoryUnitStep::kFinish;
    } else {
        step_ = MemoryUnitStep::kStart;
        SetStatus(Status::kChecking);
    }
}

void MemoryUnitScreen::StartNameEntry(bool clear) {
    if (clear) name_[0] = 0;
    // The length leaves out the terminator, so name_ needs room for one unit more.
    textEntry_.SetBuffer(name_, kNameLength);
    step_ = MemoryUnitStep::kNameEntry;
    SetStatus(Status::kEnterName);
}

void MemoryUnitScreen::AcceptName() {
    // The accept command can come from the text entry and from the menu; the step check lets only
    // the first one through. An invalid name leaves the entry page open.
    if (step_ != MemoryUnitStep::kNameEntry || !IsValidSaveName(name_)) return;
    step_ = MemoryUnitStep::kWaiting;
    // Looks through the shared table as the last listing left it, ignoring case, so a name
    // differing only in case counts as taken.
    if (SaveList::Find(name_, count_) >= 0) {
        SetStatus(Status::kFileExists);
        return;
    }
    // A folder name the storage would cut could be another save's: refuse it.
    char prefix[kPrefixCapacity + 1];
    // The prefix is measured in its 8-bit form, because that is how it appears in the folder name.
    WideToNarrow(prefix, prefix_, sizeof prefix);
    if (std::strlen(prefix) + WideLength(name_) > std::size_t(kMaxSaveNameLength) ||
        !BuildFolderName(steps_, prefix_, name_, name_, kNameLength + 1)) {
        SetStatus(Status::kSaveFailed);
        return;
    }
    // The writer may still hold the result of an earlier save, so it is reset before the save step
    // uses it.
    steps_.writer.Reset();
    step_ = MemoryUnitStep::kSave;
    SetStatus(Status::kSaving);
}
