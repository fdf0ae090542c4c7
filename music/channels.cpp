/*
 * Tracks which channel, pattern and note the music ops of a pass work on, all in the shared
 * sequencer state. musicBeginPass puts the cursor before the first channel, and opChannel advances
 * it and resets that channel. opPattern marks the channel as sounding if the pass's block starts
 * within the pattern's span, then has locateNote and buildPitchTrack prepare the note and pitch
 * curve before the child records run.
 */
#include "music/channels.h"

#include <cmath>
#include <cstring>

#include "timeline/pass_time.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/modulation.h"
#include "music/numeric.h"
#include "music/seek_lane.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"


void resetSequencer() { sequencer() = SequencerState{}; }

void musicBeginPass() {
    // opChannel increments before use, so -1 makes the first channel of the pass number 0.
    sequencer().currentChannel = -1;
    sequencer().channelIgnored = false;
    sequencer().mixerDone = false;
}

bool channelSounding() {
    const SequencerState& s = sequencer();
    // The range test must come before the lookup: currentChannel is -1 until the first channel
    // opens and would index outside the array.
    return s.currentChannel >= 0 && s.currentChannel < 32 && !s.channelIgnored && passTime().audioFrame >= 0 &&
           s.channels.sounding[s.currentChannel] != 0;
}

void opChannel() {
    SequencerState& s = sequencer();
    ChannelState& cs = s.channels;
    const uint8_t* r = timeline().currentRecord;
    // The model holds channels 0..30 and the master; a channel beyond them,
    // or one opened after the Mixer, is ignored with everything under it.
    if (s.mixerDone || s.currentChannel >= kChannelCount - 1) {
        // Parked on the master entry with its flag cleared, so that units
        // testing sounding[currentChannel] skip it too.
        s.channelIgnored = true;
        // Entry 31 also satisfies the test above, so further channels in this pass are ignored as
        // well.
        s.currentChannel = kMasterChannel;
        cs.sounding[kMasterChannel] = 0;
        clearAllSlots();
        return;
    }
    int32_t ch = ++s.currentChannel;
    s.channelIgnored = false;
    cs.sounding[ch] = 0;
    cs.record[ch] = r;
    bool anySolo = false;
    // Runs before this channel's own flag is stored, so this and later channels still show what an
    // earlier pass left. A solo newly set on channel 5 therefore silences channel 2 one pass
    // later.
    for (int i = 0; i < 32; ++i) anySolo |= cs.solo[i] == 1;
    uint8_t solo = r[ChannelRec::solo];
    uint8_t mute = r[ChannelRec::mute];
    cs.pan[ch] = rd<int8_t>(r, ChannelRec::pan);
    cs.solo[ch] = solo != 0 ? 1 : 0;
    // While any solo is on, the solo byte alone decides and mute is not consulted. Volume 200 with
    // no solo gives 200, or 0 when muted; flag bytes of 0 or 1 keep the product within uint8_t.
    int32_t f = anySolo ? int32_t(solo) : 1 - int32_t(mute);
    cs.mixVolume[ch] = uint8_t(int32_t(r[ChannelRec::volume]) * f);
    int16_t* block = audioOutput().blockBuffers[ch];
    // A silent channel needs this too, because opModulator can read its block as a source without
    // testing whether it sounds.
    if (block) {
        for (int i = 0; i < 2 * kBlockFrames; ++i) storeSample(block + i, 0);
    }
    clearAllSlots();
}

void opPattern() {
    SequencerState& s = sequencer();
    const uint8_t* p = timeline().currentRecord;
    int32_t ch = s.currentChannel;
    if (ch < 0 || s.channelIgnored) {
        skipTagRecords();
        return;
    }
    int16_t tempo = patternTempo(p);
    if (tempo == 0) return;
    // Length of one cycle in frames, with four steps to a beat: 16 steps at tempo 120 last 88,200
    // frames.
    double c = double(patternSteps(p)) * 44100.0 * 60.0 / (double(tempo) * 4.0);
    if (c == 0.0) {
        skipTagRecords();
        return;
    }
    int32_t blockStart = wrap32(int64_t(passTime().audioFrame) * kBlockFrames);
    int32_t start = patternStart(p);
    // Only the block's first frame is tested. A pattern starting at frame 1,000 is skipped in the
    // block at 735 and first goes live in the block at 1,470.
    if (blockStart < start) {
        skipTagRecords();
        return;
    }
    double end = double(start) + c * double(patternRepeats(p));
    if (double(blockStart) > end) {
        skipTagRecords();
        return;
    }
    // These are stored before the calls below: locateNote reads currentPattern, and
    // buildPitchTrack writes a zero curve unless the channel is marked as sounding. The Mixer
    // later uses patternEnd to cut the channel off inside a block.
    s.channels.patternEnd[ch] = end;
    s.currentPattern = p;
    s.channels.sounding[ch] = 1;
    if (engine().seekLane && !engine().seekLane->patternNeeded()) [[unlikely]]
        return;
    locateNote();
    // Must precede buildPitchTrack, which marks the pitch slot active again.
    clearAllSlots();
    buildPitchTrack(p + OpTable[p[0]].recordSize);
    runChildren();
}

