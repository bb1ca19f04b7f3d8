/*
 * Turns live controls into quantised channel values and stores them in the replay buffer's input
 * section, or plays them back from there. InputStream takes the section, builds a writer and, for
 * playback, a reader, and hands one of them to each channel map it creates. Bind lets the scheme
 * fill the channel table; each sample then walks that table in order, and lookups by action return
 * what the latest sample left. Maps of one stream share one bit position, so the order in which
 * they are created and sampled is part of the recording.
 */
#include "input/InputStream.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"

VELKOR_REGISTER_OBJECT(InputChannelMap, CreateOnHeap<InputChannelMap>);
VELKOR_REGISTER_SERVICE(InputStream, CreateOnHeap<InputStream>);

// --- InputChannelMap ---------------------------------------------------------------------

InputChannelMap::~InputChannelMap() {
    count_ = 0;
    if (scheme_) DestroyPooled(scheme_);
    scheme_ = nullptr;
    axisReaders_.Clear();
    buttonReaders_.Clear();
}

InputChannelMap::Channel* InputChannelMap::Find(int action) {
    for (int i = 0; i < count_; ++i)
        if (channels_[i].action == action) return &channels_[i];
    return nullptr;
}

int InputChannelMap::BitsPerSample() const {
    int bits = 0;
    for (int i = 0; i < count_; ++i) bits += channels_[i].bits;
    return bits;
}

void InputChannelMap::AddChannel(ActionRecordInterface* record, int action, int bits, bool isUnsigned,
                                 const char* operation) {
    if (!record) return;
    if (bits < 1 || bits > 32) {
        platform::DebugPrintf("InputChannelMap::%s: %d bits for action %d refused\n", operation, bits, action);
        return;
    }
    // An action registered twice keeps its place and takes the new record and width, so the table
    // never holds two channels for one action.
    Channel* channel = Find(action);
    if (!channel) {
        if (count_ >= kMaxChannels) {
            platform::DebugPrintf("InputChannelMap::%s: all %d channels in use, action %d refused\n", operation,
                                  kMaxChannels, action);
            return;
        }
        // Insertion keeps the table sorted by action, so the bit order does not depend on the
        // order of registration. With 2, 5 and 9 present, adding 4 moves 9 and 5 up by one and
        // puts 4 at index 1.
        int at = count_;
        while (at > 0 && channels_[at - 1].action > action) {
            channels_[at] = channels_[at - 1];
            --at;
        }
        ++count_;
        channel = &channels_[at];
    }
    *channel = Channel{action, record, bits, static_cast<uint8_t>(isUnsigned ? 1 : 0), 0.0f, 0};
}

void InputChannelMap::AddButton(ActionRecordInterface* record, int action, int bits) {
    AddChannel(record, action, bits, true, "AddButton");
}

void InputChannelMap::AddAxis(ActionRecordInterface* record, int action, int bits) {
    AddChannel(record, action, bits, false, "AddAxis");
}

// The reader goes into the list and the channel only points to it. It takes player_ as it is now,
// which is why Bind sets the player before the scheme registers.
void InputChannelMap::AddButtonFromCode(uint32_t code, int action, int bits) {
    if (auto* reader = buttonReaders_.Adopt(new ButtonCodeReader(player_, code))) AddButton(reader, action, bits);
}

void InputChannelMap::AddAxisFromCode(int channel, int action, int bits) {
    if (auto* reader = axisReaders_.Adopt(new AxisChannelReader(player_, channel))) AddAxis(reader, action, bits);
}

void InputChannelMap::Bind(int player, ObjectId scheme) {
    player_ = player;
    if (scheme_) {
        platform::DebugOutput("InputChannelMap::Bind: map already bound\n");
        return;
    }
    scheme_ = static_cast<ControlScheme*>(ObjectFactory::Create(scheme));
    if (scheme_) scheme_->Bind(this, player);
    // InputStream::CreateChannelMap has already given the map its reader or writer, so this sample
    // is part of the recording and playback has to take it too.
    Sample();
    // Right after binding, IsPressed already follows the first sample.
    for (int i = 0; i < count_; ++i) channels_[i].active = channels_[i].value > 0.0f;
}

