// A seek's passes with the music spread over worker threads.
//
// Each worker is an engine of its own on a thread of its own: a copy of the
// state the seek restored, with the player's stream and playback buffer
// (a unit's record, where its memory lives, is written by the worker of the
// unit alone; the master block of each pass by the worker that mixes). It
// runs the music of all the passes (the graphics ops are left out) and
// processes the blocks of its own units only; what crosses from one worker
// to another goes through memory they share, in the order the passes would
// have produced it:
//   - a channel's block and the note state, where the channel's next unit
//     belongs to another worker (within the pass), and every channel's
//     block to the worker that mixes;
//   - the random generator after an Oscillator, for a later Oscillator of
//     another worker (a Delay reseeds it with its block number and draws a
//     fixed count, which every worker replays for the Delays it does not
//     process);
//   - the mixed blocks, which the player reads for the scope.
// The player meanwhile runs the graphics of the same passes (drawing
// suppressed), each after its block is mixed, and afterwards takes the
// music's state from the workers: the same state the passes leave when they
// run one after another, so every later block is the same. The states of
// the frames it is asked to keep are gathered the same way, from what each
// worker holds after the pass before.
//
// The workers: one fewer than the processors the process may use
// (app/usable_cpus.h), none below four.
//
// Streams whose music does not fit that division, a worker that fails, or
// a process with few processors: false, and nothing has changed (the
// reason in parallelSeekRefusal); the caller runs the passes itself.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EngineSnapshot;

// Passes of frames `from` .. `to` - 1 at their capture times, from the state
// before the pass of `from` (restored by the caller, drawing suppressed, the
// voice detached). True when they ran.
// `snapshotFrames`: frames between `from` and `to` whose state before their
// pass is wanted; when the passes ran, `taken` gets their snapshots.
bool parallelSeekPasses(int32_t from, int32_t to, const std::vector<int32_t>& snapshotFrames = {},
                        std::vector<std::unique_ptr<EngineSnapshot>>* taken = nullptr);

// Why the last call returned false ("" after one that ran).
const std::string& parallelSeekRefusal();
// The workers the last call that ran used.
int parallelSeekWorkersUsed();
// The time the last call that ran spent in the player's own passes (the
// graphics), in milliseconds; the rest it waited for the music.
double parallelSeekPlayerMs();

// Workers to use: 0 picks from the usable processors (the default); tests
// set a count to split the music on any machine.
extern int parallelSeekWorkers;
// Seeks shorter than this many passes run on the player's own thread.
extern int32_t parallelSeekMinPasses;
// For tests: the worker that ends halfway through, as a crash would (-1:
// none).
extern int parallelSeekFailingWorker;
