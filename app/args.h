// One reading of a command line for fx and every fxtool command. A program
// describes what it takes in a table, one row per argument: its name, its
// kind, the range of its value and a help line. The reader walks the
// arguments in order against the table; the help text and the messages for
// a bad command line come from the same rows.
//
// Rules, the same for every program:
// - A word of two characters or more that starts with '-' is an option and
//   must be in the table ("unknown option --x"); any other word (a lone "-"
//   too) fills the next positional row ("unexpected argument 'x'" when the
//   table has none, "more than one NAME ('a' and 'b')" when all are full).
// - An option with a value takes the next word, whatever it is
//   ("--x needs a value" at the end); a value out of its kind or range says
//   "--x needs WANTS, not 'VALUE'" (a Custom row's reader gives its own
//   reason: "--x: REASON"). An option given twice is refused.
// - --help (or -h) ends the reading: what came before it was read (an error
//   there is still one), what follows is not looked at.
// - A required row not given: "LABEL is missing" (ArgStatus::Missing, so
//   that the program can add its usage line).
// Words quoted in a message pass through printable().
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ArgKind {
    Flag,    // no value
    Int,     // a whole number, min to max
    Float,   // a decimal number above min and at most max
    Range,   // A:B, whole numbers with min <= A < B <= max
    Size,    // WxH (or WXH), each a whole number min to max
    Path,    // a file or folder name, not empty
    Choice,  // one of `choices`
    List,    // every word after it, to the end (none at all too)
    Custom,  // a text `read` turns into a value
};

struct ArgValue {
    bool given = false;
    const char* text = nullptr;      // the word as given (a Flag or a List: nullptr)
    int64_t number = 0, second = 0;  // Int; A and B of a Range; W and H of a Size; a Custom's as it reads
    double real = 0;                 // Float
    std::vector<const char*> list;   // List
};

// A Custom row's reader: false with the reason in `error` (the message is
// then "--name: " + error).
using ArgReader = bool (*)(const char* text, ArgValue& value, std::string& error);

struct ArgRow {
    // "--frames", "-o"; a name without a leading '-' is a positional row
    // (filled in table order; the name is what its messages call it).
    const char* name;
    ArgKind kind;
    const char* value = nullptr;  // the value in the usage and the help: "A:B", "FILE"
    const char* help = nullptr;   // the help line; nullptr: left out of the help (internal)
    int64_t min = 0, max = 0;     // Int, Float, Range, Size
    // What a bad value is told it needs. {min}, {max} and {choices} stand
    // for the row's own; nullptr: the kind's ("a whole number from {min} to
    // {max}", ...).
    const char* wants = nullptr;
    bool required = false;
    const char* const* choices = nullptr;  // Choice: ends with nullptr
    ArgReader read = nullptr;              // Custom
};

using ArgTable = std::span<const ArgRow>;

enum class ArgStatus { Ok, Help, Bad, Missing };

class Args {
public:
    // Reads argv[1] .. argv[argc - 1] against `table`, which must outlive
    // this object (as must argv: values point into it).
    ArgStatus parse(ArgTable table, int argc, const char* const* argv);

    // The reason for ArgStatus::Bad or Missing.
    const std::string& error() const { return error_; }

    // The row called `name`. A name the table lacks is a mistake in the
    // program, which is stopped with a message saying so.
    const ArgValue& operator[](std::string_view name) const;
    bool has(std::string_view name) const { return (*this)[name].given; }
    // True when the table has a row called `name`.
    bool takes(std::string_view name) const;

private:
    ArgTable table_;
    std::vector<ArgValue> values_;
    std::string error_;
};

// "--frames A:B", "--exact", "STREAM" (a positional row).
std::string argLabel(const ArgRow& entry);

// The words of a usage line in table order: "SOURCE -o STREAM",
// "[STREAM] [-o FILE]" (rows not required in brackets; options without a
// help line left out).
std::string argSynopsis(ArgTable table);

struct HelpRow {
    std::string label, text;
};
// The table's help rows, those without a help line left out.
std::vector<HelpRow> argHelpRows(ArgTable table);
// The widest label plus two.
size_t helpColumn(const std::vector<HelpRow>& rows);
// "  LABEL  TEXT\n" per row, the texts starting at 2 + `column`.
std::string formatHelpRows(const std::vector<HelpRow>& rows, size_t column);
