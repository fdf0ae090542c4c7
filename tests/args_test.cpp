// The argument reader every program shares: each kind of row, the order
// rules, the messages, and the usage and help texts made from a table.
#include "app/args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options.h"
#include "tools/support/command.h"

namespace {

// The null entry marks the end of the list, since the row holds only a pointer to it. The order is
// the one the refusal message shows: (apple, pear).
const char* const kFruits[] = {"apple", "pear", nullptr};

// Even numbers only, with a reason of its own.
bool readEven(const char* text, ArgValue& v, std::string& error) {
    std::string s = text;
    // The empty test has to come first, because back() on an empty string is undefined. The last
    // digit alone decides whether the number is even, so "13" fails on its 3.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || (s.back() - '0') % 2 != 0) {
        // Only the reason is written here. The reader puts the row's name in front, which gives
        // "--even: '13' is not even".
        error = "'" + s + "' is not even";
        return false;
    }
    v.number = std::stoll(s);
    return true;
}

// One row of each kind, plus a second Path and a second Flag. A name without dashes is a
// positional row. The limits serve twice, in the check and in the text of the refusal, so a
// changed min or max also changes the messages expected below. --secret has no help line, yet it
// has to parse like the rest.
const ArgRow kTable[] = {
    {.name = "input", .kind = ArgKind::Path, .value = "FILE", .help = "what to read"},
    {.name = "--count", .kind = ArgKind::Int, .value = "N", .help = "how many", .min = -2, .max = 10},
    {.name = "--secs", .kind = ArgKind::Float, .value = "S", .help = "how long", .min = 0, .max = 600},
    {.name = "--span", .kind = ArgKind::Range, .value = "A:B", .help = "from A to B", .min = 0, .max = 100},
    {.name = "--size", .kind = ArgKind::Size, .value = "WxH", .help = "how big", .min = 1, .max = 64},
    {.name = "-o", .kind = ArgKind::Path, .value = "OUT", .help = "where to"},
    {.name = "--fruit",
     .kind = ArgKind::Choice,
     .value = "NAME",
     .help = "which",
     .wants = "one of the fruits ({choices})",
     .choices = kFruits},
    {.name = "--even", .kind = ArgKind::Custom, .value = "E", .help = "an even one", .read = readEven},
    {.name = "--quiet", .kind = ArgKind::Flag, .help = "say less"},
    {.name = "--secret", .kind = ArgKind::Flag},
    {.name = "--rest", .kind = ArgKind::List, .value = "X...", .help = "all the rest"},
};

// The rows given, in table order: "name=value" with the kind's reading.
std::string summary(const Args& args) {
    std::string out;
    for (const ArgRow& entry : kTable) {
        const ArgValue& v = args[entry.name];
        // Rows that were not given leave no trace, so an empty command line reads as "".
        if (!v.given) continue;
        // The separator goes in only once something has been written, so the text has no leading
        // space.
        out += out.empty() ? "" : " ";
        out += entry.name;
        switch (entry.kind) {
        case ArgKind::Int:
        case ArgKind::Custom: out += '=', out += std::to_string(v.number); break;
        // std::to_string prints six decimals, which is why 0.5 is expected as 0.500000 and 1e2 as
        // 100.000000.
        case ArgKind::Float: out += '=', out += std::to_string(v.real); break;
        case ArgKind::Range:
            // A Range keeps its start in number and its end in second; a Size uses the same two
            // fields for width and height.
            out += '=', out += std::to_string(v.number), out += ':', out += std::to_string(v.second);
            break;
        case ArgKind::Size:
            out += '=', out += std::to_string(v.number), out += 'x', out += std::to_string(v.second);
            break;
        case ArgKind::Path:
        case ArgKind::Choice: out += '=', out += v.text; break;
        case ArgKind::List:
            // The brackets are written even for an empty list, so --rest with nothing after it
            // reads "--rest=[]" and can be told from a row that was not given.
            out += "=[";
            // The comma operator binds loosest, so each turn first adds the separator, from the
            // second item on, and then the item.
            for (size_t i = 0; i < v.list.size(); ++i) out += i ? "," : "", out += v.list[i];
            out += "]";
            break;
        // A flag has no value; its name, already added above, is all there is to show.
        case ArgKind::Flag: break;
        }
    }
    return out;
}

struct Case {
    // The words after the program name; check puts "prog" in front.
    std::vector<const char*> args;
    ArgStatus status;
    const char* said;  // the rows read (Ok) or the whole message (Bad, Missing); "" for Help
};

