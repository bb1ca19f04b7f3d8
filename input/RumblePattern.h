#pragma once
// A vibration pattern player: two channels, each stepping through a float sequence once per
// controller poll. Sequence encoding, one value per poll:
//   below -1.01        loop start: the loop begins at the next value
//   -1.01 ... -0.01    jump back to the loop start (the start of the sequence when none was passed)
//   -0.01 ... 0.0001   end of the sequence
//   anything else      the level for this poll, capped at 1.0
class RumblePattern {
public:
    // Stops both channels.
    void Clear();
    // Plays the sequence on channel 0 or 1 from its start.
    void SetChannel(int channel, const float* sequence);
    // Steps channel 0, then channel 1.
    void Advance();
    // Sum of the two channel levels, clamped to 0 ... 1.
    float Level() const;
    float ChannelLevel(int channel) const { return channels_[channel & 1].level; }
    bool IsPlaying(int channel) const { return channels_[channel & 1].read != nullptr; }

private:
    struct Channel {
        const float* read = nullptr;
        const float* loop = nullptr;  // the sequence start until a loop-start marker is passed
        float level = 0.0f;
    };
    static void AdvanceChannel(Channel& channel);
    Channel channels_[2];
};
