#include "app/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string secondsOf(int32_t frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", frame / 60.0);
    return text;
}

}  // namespace

bool parseMoment(const std::string& text, int32_t& frame, std::string& error) {
    double frames = 0;
    if (!text.empty() && text[0] == 'f') {
        std::string digits = text.substr(1);
        if (!allDigits(digits) || digits.size() > 9) {
            error = "'" + text + "' is not a frame (fN, N a whole number)";
            return false;
        }
        frames = double(std::strtol(digits.c_str(), nullptr, 10));
    } else {
        // Plain decimal seconds: digits with at most one point; no sign,
        // exponent or words, which strtod would also take.
        bool point = false, bad = text.empty() || text.size() > 16;
        int digits = 0;
        for (char c : text) {
            if (c == '.' && !point) point = true;
            else if (c >= '0' && c <= '9') ++digits;
            else bad = true;
        }
        if (bad || digits == 0) {
            error = "'" + text + "' is not a moment (seconds such as 75 or 75.5, or a frame such as f4500)";
            return false;
        }
        frames = std::round(std::strtod(text.c_str(), nullptr) * 60.0);
    }
    if (frames > kLastPlayableFrame) {
        error = "'" + text + "' lies beyond the playback buffer, whose last frame is f" +
                std::to_string(kLastPlayableFrame) + " (" + secondsOf(kLastPlayableFrame) + ")";
        return false;
    }
    frame = int32_t(frames);
    return true;
}

bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions& o, std::string& error) {
    o = PlayerOptions{};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        if (a == "--from") {
            if (!value(v)) return false;
            if (!parseMoment(v, o.fromFrame, error)) {
                error = "--from: " + error;
                return false;
            }
            o.hasFrom = true;
        } else if (a == "--loop") {
            if (!value(v)) return false;
            size_t colon = v.find(':');
            if (colon == std::string::npos) {
                error = "--loop: '" + v + "' is not A:B";
                return false;
            }
            if (!parseMoment(v.substr(0, colon), o.loopStart, error) ||
                !parseMoment(v.substr(colon + 1), o.loopEnd, error)) {
                error = "--loop: " + error;
                return false;
            }
            if (o.loopEnd <= o.loopStart) {
                error = "--loop: '" + v + "' ends before it starts (B must lie after A)";
                return false;
            }
            o.hasLoop = true;
        } else if (a == "--window") {
            if (!value(v)) return false;
            size_t x = v.find('x');
            std::string w = x == std::string::npos ? "" : v.substr(0, x);
            std::string h = x == std::string::npos ? "" : v.substr(x + 1);
            if (!allDigits(w) || !allDigits(h) || w.size() > 5 || h.size() > 5 || std::atoi(w.c_str()) < 16 ||
                std::atoi(h.c_str()) < 16 || std::atoi(w.c_str()) > 16384 || std::atoi(h.c_str()) > 16384) {
                error = "--window: '" + v + "' is not WxH (16 to 16384 pixels each, e.g. 960x540)";
                return false;
            }
            o.width = std::atoi(w.c_str());
            o.height = std::atoi(h.c_str());
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (o.input) {
            error = "more than one input ('" + std::string(o.input) + "' and '" + a + "')";
            return false;
        } else {
            o.input = argv[i];
        }
    }
    if (o.watch && !o.input) {
        error = "--watch needs an input to follow (a project text or a stream file); the embedded stream never changes";
        return false;
    }
    if (o.hasLoop && o.hasFrom && (o.fromFrame < o.loopStart || o.fromFrame >= o.loopEnd)) {
        error = "--from f" + std::to_string(o.fromFrame) + " lies outside the loop f" + std::to_string(o.loopStart) +
                ":f" + std::to_string(o.loopEnd);
        return false;
    }
    return true;
}
