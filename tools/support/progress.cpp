/*
 * Reports the progress of a counted job on stderr, as a bar redrawn in place on a terminal or as
 * plain lines at intervals elsewhere. Progress::update records the count, drops samples too old
 * for the rate, and decides whether a text is due; text() builds it and the sink prints it. Clock
 * and sink are passed in, with the steady clock and stderr as defaults. The bar's sink and
 * endProgressLine share lineOpen, which tells whether a line still lacks its newline.
 */
#include "tools/support/progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "text/interrupt.h"

namespace {
bool lineOpen = false;

// Changes to lineOpen go through here so that the interrupt code is told the same state.
void setLineOpen(bool open) {
    lineOpen = open;
    setInterruptLineOpen(open);
}

// The rate is the count over this many seconds back (at least).
constexpr double kRateWindow = 5;
constexpr double kPlainEvery = 10;
// A bar is drawn at most this often (an audio render counts thousands of
// blocks a second).
constexpr double kBarEvery = 0.1;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(2) != 0;
#endif
}

void toStderr(const std::string& text, bool bar, bool last) {
    if (bar) {
        showProgressLine(text.c_str(), last);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

std::string formatRate(double rate, const char* unit) {
    char s[64];
    // Fewer decimals as the rate grows: 250, 12.3, 0.50.
    std::snprintf(s, sizeof s, rate >= 100 ? "%.0f %s/s" : rate >= 1 ? "%.1f %s/s" : "%.2f %s/s", rate, unit);
    return s;
}
}  // namespace

void showProgressLine(const char* text, bool last) {
    std::fprintf(stderr, "\r%s", text);
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
    setLineOpen(!last);
}

void endProgressLine() {
    if (!lineOpen) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    setLineOpen(false);
}

std::string formatDuration(double seconds) {
    // Negative times count as 0. Rounding comes before the choice of form, so 59.6 gives "1:00"
    // and not "60 s"; 3725 gives "1:02:05".
    long s = seconds > 0 ? long(std::lround(seconds)) : 0;
    char text[32];
    if (s < 60) std::snprintf(text, sizeof text, "%ld s", s);
    else if (s < 3600) std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

Progress::Progress(const char* unit, long total) : Progress(unit, total, stderrIsTerminal(), steadySeconds, toStderr) {}

Progress::Progress(const char* unit, long total, bool bar, Clock clock, Sink sink)
    : unit_(unit), total_(total), bar_(bar), clock_(std::move(clock)), sink_(std::move(sink)) {
    start_ = clock_();
    nextPlain_ = start_ + kPlainEvery;
    // This sample keeps samples_ from ever being empty, which front() and back() rely on.
    samples_.push_back({start_, 0});
}

double Progress::rate() const {
    const Sample& a = samples_.front();
    // Divides by the time up to now, not up to the last sample: 100 counts done by second 4 give
    // 25/s then and 20/s at second 5.
    return now_ > a.t ? double(samples_.back().done - a.done) / (now_ - a.t) : 0;
}

std::string Progress::text(long done, double now) const {
    std::string line;
    if (bar_) {
        const int width = 40;
        // 30 of 120 fills 10 of the 40 places. A total of 0 gives a full bar and avoids the
        // division.
        int filled = total_ > 0 && done < total_ ? int(done * width / total_) : width;
        if (filled < 0) filled = 0;
        char bar[width + 4];
        for (int i = 0; i < width; ++i) bar[i + 1] = i < filled ? '#' : '.';
        bar[0] = '[';
        bar[width + 1] = ']';
        bar[width + 2] = ' ';
        bar[width + 3] = 0;
        line = bar;
    }
    line += std::to_string(done) + "/" + std::to_string(total_) + " " + unit_;
    if (done >= total_) {
        // The closing line gives the average over the whole run, not the recent rate.
        double took = now - start_;
        line += " in " + formatDuration(took);
        if (took > 0) line += " (" + formatRate(double(total_) / took, unit_) + ")";
        return line;
    }
    double r = rate();
    if (r > 0) line += ", " + formatRate(r, unit_) + ", " + formatDuration(double(total_ - done) / r) + " left";
    return line;
}

void Progress::update(long done) {
    if (finished_) return;
    double now = clock_();
    now_ = now;
    if (done != samples_.back().done) samples_.push_back({now, done});
    // The oldest sample kept is the last one at least a window back: the rate
    // spans the window (or all there is), and a stall shows as a falling rate.
    while (samples_.size() > 1 && samples_[1].t <= now - kRateWindow) samples_.erase(samples_.begin());
    bool last = done >= total_;
    // A job that ends within the quiet time prints nothing at all.
    if (now - start_ < quiet_) {
        if (last) finished_ = true;
        return;
    }
    // The last text skips the limits below, and finished_ keeps it from being printed twice.
    if (last) {
        finished_ = true;
        sink_(text(done, now), bar_, true);
        return;
    }
    if (bar_) {
        // New counts at most every kBarEvery; the same count again each second
        // (its rate and time left move on).
        double since = now - lastDrawn_;
        // A negative lastDrawn_ means no bar has been drawn yet, so the first one is not held
        // back.
        if (lastDrawn_ >= 0 && (since < kBarEvery || (done == lastDone_ && since < 1))) return;
        lastDrawn_ = now;
        lastDone_ = done;
        sink_(text(done, now), true, false);
        return;
    }
    // After a long gap one line is printed, not one for each interval missed: an update at second
    // 35 moves the next from 10 to 40.
    if (now < nextPlain_) return;
    while (nextPlain_ <= now) nextPlain_ += kPlainEvery;
    sink_(text(done, now), false, false);
}
