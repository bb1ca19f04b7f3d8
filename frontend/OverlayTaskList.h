#pragma once
// Short full-screen effects drawn over the world view: fades, flashes, letterbox bars
// (ServiceFactory OverlayTaskList, created when a mission starts). Tasks are copied into one of
// four 64-byte blocks; each is stepped once per rendered frame (real-time tasks) or once per
// simulation step until it reports that it is finished, and drawn at the end of every rendered
// frame with the list's one primitive, a flat coloured rectangle. The list also counts how deep
// the game is inside in-game cut-scenes and menus, which picks the rectangles' sprite.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "render/RenderView.h"

class OverlayTaskList;

// One effect. It lives in a block of the list and is destroyed there, never freed.
class OverlayTask {
public:
    virtual ~OverlayTask() = default;
    // One step; false when the task is finished.
    virtual bool Step() = 0;
    // Draws through list.DrawRect.
    virtual void Draw(OverlayTaskList& list) = 0;
};

class OverlayTaskList : public RootObject, public MessageListener {
public:
    static constexpr int kTaskCount = 4;
    static constexpr size_t kBlockBytes = 64;
    static constexpr int32_t kNoBlock = kTaskCount;
    static constexpr uint32_t kSpriteLayer = 44;
    static constexpr uint32_t kFlatSprite = 2;
    // The sprite used in cut-scenes, menus and outside normal play.
    static constexpr uint32_t kPlainSprite = 0;

    OverlayTaskList();
    // Unsubscribes from the message bus, then releases every task.
    ~OverlayTaskList() override;
    OverlayTaskList(const OverlayTaskList&) = delete;
    OverlayTaskList& operator=(const OverlayTaskList&) = delete;

    // Nesting count 0, the prepared quad's texture coordinates cleared, batch count 1; subscribes
    // to the message bus (once).
    void Init();
    // "igcs_enter"/"ingamemenu_enter" add one to the nesting count, "igcs_leave"/
    // "ingamemenu_leave" take one away.
    void OnMessage(const char* command, const char* argument) override;

    // Copies the task into a free block and appends it; realTime: stepped per rendered frame,
    // else per simulation step. Without keepExisting every task is released first. Null (and
    // nothing added) when all four blocks are in use.
    template <class Task>
    Task* AddTask(const Task& task, bool keepExisting, bool realTime) {
        static_assert(std::is_base_of_v<OverlayTask, Task>, "an overlay task");
        static_assert(sizeof(Task) <= kBlockBytes && alignof(Task) <= alignof(Block), "fits a task block");
        if (!keepExisting) ReleaseAll();
        const int32_t block = TakeBlock();
        if (block == kNoBlock) return nullptr;
        Task* made = new (blocks_[block].bytes) Task(task);
        Append(made, block, realTime);
        return made;
    }

    // Steps the real-time tasks in list order; finished ones are destroyed at once. A step that
    // releases every task ends the pass.
    void RunRealTimeTasks() { RunTasks(true); }
    // The same for the tasks stepped per simulation step.
    void RunStepTasks() { RunTasks(false); }
    // Remembers the view and draws every task in list order.
    void Draw(SpriteBatchTarget* view);
    // Fills the prepared quad (screen fractions, colour 0-1) and submits it to the view of the
    // current draw: sprite 2 of layer 44, or sprite 0 while inside a cut-scene or menu or
    // outside normal play.
    void DrawRect(float x, float y, float width, float height, float red, float green, float blue, float alpha);
    // Destroys every task in list order and frees every block and node.
    void ReleaseAll();

    int32_t Nesting() const { return nesting_; }
    int TaskCount() const { return nodesInUse_; }
    // The sprite key DrawRect submits with now.
    uint32_t SpriteKey() const;

private:
    struct alignas(16) Block {
        unsigned char bytes[kBlockBytes];
    };
    struct Node {
        OverlayTask* task;
        int32_t block;
        uint8_t realTime;
        Node* prev;
        Node* next;
    };

    // The head free block, unlinked; kNoBlock when none is free.
    int32_t TakeBlock();
    void ReturnBlock(int32_t block);
    void Append(OverlayTask* task, int32_t block, bool realTime);
    // Destroys the node's task, frees its block and returns the node to the pool.
    void Remove(Node* node);
    void RunTasks(bool realTime);

    Block blocks_[kTaskCount];
    int32_t freeBlock_ = 0;
    Node nodes_[kTaskCount] = {};
    int nodesHandedOut_ = 0;
    Node* freeNodes_ = nullptr;
    int nodesInUse_ = 0;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int32_t nesting_ = 0;
    bool subscribed_ = false;
    uint32_t releases_ = 0;  // ReleaseAll calls, so a pass notices one made by a task's step
    SpriteBatch batch_;
    SpriteBatchTarget* view_ = nullptr;
};