// Parses one case with a fresh Args, so nothing carries over from the case before. The reader
// function is passed in because each table needs its own way of turning the rows into text.
void check(ArgTable table, const Case& c, std::string (*read)(const Args&)) {
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string joined;
    // Brackets around each word make empty words and leading spaces visible in a failure, as in
    // "[--count] [ 3]".
    for (const char* a : c.args) joined += std::string("[") + a + "] ";
    SCOPED_TRACE(joined);
    Args args;
    ArgStatus status = args.parse(table, int(argv.size()), argv.data());
    // Compared as int so that a failure prints plain numbers, with the parser's message beside
    // them.
    EXPECT_EQ(int(status), int(c.status)) << args.error();
    // Branches on the status that came back, not the expected one, so read sees only an Args that
    // parsed. For Help there is no text to compare.
    if (status == ArgStatus::Ok) {
        EXPECT_EQ(read(args), c.said);
    } else if (status != ArgStatus::Help) {
        EXPECT_EQ(args.error(), c.said);
    }
}

TEST(Args, EachKindReadsItsValuesAndRefusesOthers) {
    // The limits are tried from both sides: --count takes -2 and 10 and refuses -3 and 11. A
    // Float's minimum is itself refused, so --secs 0 fails while 600 passes. A Range needs its
    // start below its end, so 4:4 fails. The twenty-digit count is too large for 64 bits and must
    // be refused, not wrapped. A List takes every word after it, even those that name other
    // options.
    const Case cases[] = {
        {{}, ArgStatus::Ok, ""},
        {{"a.txt", "--count", "3", "--quiet"}, ArgStatus::Ok, "input=a.txt --count=3 --quiet"},
        {{"--count", "-2"}, ArgStatus::Ok, "--count=-2"},
        {{"--count", "10"}, ArgStatus::Ok, "--count=10"},
        {{"--count", "11"}, ArgStatus::Bad, "--count needs a whole number from -2 to 10, not '11'"},
        {{"--count", "-3"}, ArgStatus::Bad, "--count needs a whole number from -2 to 10, not '-3'"},
        {{"--count", "3x"}, ArgStatus::Bad, "--count needs a whole number from -2 to 10, not '3x'"},
        {{"--count", " 3"}, ArgStatus::Bad, "--count needs a whole number from -2 to 10, not ' 3'"},
        {{"--count", "+3"}, ArgStatus::Bad, "--count needs a whole number from -2 to 10, not '+3'"},
        {{"--count", ""}, ArgStatus::Bad, "--count needs a whole number from -2 to 10, not ''"},
        {{"--count", "99999999999999999999"}, ArgStatus::Bad,
         "--count needs a whole number from -2 to 10, not '99999999999999999999'"},
        {{"--secs", "0.5"}, ArgStatus::Ok, "--secs=0.500000"},
        {{"--secs", "600"}, ArgStatus::Ok, "--secs=600.000000"},
        {{"--secs", "1e2"}, ArgStatus::Ok, "--secs=100.000000"},
        {{"--secs", "0"}, ArgStatus::Bad, "--secs needs a number above 0 and at most 600, not '0'"},
        {{"--secs", "600.01"}, ArgStatus::Bad, "--secs needs a number above 0 and at most 600, not '600.01'"},
        {{"--secs", "nan"}, ArgStatus::Bad, "--secs needs a number above 0 and at most 600, not 'nan'"},
        {{"--secs", " 1"}, ArgStatus::Bad, "--secs needs a number above 0 and at most 600, not ' 1'"},
        {{"--secs", "1s"}, ArgStatus::Bad, "--secs needs a number above 0 and at most 600, not '1s'"},
        {{"--span", "0:100"}, ArgStatus::Ok, "--span=0:100"},
        {{"--span", "4:4"}, ArgStatus::Bad, "--span needs A:B with 0 <= A < B <= 100, not '4:4'"},
        {{"--span", "5:4"}, ArgStatus::Bad, "--span needs A:B with 0 <= A < B <= 100, not '5:4'"},
        {{"--span", "0:101"}, ArgStatus::Bad, "--span needs A:B with 0 <= A < B <= 100, not '0:101'"},
        {{"--span", "1"}, ArgStatus::Bad, "--span needs A:B with 0 <= A < B <= 100, not '1'"},
        {{"--span", "1:2:3"}, ArgStatus::Bad, "--span needs A:B with 0 <= A < B <= 100, not '1:2:3'"},
        {{"--size", "64x1"}, ArgStatus::Ok, "--size=64x1"},
        {{"--size", "8X9"}, ArgStatus::Ok, "--size=8x9"},
        {{"--size", "0x10"}, ArgStatus::Bad, "--size needs WxH, each 1 to 64, not '0x10'"},
        {{"--size", "10x65"}, ArgStatus::Bad, "--size needs WxH, each 1 to 64, not '10x65'"},
        {{"--size", "10"}, ArgStatus::Bad, "--size needs WxH, each 1 to 64, not '10'"},
        {{"--size", "2x3x4"}, ArgStatus::Bad, "--size needs WxH, each 1 to 64, not '2x3x4'"},
        {{"-o", "--quiet"}, ArgStatus::Ok, "-o=--quiet"},  // a value is the next word, whatever it is
        {{"-o", ""}, ArgStatus::Bad, "-o needs a file name, not ''"},
        {{"--fruit", "pear"}, ArgStatus::Ok, "--fruit=pear"},
        {{"--fruit", "Pear"}, ArgStatus::Bad, "--fruit needs one of the fruits (apple, pear), not 'Pear'"},
        {{"--even", "12"}, ArgStatus::Ok, "--even=12"},
        {{"--even", "13"}, ArgStatus::Bad, "--even: '13' is not even"},
        {{"--rest", "a", "--quiet", "-o"}, ArgStatus::Ok, "--rest=[a,--quiet,-o]"},
        {{"--quiet", "--rest"}, ArgStatus::Ok, "--quiet --rest=[]"},
        {{"--secret"}, ArgStatus::Ok, "--secret"},
        {{"-"}, ArgStatus::Ok, "input=-"},  // a lone dash is a word, not an option
        {{"--count"}, ArgStatus::Bad, "--count needs a value"},
        {{"--bogus"}, ArgStatus::Bad, "unknown option --bogus"},
        {{"-x"}, ArgStatus::Bad, "unknown option -x"},
        {{"a", "b"}, ArgStatus::Bad, "more than one input ('a' and 'b')"},
        {{"--quiet", "--quiet"}, ArgStatus::Bad, "--quiet given twice"},
        {{"-o", "a", "-o", "b"}, ArgStatus::Bad, "-o given twice"},
        // Words in a message are shown printable.
        {{"--fruit", "\x1b[31m"}, ArgStatus::Bad, "--fruit needs one of the fruits (apple, pear), not '\\x1b[31m'"},
        {{"--\x07"}, ArgStatus::Bad, "unknown option --\\x07"},
    };
    for (const Case& c : cases) check(kTable, c, summary);
}

