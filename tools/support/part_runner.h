// Parallel capture: a frame range rendered by several fxtool processes side
// by side, each one contiguous part of the range (POSIX only).
//
// Every part is an ordinary `fxtool video --frames S:E` run of the same
// stream and options, started as this program again, plus a private
// `--part-fd FD`: a socket on which the part reports each finished frame
// ("frame K") and on which the run may move the part's end earlier ("end M",
// answered with the end the part keeps, "end E"). The range starts as
// `jobs` parts of equal length; when a process finishes while another still
// has much to do, the rest of that one is split between them, so that the
// work stays balanced without knowing what the frames cost beforehand.
#pragma once
#include <string>
#include <vector>

struct FramePart {
    long start, end;  // frames start .. end - 1
};

struct PartRun {
    long first = 0, end = 0;
    int jobs = 2;
    // Arguments every part's process gets after "video" (not --frames);
    // quietArgs are added for every part but the first, whose messages about
    // the stream would only repeat the first's.
    std::vector<std::string> args, quietArgs;
    // Where each part's process writes its video, as a printf pattern of its
    // first frame ("" for none): passed as --video-part.
    std::string videoPartPattern;
    // Environment for the parts' processes (NAME=VALUE), added to this one's.
    std::vector<std::string> env;
    // Whether parts may be split while they run: not when every part draws
    // from frame 0 (--exact), where a new part's start costs all it passes.
    bool resplit = true;
    // At the end, one line per part on stderr: its frames, the time to its
    // first frame (start-up and seek) and the time a frame took.
    bool report = false;
};

// Runs the parts with one progress bar over all of them. On success `parts`
// holds the parts in frame order; on failure the other processes are
// stopped, and `error` names the frames of the one that failed.
bool runParts(const PartRun& run, std::vector<FramePart>& parts, std::string& error);

// The part's side of the socket.
struct PartLink {
    int fd = -1;
    std::string pending;
    // The end to keep before rendering frame `next` (at least `next`).
    long endBefore(long next, long end);
    void frameDone(long k);
};

// The first split of [first, end) into `count` parts of (nearly) equal length.
std::vector<FramePart> equalParts(long first, long end, int count);

// Where to split a running part whose next frame is `next` and last is
// `end - 1`, rendering at `secondsPerFrame`, so that a new process that
// needs `startSeconds` before its first frame finishes with it; `end` when
// splitting gains less than `minGainSeconds`.
long balancedSplit(long next, long end, double secondsPerFrame, double startSeconds, double minGainSeconds);
