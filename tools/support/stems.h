// Stems: one track per mixed channel, taken from the Mixer while it mixes,
// so they come from the very render that makes the mix. A stem holds, per
// block, exactly the channel's term in the mix (pan, volume, sounding state,
// pattern end, mute and solo included) scaled by the master gain and clipped
// like the mix; units after the Mixer (which process the master block) are
// not in it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MixerBlock;

struct Stem {
    int index = 0;
    std::string label;          // "0-snare": index and cleaned name
    std::vector<int16_t> samples;  // blocks x 735 frames, left then right
};

// A channel's name as its Channel record holds it (up to the first zero).
std::string channelRecordName(const uint8_t* channelRecord);
// "INDEX-NAME" with every character of NAME other than an ASCII letter,
// digit, '-' or '_' made '_'; "INDEX" alone for an empty name. Safe as a
// file name on every system.
std::string channelLabel(int index, const std::string& name);

// Collects stems of blocks 0 .. blocks - 1 from the Mixer while it exists
// (one at a time). A channel gets a stem from the first block the Mixer
// mixes it in, named after the Channel record that opened it then; a block
// in which it is not mixed is silence in its stem, and the last write of a
// block wins, as in the playback buffer.
class StemRecorder {
public:
    explicit StemRecorder(int32_t blocks);
    ~StemRecorder();
    StemRecorder(const StemRecorder&) = delete;
    StemRecorder& operator=(const StemRecorder&) = delete;

    // The stems so far, in channel order.
    std::vector<const Stem*> stems() const;

    void onBlock(const MixerBlock& block);

private:
    int32_t blocks_;
    std::vector<Stem> byChannel_;  // entry ch; samples empty until ch is mixed
};

// Writes MIX as DIR/mix.wav and each stem as DIR/LABEL.wav, as one set: all
// are written first, then all put in place, so a failure before that leaves
// the old set as it was. DIR is made when missing (through a symbolic link
// to a folder not made yet, that folder). Two runs into one folder take
// turns (a lock on DIR/.fx-stems.lock), so the folder holds the set of one
// of them. DIR/.fx-stems lists the set; the stems of the set before that
// the new one lacks are removed once it is in place (only names the list
// holds, LABEL.wav). Nothing else in DIR is touched. False with a message
// naming the place at the first failure.
bool writeStems(const std::string& dir, const std::vector<uint8_t>& mixWav, const std::vector<const Stem*>& stems,
                std::string& error);
