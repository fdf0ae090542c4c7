/*
 * Matches the words of a command line to the rows of an argument table, and writes usage and help
 * text from the same rows. parse keeps one value per row, at the row's own index, and stops at the
 * first error with its message. readValue converts a word by the row's kind and checks its range.
 * Lookups by name search the table that parse stored, so parse has to run first; the usage and
 * help functions need no parse.
 */
#include "app/args.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timeline/printable.h"

namespace {

bool isOption(const char* word) { return word[0] == '-' && word[1] != 0; }
bool isPositional(const ArgRow& entry) { return entry.name[0] != '-'; }
bool takesValue(ArgKind kind) { return kind != ArgKind::Flag && kind != ArgKind::List; }

std::string quoted(std::string_view word) {
    std::string text(1, '\'');
    text += printable(word);
    text += '\'';
    return text;
}

// A whole number in decimal: an optional '-' and 1 to 18 digits, nothing else.
bool readWhole(std::string_view text, int64_t& out) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // At most 18 digits keep v below 10^18, so neither the multiplication nor the sign change can
    // overflow int64_t. A lone "-" is empty by now and fails.
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = negative ? -v : v;
    return true;
}

// Two whole numbers around the first of `separators`.
bool readPair(std::string_view text, const char* separators, int64_t& a, int64_t& b) {
    // Any later separator stays in the second number, which then fails: "1:2:3" splits into "1"
    // and "2:3". a may already be written when b is refused.
    size_t at = text.find_first_of(separators);
    return at != std::string_view::npos && readWhole(text.substr(0, at), a) && readWhole(text.substr(at + 1), b);
}

std::string choiceList(const ArgRow& entry) {
    std::string names;
    for (const char* const* c = entry.choices; c && *c; ++c) names += std::string(names.empty() ? "" : ", ") + *c;
    return names;
}

const char* kindWants(ArgKind kind) {
    switch (kind) {
    case ArgKind::Int: return "a whole number from {min} to {max}";
    case ArgKind::Float: return "a number above {min} and at most {max}";
    case ArgKind::Range: return "A:B with {min} <= A < B <= {max}";
    case ArgKind::Size: return "WxH, each {min} to {max}";
    case ArgKind::Path: return "a file name";
    case ArgKind::Choice: return "one of {choices}";
    default: return "a value";
    }
}

// The row's "wants" with its placeholders filled in.
std::string wants(const ArgRow& entry) {
    std::string text = entry.wants ? entry.wants : kindWants(entry.kind);
    const std::pair<const char*, std::string> fills[] = {
        {"{min}", std::to_string(entry.min)}, {"{max}", std::to_string(entry.max)}, {"{choices}", choiceList(entry)}};
    // The search resumes behind the inserted text, so a fill that contains its own placeholder
    // cannot loop forever. {choices} comes last, so choice names are not searched for {min} or
    // {max}.
    for (const auto& [key, fill] : fills)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + fill.size()))
            text.replace(at, std::strlen(key), fill);
    return text;
}

// Reads `text` into `v` by the row's kind; false with the message in `error`.
bool readValue(const ArgRow& entry, const char* text, ArgValue& v, std::string& error) {
    v.text = text;
    bool ok = false;
    switch (entry.kind) {
    case ArgKind::Int:
        ok = readWhole(text, v.number) && v.number >= entry.min && v.number <= entry.max;
        break;
    case ArgKind::Float: {
        // strtod's numbers, without its leading blanks.
        char* end = nullptr;
        // An empty word or a leading blank leaves end null and so fails. The comparisons below
        // refuse NaN, and infinity too, as it exceeds every max.
        v.real = *text && !std::strchr(" \t\n\v\f\r", *text) ? std::strtod(text, &end) : NAN;
        ok = end && !*end && v.real > double(entry.min) && v.real <= double(entry.max);
        break;
    }
    case ArgKind::Range:
        ok = readPair(text, ":", v.number, v.second) && v.number >= entry.min && v.number < v.second &&
             v.second <= entry.max;
        break;
    case ArgKind::Size:
        ok = readPair(text, "xX", v.number, v.second) && v.number >= entry.min && v.number <= entry.max &&
             v.second >= entry.min && v.second <= entry.max;
        break;
    case ArgKind::Path:
        ok = *text != 0;
        break;
    case ArgKind::Choice:
        for (const char* const* c = entry.choices; c && *c && !ok; ++c) ok = std::strcmp(*c, text) == 0;
        break;
    case ArgKind::Custom: {
        std::string reason;
        // The reader alone decides here: min, max and wants are not applied to a Custom row.
        if (entry.read(text, v, reason)) return true;
        error = std::string(entry.name) + ": " + reason;
        return false;
    }
    case ArgKind::Flag:
    case ArgKind::List:
        ok = true;
        break;
    }
    if (!ok) error = std::string(entry.name) + " needs " + wants(entry) + ", not " + quoted(text);
    return ok;
}

}  // namespace