void InputChannelMap::SetReader(BitSource* reader) {
    reader_ = reader;
    writer_ = nullptr;
}

void InputChannelMap::SetWriter(BitWriter* writer) { writer_ = writer; }

// The old value decides active before the new one replaces it. When a button goes down, that
// sample gives value 1 and active 0, and the next one gives active 1.
void InputChannelMap::Dequantise(Channel& channel, uint32_t code) {
    channel.active = channel.value > 0.0f;
    channel.value = DequantiseCode(code, channel.bits, channel.isUnsigned != 0);
}

void InputChannelMap::Sample() {
    if (reader_) {
        // Playback: the records and the live controls are not touched.
        for (int i = 0; i < count_; ++i) Dequantise(channels_[i], reader_->ReadBits(channels_[i].bits));
        return;
    }
    for (int i = 0; i < count_; ++i) {
        Channel& channel = channels_[i];
        channel.record->Update();
        uint32_t code = QuantiseValue(channel.record->GetValue(), channel.bits, channel.isUnsigned != 0);
        if (writer_) writer_->WriteBits(code, channel.bits);
        // Keep the value playback will produce, not the live one.
        Dequantise(channel, code);
    }
}

void InputChannelMap::Poll() { Sample(); }

float InputChannelMap::GetValue(int action) {
    const Channel* channel = Find(action);
    return channel ? channel->value : 0.0f;
}

bool InputChannelMap::IsActive(int action) { return GetValue(action) > 0.0f; }

bool InputChannelMap::IsPressed(int action) {
    const Channel* channel = Find(action);
    return channel && channel->active != 0;
}

// --- InputStream --------------------------------------------------------------------------

InputStream::~InputStream() { DropStreams(); }

void InputStream::DropStreams() {
    if (reader_) DestroyPooled(reader_);
    if (writer_) DestroyPooled(writer_);
    reader_ = nullptr;
    writer_ = nullptr;
}

void InputStream::TakeSection() {
    // Maps keep the stream pointers they were given, so maps made before this point must not be
    // sampled afterwards.
    DropStreams();
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    section_ = replay ? replay->GetInputSection(&size_) : nullptr;
    if (!section_) {
        size_ = 0;
        platform::DebugOutput("InputStream: no input section in the replay buffer; input is not recorded\n");
    }
    writer_ = static_cast<BitWriter*>(ObjectFactory::Create(ObjectId::BitWriter));
}

void InputStream::BeginWrite() {
    TakeSection();
    if (!writer_) return;
    // Word 0 holds the length, so the writer's area begins 4 bytes in. Without room for that word
    // the writer gets null and 0 bytes, which leaves it full from the start.
    bool hasWords = section_ && size_ >= 4;
    writer_->InitEmpty(hasWords ? section_ + 4 : nullptr, hasWords ? size_ - 4 : 0);
    SetLength(0);
}

void InputStream::BeginRead() {
    TakeSection();
    if (!writer_) return;
    bool hasWords = section_ && size_ >= 4;
    // Attach checks the stored fill state before a reader relies on it. If the state is
    // inconsistent, the reader gets nothing to read and every channel plays back as 0.
    writer_->Attach(hasWords ? section_ + 4 : nullptr, hasWords ? size_ - 4 : 0);
    reader_ = writer_->MakeReader();
}

void InputStream::SetLength(uint32_t ticks) {
    if (section_ && size_ >= 4) StoreStoredWord(section_, ticks);
}

uint32_t InputStream::GetLength() { return section_ && size_ >= 4 ? LoadStoredWord(section_) : 0; }

bool InputStream::IsFull() { return !writer_ || writer_->IsFull(); }

InputChannelMap* InputStream::CreateChannelMap() {
    auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
    if (!map) return nullptr;
    if (reader_)
        map->SetReader(reader_);
    else
        map->SetWriter(writer_);
    return map;
}