void locateNote() {
    SequencerState& s = sequencer();
    NoteState& n = s.note;
    const uint8_t* p = s.currentPattern;
    PatternTiming tm = patternTiming(p);
    const int32_t stepSize = OpTable[op::Step].recordSize;

    n.noteStart = kNoNote;
    n.noteGate = 0;
    n.hasRelease = 0;
    int32_t fromStart = wrap32(int64_t(passTime().audioFrame) * kBlockFrames - patternStart(p));
    float pos = floorModFloat(float(fromStart), tm.cycleLength);

    // Position scan.
    const uint8_t* step = p + OpTable[p[0]].recordSize;
    int k = 0;
    float st = 0;
    int noteStep = -1;
    // Stops at the first step starting at or after pos. With steps of 5,512.5 frames and pos
    // 11,800, steps 0 to 2 are passed and step 3, at 16,537.5, becomes the next step.
    while (step[0] == op::Step && st < pos) {
        if (isNoteOn(step)) {
            n.noteStart = std::floor(st);
            noteStep = k;
            n.noteGate = 1;
        }
        st += tm.lengthOf(k);
        step += stepSize;
        ++k;
    }
    // Saved now because the tail scan moves step and st further on.
    const uint8_t* scanEnd = step[0] == op::Step ? step : nullptr;
    float scanEndStart = st;

    // Tail scan: the latest note-on of the previous cycle.
    if (!n.noteGate && float(fromStart) >= tm.cycleLength) {
        // Goes on from the position scan to the cycle's end, so noteStart can lie above pos.
        // runSlot wraps the difference: pos 11,800 less a note at 77,175, plus a cycle of 88,200,
        // is 22,825 frames since the note-on.
        while (step[0] == op::Step && st < tm.cycleLength) {
            if (isNoteOn(step)) {
                n.noteStart = std::floor(st);
                noteStep = k;
                n.noteGate = 1;
            }
            st += tm.lengthOf(k);
            step += stepSize;
            ++k;
        }
    }

    // Release scan.
    int16_t steps = patternSteps(p);
    if (n.noteGate && steps > 0) {
        const uint8_t* first = p + OpTable[p[0]].recordSize;
        float e = n.noteStart;
        int j = noteStep + 1;
        const uint8_t* sj = first + int64_t(j) * stepSize;
        // The walk wraps round to step 0, so a pattern without a note of 255 would never end it;
        // the count limits it to one cycle.
        for (int count = 0; count < steps; ++count) {
            if (sj[0] != op::Step) {  // past the last step: continue with step 0
                j = 0;
                sj = first;
            }
            e += tm.lengthOf(j);
            if (sj[StepRec::note] == 255) {
                n.hasRelease = 1;
                break;
            }
            ++j;
            sj += stepSize;
        }
        n.noteLength = e - n.noteStart + 1.0f;
    } else if (!n.noteGate) {
        n.noteLength = n.noteStart + 1.0f;
    } else {
        n.noteLength = 1.0f;
    }

    // Next step.
    if (scanEnd) {
        n.nextStep = scanEnd;
        n.nextStepStart = scanEndStart;
    } else {
        // The steps ran out, so the next one is step 0 of the following cycle. Its start is 0
        // because runSlot compares it with time wrapped into the cycle.
        const uint8_t* first = p + OpTable[p[0]].recordSize;
        n.nextStep = first[0] == op::Step ? first : nullptr;
        n.nextStepStart = 0;
    }
}