ArgStatus Args::parse(ArgTable table, int argc, const char* const* argv) {
    table_ = table;
    values_.assign(table.size(), ArgValue{});
    error_.clear();
    size_t nextPositional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // Tested before the table, so a row named --help or -h is never reached. A word consumed
        // below as an option's value does not pass here: after an option that takes a value,
        // --help is that value.
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) return ArgStatus::Help;
        size_t row = table.size();
        if (isOption(word)) {
            for (size_t k = 0; k < table.size() && row == table.size(); ++k)
                if (!isPositional(table[k]) && std::strcmp(table[k].name, word) == 0) row = k;
            if (row == table.size()) {
                error_ = "unknown option " + printable(word);
                return ArgStatus::Bad;
            }
            const ArgRow& entry = table[row];
            ArgValue& v = values_[row];
            if (v.given) {
                error_ = std::string(entry.name) + " given twice";
                return ArgStatus::Bad;
            }
            v.given = true;
            if (entry.kind == ArgKind::List) {
                // The remaining words are kept unread, even those starting with '-': for "prog
                // --list a -b", i is 1 and the list is "a", "-b". The break leaves the word loop,
                // so required rows are still checked.
                v.list.assign(argv + i + 1, argv + argc);
                break;
            }
            if (!takesValue(entry.kind)) continue;
            if (i + 1 >= argc) {
                error_ = std::string(entry.name) + " needs a value";
                return ArgStatus::Bad;
            }
            // The next word is taken without an isOption test, so "--x -5" can read -5, while "-5"
            // on its own is looked up as an option.
            if (!readValue(entry, argv[++i], v, error_)) return ArgStatus::Bad;
            continue;
        }
        while (nextPositional < table.size() && !isPositional(table[nextPositional])) ++nextPositional;
        if (nextPositional == table.size()) {
            // The message names the last positional row, the one filled most recently. Its
            // distance from table.data() is its row index, which also finds its word in values_.
            const ArgRow* last = nullptr;
            for (size_t k = 0; k < table.size(); ++k)
                if (isPositional(table[k])) last = &table[k];
            error_ = last ? "more than one " + std::string(last->name) + " (" +
                                quoted(values_[size_t(last - table.data())].text) + " and " + quoted(word) + ")"
                          : "unexpected argument " + quoted(word);
            return ArgStatus::Bad;
        }
        // v is bound to its row before the call below moves nextPositional on.
        ArgValue& v = values_[nextPositional];
        v.given = true;
        if (!readValue(table[nextPositional++], word, v, error_)) return ArgStatus::Bad;
    }
    // Help and errors have returned by now, so they never report a missing row. The first one
    // missing in table order is named.
    for (size_t k = 0; k < table.size(); ++k)
        if (table[k].required && !values_[k].given) {
            error_ = argLabel(table[k]) + " is missing";
            return ArgStatus::Missing;
        }
    return ArgStatus::Ok;
}

// Of two rows with the same name the first answers. Before parse the table is empty, so every name
// ends in abort.
const ArgValue& Args::operator[](std::string_view name) const {
    for (size_t k = 0; k < table_.size(); ++k)
        if (name == table_[k].name) return values_[k];
    std::fprintf(stderr, "the argument table has no row '%.*s'\n", int(name.size()), name.data());
    std::abort();
}

bool Args::takes(std::string_view name) const {
    for (const ArgRow& entry : table_)
        if (name == entry.name) return true;
    return false;
}

std::string argLabel(const ArgRow& entry) {
    if (isPositional(entry)) return entry.value ? entry.value : entry.name;
    std::string label = entry.name;
    if (entry.value) label += std::string(" ") + entry.value;
    return label;
}

std::string argSynopsis(ArgTable table) {
    std::string words;
    for (const ArgRow& entry : table) {
        // A required option is shown even without a help line, and so is every positional row.
        if (!entry.help && !entry.required && !isPositional(entry)) continue;
        if (!words.empty()) words += ' ';
        if (entry.required) {
            words += argLabel(entry);
        } else {
            words += '[';
            words += argLabel(entry);
            words += ']';
        }
    }
    return words;
}

std::vector<HelpRow> argHelpRows(ArgTable table) {
    std::vector<HelpRow> rows;
    for (const ArgRow& entry : table)
        if (entry.help) rows.push_back({argLabel(entry), entry.help});
    return rows;
}

size_t helpColumn(const std::vector<HelpRow>& rows) {
    size_t widest = 0;
    for (const HelpRow& r : rows) widest = std::max(widest, r.label.size());
    return widest + 2;
}

std::string formatHelpRows(const std::vector<HelpRow>& rows, size_t column) {
    std::string text;
    for (const HelpRow& r : rows) {
        text += "  " + r.label;
        // The sizes are unsigned, so the subtraction is done only for a label shorter than the
        // column; others get one blank. With column 9, "--exact" (7 characters) gets 2 blanks.
        text.append(r.label.size() < column ? column - r.label.size() : 1, ' ');
        text += r.text + "\n";
    }
    return text;
}
