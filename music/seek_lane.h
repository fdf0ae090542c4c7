// A parallel seek runs the music of the passes before the target moment in
// several worker threads at once (app/parallel_seek.cpp). Every worker
// runs every pass's sequencing (channels, patterns, their envelopes), and
// processes only its own units' blocks, taking from the others what its
// units need. The units and the Mixer ask the worker at the point where
// they would begin; in the program's own passes there is no worker.
#pragma once

class SeekLane {
public:
    // A unit whose channel sounds, after its slots were cleared and before
    // its children run. True: this worker processes the unit, whose
    // children the caller runs next. False: another worker does; the
    // children have been passed over and the unit does nothing more.
    virtual bool unitBegins() = 0;
    // A live Pattern, once the channel sounds: true when this worker needs
    // the channel's note and pattern slots (it processes one of the
    // channel's units); false, and the pattern's children have been passed
    // over.
    virtual bool patternNeeded() = 0;
    // The Mixer, where it would begin mixing: true when this worker mixes.
    virtual bool mixerBegins() = 0;

protected:
    ~SeekLane() = default;
};

// The engine's seekLane: nullptr but in a seek's worker.
