#pragma once
// The recorded input of one level: the InputStream (ServiceFactory InputStream) over the replay
// buffer's input section, and the InputChannelMaps (ObjectFactory InputChannelMap) through which
// the player's controls reach gameplay. A channel map samples its scheme's actions 25 times a
// second (driven by the input recorder), quantises each value to its channel's bits and writes
// the bits; in playback it reads the same bits back instead of the controls, so gameplay sees
// bit-identical values either way. The stream carries no identifiers: playback reads the right
// bits only when it creates the same maps with the same schemes in the same order.
#include "input/ActionTarget.h"
#include "input/InputStreamBits.h"

#include <cstdint>

class InputChannelMap : public ActionTarget {
public:
    static constexpr int kMaxChannels = 16;

    ~InputChannelMap() override;

    bool IsActive(int action) override;   // value > 0
    bool IsPressed(int action) override;  // the previous sample's IsActive (lags one sample)
    float GetValue(int action) override;
    int GetPlayer() override { return player_; }
    // Sample: records (with a writer) or plays back (with a reader).
    void Poll() override;
    // Creates the scheme, lets it register, then takes a first sample.
    void Bind(int player, ObjectId scheme) override;
    void AddAxis(ActionRecordInterface* record, int action, int bits) override;
    void AddAxisFromCode(int channel, int action, int bits) override;
    void AddButton(ActionRecordInterface* record, int action, int bits) override;
    void AddButtonFromCode(uint32_t code, int action, int bits) override;
    // Plays back from the source from now on (the writer is forgotten).
    virtual void SetReader(BitSource* reader);
    virtual void SetWriter(BitWriter* writer);

    int ChannelCount() const { return count_; }
    // Bits written or read per sample.
    int BitsPerSample() const;

private:
    struct Channel {
        int action;
        ActionRecordInterface* record;
        int bits;
        uint8_t isUnsigned;  // 1 for buttons, 0 for axes
        float value;
        uint8_t active;  // value > 0 as of the sample before
    };

    Channel* Find(int action);
    void AddChannel(ActionRecordInterface* record, int action, int bits, bool isUnsigned, const char* operation);
    void Sample();
    static void Dequantise(Channel& channel, uint32_t code);

    Channel channels_[kMaxChannels] = {};
    int count_ = 0;
    BitWriter* writer_ = nullptr;
    BitSource* reader_ = nullptr;
    int player_ = 0;
    ControlScheme* scheme_ = nullptr;
    ActionRecordList buttonReaders_;  // made by AddButtonFromCode
    ActionRecordList axisReaders_;    // made by AddAxisFromCode
};

class InputStream : public RootObject {
public:
    ~InputStream() override;

    // Records: a writer over the replay buffer's input section, emptied, length 0.
    virtual void BeginWrite();
    // Plays back: a writer attached to the recorded words as they are, and a reader over them.
    virtual void BeginRead();
    // The recording's length in game ticks (word 0 of the section).
    virtual void SetLength(uint32_t ticks);
    virtual uint32_t GetLength();
    virtual bool IsFull();
    // A new channel map reading from the reader when there is one, else writing to the writer.
    virtual InputChannelMap* CreateChannelMap();

    BitWriter* Writer() const { return writer_; }
    BitReader* Reader() const { return reader_; }

private:
    void TakeSection();
    void DropStreams();

    uint8_t* section_ = nullptr;
    uint32_t size_ = 0;
    BitWriter* writer_ = nullptr;
    BitReader* reader_ = nullptr;
};
