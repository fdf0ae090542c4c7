// The progress of the capture commands on stderr. On a terminal, one line
// drawn over itself: a bar, the count done, the rate over the last few
// seconds and the time left, then the total time once all is done. Into a
// file or a pipe (a log), one plain line every 10 s and the last one
// instead, so that a log gets readable lines and not thousands of
// carriage-return updates. Whatever else goes to stderr while a bar is on
// its line calls endProgressLine first, so that it starts a line of its own.
#pragma once
#include <functional>
#include <string>
#include <vector>

// `text` (no newline) over the bar's line; `last` ends the line after it.
void showProgressLine(const char* text, bool last);

// Ends the bar's line when one is open (nothing otherwise).
void endProgressLine();

class Progress {
public:
    // Seconds from any fixed start; a test passes a clock of its own.
    using Clock = std::function<double()>;
    // A line to show; `last` when it is the final one. `bar` says which form
    // it is: drawn over the line before (terminal) or a plain line.
    using Sink = std::function<void(const std::string& text, bool bar, bool last)>;

    // `unit`: what is counted ("frames"). By default stderr's form (a bar
    // when it is a terminal), the steady clock, and stderr.
    Progress(const char* unit, long total);
    Progress(const char* unit, long total, bool bar, Clock clock, Sink sink);

    // `done` of the total so far; draws when due (the bar when the count or
    // a second has passed, a plain line every 10 s) and the final line when
    // done reaches the total. Further calls after that do nothing.
    void update(long done);
    // The same with the total set anew (a caller that learns it late).
    void update(long done, long total) {
        total_ = total;
        update(done);
    }
    // Holds back every line until a render has taken `seconds` (quick ones
    // show nothing, not even the final line).
    void quietFor(double seconds) { quiet_ = seconds; }

    // The count per second over the last few seconds; 0 before there is one.
    double rate() const;

private:
    struct Sample {
        double t;
        long done;
    };
    std::string text(long done, double now) const;

    const char* unit_;
    long total_;
    bool bar_;
    Clock clock_;
    Sink sink_;
    double start_;
    double now_ = 0;  // the last update's time
    double quiet_ = 0;
    double lastDrawn_ = -1;
    long lastDone_ = -1;
    double nextPlain_;
    bool finished_ = false;
    std::vector<Sample> samples_;  // oldest first, spanning the rate's window
};

// h:mm:ss, m:ss or "N s" for a span of seconds.
std::string formatDuration(double seconds);
