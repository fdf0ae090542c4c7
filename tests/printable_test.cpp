// Input bytes in messages and titles: control bytes, terminal sequences and
// bytes that are not valid UTF-8 show as \xHH; valid UTF-8 stays as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timeline/printable.h"
#include "text/asm.h"

TEST(Printable, EscapesWhatCouldSteerATerminalAndKeepsValidText) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain ASCII", "Channel kick: volume=235", "Channel kick: volume=235"},
        {"control bytes", std::string("a\0b\tc\rd\x7f", 8), "a\\x00b\\x09c\\x0dd\\x7f"},
        {"a newline", "one\ntwo", "one\\x0atwo"},
        {"a title-setting sequence and a colour", "\x1b]0;owned\x07\x1b[31mred", "\\x1b]0;owned\\x07\\x1b[31mred"},
        {"C1 controls as UTF-8 (CSI)", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a cut-off sequence at the end", "caf\xc3", "caf\\xc3"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"bytes of a binary file", "\x01\xff\xfe", "\\x01\\xff\\xfe"},
        {"names in other scripts", "caf\xc3\xa9 \xd0\xb1\xd0\xb0\xd1\x81 \xe9\x9f\xb3 \xf0\x9f\x8e\xb9",
         "caf\xc3\xa9 \xd0\xb1\xd0\xb0\xd1\x81 \xe9\x9f\xb3 \xf0\x9f\x8e\xb9"},
        {"no-break space (U+00A0)", "a\xc2\xa0z", "a\xc2\xa0z"},
        {"a backslash stays one", "C:\\x\\shader", "C:\\x\\shader"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.in), c.out) << c.what;
        // Already printable: shown again, it is the same.
        EXPECT_EQ(printable(c.out), c.out) << c.what;
    }
    EXPECT_EQ(printable("line 1\nline\x1b 2\n", true), "line 1\nline\\x1b 2\n");
}

// The assembler's messages quote the text: an op name, a value, a binary
// file given as a project text. None of their bytes arrives raw.
TEST(Printable, AssemblerMessagesQuoteTheTextEscaped) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"Pro\x1b]0;owned\x07\x1b[31mX\n", "p.fxp:1:1: unknown op 'Pro\\x1b]0;owned\\x07\\x1b[31mX'"},
        {"  CallBlock block=1\x1b[2J\n", "p.fxp:1:19: CallBlock block needs an unsigned 8-bit integer (0 to 255), not "
                                        "'1\\x1b[2J'"},
        {"  CallBlock bl\xffk=1\n", "p.fxp:1:13: unknown field 'bl\\xffk' for CallBlock (fields: block, windowed, windowStart, unused, "
                                  "windowLength)"},
        {"    Channel name=\"\xc3\xa9\" volume=\xe9\x9f\xb3\n",
         "p.fxp:1:30: Channel volume needs an unsigned 8-bit integer (0 to 255), not '\xe9\x9f\xb3'"},
        {std::string("ProjectHeader\n\x01\x00\x00\x1b[31m", 19),
         "p.fxp:2:2: a zero byte: not a project text (a stream file? fxtool dump prints the text of one)"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(assembleText(c.text, "p.fxp", out, error));
        EXPECT_EQ(error, c.message);
    }
}