// --help and -h end the reading: an error before them stands, nothing after
// them is looked at; a required row is asked for only at the end.
TEST(Args, HelpEndsTheReadingAndMissingRowsComeLast) {
    // Both of the first two rows are required, and the first one missing in table order is the one
    // named: an empty command line reports SOURCE and says nothing of -o.
    const ArgRow required[] = {
        {.name = "source", .kind = ArgKind::Path, .value = "SOURCE", .help = "the text", .required = true},
        {.name = "-o", .kind = ArgKind::Path, .value = "STREAM", .help = "the stream", .required = true},
        {.name = "--quiet", .kind = ArgKind::Flag, .help = "say less"},
    };
    // A row that was not given has null text, shown as "-" because building a std::string from
    // null is undefined. The lambda captures nothing, so it converts to the plain function pointer
    // check takes.
    auto rows = [](const Args& a) {
        return std::string(a["source"].text ? a["source"].text : "-") + " " + (a["-o"].text ? a["-o"].text : "-");
    };
    // The file and -o may come in either order. In "-o --help" the second word is the value of -o,
    // so reading goes on to the end and the missing SOURCE is reported.
    const Case cases[] = {
        {{"a.fxp", "-o", "a.stream"}, ArgStatus::Ok, "a.fxp a.stream"},
        {{"-o", "a.stream", "a.fxp"}, ArgStatus::Ok, "a.fxp a.stream"},
        {{"a.fxp"}, ArgStatus::Missing, "-o STREAM is missing"},
        {{"-o", "a.stream"}, ArgStatus::Missing, "SOURCE is missing"},
        {{}, ArgStatus::Missing, "SOURCE is missing"},
        {{"--help"}, ArgStatus::Help, ""},
        {{"-h"}, ArgStatus::Help, ""},
        {{"a.fxp", "--help", "--bogus", "b", "c"}, ArgStatus::Help, ""},
        {{"-o", "--help"}, ArgStatus::Missing, "SOURCE is missing"},  // a value, not the help
        {{"--bogus", "--help"}, ArgStatus::Bad, "unknown option --bogus"},
        {{"--quiet", "--quiet", "-h"}, ArgStatus::Bad, "--quiet given twice"},
        {{"a", "b", "-o", "c"}, ArgStatus::Bad, "more than one source ('a' and 'b')"},
    };
    for (const Case& c : cases) check(required, c, rows);

    // With no positional row in the table, a bare word has nowhere to go and even the first one is
    // refused. summary walks kTable, not this table, but check calls it only on Ok, which this
    // case does not expect.
    const ArgRow none[] = {{.name = "--quiet", .kind = ArgKind::Flag, .help = "say less"}};
    check(none, {{"stray"}, ArgStatus::Bad, "unexpected argument 'stray'"}, summary);
}

