/*
 * Keeps a few overlay effects in fixed storage, steps them and draws them as rectangles. AddTask
 * takes a block and a list node for each copy; Remove destroys the copy and puts both back on
 * their free lists. Two separate passes step the tasks, chosen by each node's realTime flag, while
 * Draw visits them all. Blocks link through their own bytes, so the order of destroying, freeing
 * and reusing them matters.
 */
#include "frontend/OverlayTaskList.h"

#include <cstring>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(OverlayTaskList, CreateOnHeap<OverlayTaskList>);

namespace {
bool Is(const char* command, const char* text) { return command != nullptr && std::strcmp(command, text) == 0; }
}  // namespace

OverlayTaskList::OverlayTaskList() {
    // Free blocks chain through their first word: 0 -> 1 -> 2 -> 3 -> none.
    for (int32_t i = 0; i < kTaskCount; ++i) {
        // The last block gets 4, which is kNoBlock and ends the chain.
        const int32_t next = i + 1;
        std::memcpy(blocks_[i].bytes, &next, sizeof next);
    }
    std::memset(&batch_, 0, sizeof batch_);
}

OverlayTaskList::~OverlayTaskList() {
    // Unsubscribes only if the subscription succeeded, and before the tasks go.
    if (subscribed_) {
        if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Unsubscribe(this);
        subscribed_ = false;
    }
    ReleaseAll();
}

void OverlayTaskList::Init() {
    nesting_ = 0;
    Sprite& quad = batch_.sprites[0];
    quad.u0 = quad.v0 = quad.u1 = quad.v1 = 0.0f;
    batch_.count = 1;
    // A second Init would otherwise count every message twice.
    if (!subscribed_) {
        if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) subscribed_ = bus->Subscribe(this);
    }
}

void OverlayTaskList::OnMessage(const char* command, const char*) {
    // A count rather than a flag, so a menu opened inside a cut-scene does not end the cut-scene's
    // state when it closes.
    if (Is(command, "igcs_enter") || Is(command, "ingamemenu_enter")) ++nesting_;
    else if (Is(command, "igcs_leave") || Is(command, "ingamemenu_leave")) --nesting_;
}

int32_t OverlayTaskList::TakeBlock() {
    const int32_t block = freeBlock_;
    if (block == kNoBlock) {
        platform::DebugOutput("OverlayTaskList: all 4 task blocks in use, task not added\n");
        return kNoBlock;
    }
    // The link to the next free block sits in this block's first bytes, so it has to be read
    // before a task is built over it.
    std::memcpy(&freeBlock_, blocks_[block].bytes, sizeof freeBlock_);
    return block;
}

void OverlayTaskList::ReturnBlock(int32_t block) {
    std::memcpy(blocks_[block].bytes, &freeBlock_, sizeof freeBlock_);
    freeBlock_ = block;
}

void OverlayTaskList::Append(OverlayTask* task, int32_t block, bool realTime) {
    Node* node = freeNodes_;
    if (node != nullptr) {
        // Returned nodes are used first; the array supplies a new one only when none has come
        // back.
        freeNodes_ = node->next;
    } else {
        // Nodes and blocks come in pairs, so a block in hand means a node is left.
        node = &nodes_[nodesHandedOut_++];
    }
    node->task = task;
    node->block = block;
    node->realTime = realTime ? 1 : 0;
    // New tasks go to the tail, so they are stepped and drawn after the older ones and appear on
    // top.
    node->prev = tail_;
    node->next = nullptr;
    if (tail_ != nullptr) tail_->next = node;
    else head_ = node;
    tail_ = node;
    ++nodesInUse_;
}

void OverlayTaskList::Remove(Node* node) {
    // The destructor must run first, because ReturnBlock writes the free link over the start of
    // the object.
    node->task->~OverlayTask();
    ReturnBlock(node->block);
    if (node->prev != nullptr) node->prev->next = node->next;
    else head_ = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else tail_ = node->prev;
    node->task = nullptr;
    node->prev = nullptr;
    // From here next links the free nodes, no longer the task list.
    node->next = freeNodes_;
    freeNodes_ = node;
    --nodesInUse_;
}

void OverlayTaskList::RunTasks(bool realTime) {
    Node* node = head_;
    while (node != nullptr) {
        // Taken before the step, since Remove reuses the node's next field. A task added by the
        // last node's step is therefore first stepped in a later pass.
        Node* next = node->next;
        if ((node->realTime != 0) == realTime) {
            // A changed count after the step means the nodes held here, next included, are no
            // longer in the list.
            const uint32_t releases = releases_;
            const bool running = node->task->Step();
            // A task that replaced every task (AddTask without keeping) ended this pass's list.
            if (releases != releases_) return;
            if (!running) Remove(node);
        }
        node = next;
    }
}

void OverlayTaskList::Draw(SpriteBatchTarget* view) {
    view_ = view;
    for (Node* node = head_; node != nullptr; node = node->next) node->task->Draw(*this);
}

uint32_t OverlayTaskList::SpriteKey() const {
    // Either an open cut-scene or menu, or a nonzero global switch, selects the plain sprite.
    const bool plain = nesting_ != 0 || ImplementationSwitch::Current(GetGlobalSwitchId()) != 0;
    // The layer goes in the upper 16 bits and the sprite in the lower: layer 44 with sprite 2
    // gives 0x2C0002.
    return (kSpriteLayer << 16) | (plain ? kPlainSprite : kFlatSprite);
}

void OverlayTaskList::DrawRect(float x, float y, float width, float height, float red, float green, float blue,
                               float alpha) {
    // There is no view until the first Draw, so an earlier call draws nothing.
    if (view_ == nullptr) return;
    Sprite& quad = batch_.sprites[0];
    quad.red = red;
    quad.green = green;
    quad.blue = blue;
    quad.alpha = alpha;
    quad.x = x;
    quad.y = y;
    quad.width = width;
    quad.height = height;
    batch_.count = 1;
    // Worked out for each rectangle, so a change of nesting shows on the next one drawn.
    batch_.texture = SpriteKey();
    view_->DrawSpriteBatch(batch_);
}

void OverlayTaskList::ReleaseAll() {
    // Counted before the tasks go, and even when the list is empty, so a pass under way can tell
    // that its nodes are gone.
    ++releases_;
    while (head_ != nullptr) Remove(head_);
}