TEST(Args, UsageAndHelpRowsComeFromTheTable) {
    const ArgRow asmLike[] = {
        {.name = "source", .kind = ArgKind::Path, .value = "SOURCE", .help = "the text", .required = true},
        {.name = "-o", .kind = ArgKind::Path, .value = "STREAM", .help = "the stream", .required = true},
    };
    // Required rows stand bare; the optional ones in the next table get square brackets.
    EXPECT_EQ(argSynopsis(asmLike), "SOURCE -o STREAM");
    // Options without a help line are internal: in neither the usage nor the
    // help. A positional row is in the usage all the same.
    const ArgRow hidden[] = {
        {.name = "stream", .kind = ArgKind::Path, .value = "STREAM"},
        {.name = "--fd", .kind = ArgKind::Int, .value = "FD", .min = 0, .max = 9},
        {.name = "--exact", .kind = ArgKind::Flag, .help = "every pass"},
        {.name = "--shader-dir", .kind = ArgKind::Path, .value = "DIR", .help = "shader files"},
    };
    // --fd has no help line and is left out, while the positional stream has none either and still
    // appears.
    EXPECT_EQ(argSynopsis(hidden), "[STREAM] [--exact] [--shader-dir DIR]");
    // Only the two options with a help line give rows; the stream row, having no help, gives none.
    std::vector<HelpRow> rows = argHelpRows(hidden);
    // The widest label sets the column: two spaces of indent, 16 characters of "--shader-dir DIR"
    // and two of gap put both texts at column 20.
    EXPECT_EQ(formatHelpRows(rows, helpColumn(rows)),
              "  --exact           every pass\n"
              "  --shader-dir DIR  shader files\n");
    // A label too wide for the column is not cut; its text follows after a single space.
    EXPECT_EQ(formatHelpRows({{"a-very-long-label", "text"}}, 4), "  a-very-long-label text\n");

    // fx's usage is its table's: the synopsis and a row per option, in one
    // column with the notes and the keys.
    const std::string usage = kPlayerUsage;
    // rfind with position 0 can match only at the very start, so this asks whether the usage
    // begins with the synopsis.
    EXPECT_EQ(usage.rfind("usage: fx [PROJECT.fxp | STREAM] [--from T] [--loop A:B] [--window WxH] [--verbose] "
                          "[--watch]\n",
                          0),
              0u)
        << usage;
    // The leading newline pins each row to the start of a line. "--window WxH" has 12 characters,
    // so with indent and gap the texts start at column 16, for the notes and the keys as well. The
    // spaces in these strings therefore change if a longer label is added.
    for (const char* row : {"\n  T, A, B       seconds", "\n  --from T      start at T\n",
                            "\n  --window WxH  a window of that size", "\n  --watch       reload on save",
                            "\nkeys:\n  Space         pause and resume\n", "\n  Escape        end\n"})
        EXPECT_NE(usage.find(row), std::string::npos) << row << "\n" << usage;
}

// Fills the run member of the test commands; the test never calls it.
int noRun(const Args&) { return 0; }

// The registry takes any number of commands, holds them by name whatever
// order they come in, and refuses a second command of one name.
TEST(ToolCommands, AnyNumberByNameOneOfEachName) {
    std::vector<std::string> names;
    // Counts down, so the order of adding is not the order of names. The vector is filled before
    // any command is added, because growing it later could move the strings that the commands
    // point to.
    for (int i = 99; i >= 0; --i) names.push_back("command" + std::to_string(i));
    ToolCommands commands;
    for (const std::string& name : names) EXPECT_TRUE(commands.add({name.c_str(), nullptr, "", {}, noRun}));
    // Refused by name alone, as everything else in it equals the command already held.
    EXPECT_FALSE(commands.add({"command7", nullptr, "", {}, noRun}));
    // A count of exactly 100 shows that the refused command left no entry. It is an ASSERT because
    // the loop below indexes up to this size.
    ASSERT_EQ(commands.size(), names.size());
    // The sorting is done on a copy; sorting the original in place would change the text behind
    // the commands' name pointers.
    std::vector<std::string> sorted = names;  // the commands point into `names`
    // This is string order, not number order: command10 comes before command2.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(commands.at(i).name, sorted[i]);
        ASSERT_NE(commands.find(sorted[i].c_str()), nullptr) << sorted[i];
        // Compares addresses: find has to return the entry that at(i) refers to, not an equal one.
        EXPECT_EQ(commands.find(sorted[i].c_str()), &commands.at(i));
    }
    // Only whole names match: command100 extends a name that is held, and command is the start of
    // all of them.
    EXPECT_EQ(commands.find("command100"), nullptr);
    EXPECT_EQ(commands.find("command"), nullptr);
}

}  // namespace
