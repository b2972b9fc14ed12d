// The option parser of the device models and updater_sim: numbers, decimals,
// texts, choices, KEY=VALUE settings and command lines, and the one form of
// their refusals.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <sim/sim_options.h>

namespace {

struct NumberCase {
    const char* text;
    SimRange range;
    bool valid;
    uint64_t value;      // when valid
    const char* message; // when refused
};

TEST(SimOptionNumber, ParsesOrRefusesWithTheRange) {
    // Both bounds are accepted, so 10 passes and 11 does not. Without SimNumberC only plain
    // decimal digits count, which is why "0x5" is refused although 5 is in range.
    const SimRange digits = {0, 10};
    // SimNumberC reads prefixes as C does: "0x1F" is 31, "010" is octal 8, and "08" is refused
    // because 8 is no octal digit. "200" has no prefix and stays decimal.
    const SimRange c_style = {0, 255, SimNumberC};
    // The widest range shows that overflow is refused and does not wrap: 18446744073709551615
    // passes, and one more would be 0 in 64 bits.
    const SimRange whole = {0, UINT64_MAX};
    const NumberCase cases[] = {
        {"7", digits, true, 7, ""},
        {"007", digits, true, 7, ""},
        {"0", digits, true, 0, ""},
        {"10", digits, true, 10, ""},
        {"11", digits, false, 0, "invalid n '11' (0 to 10)"},
        {"", digits, false, 0, "invalid n '' (0 to 10)"},
        {"-1", digits, false, 0, "invalid n '-1' (0 to 10)"},
        {"+1", digits, false, 0, "invalid n '+1' (0 to 10)"},
        {" 1", digits, false, 0, "invalid n ' 1' (0 to 10)"},
        {"1 ", digits, false, 0, "invalid n '1 ' (0 to 10)"},
        {"1x", digits, false, 0, "invalid n '1x' (0 to 10)"},
        {"1.0", digits, false, 0, "invalid n '1.0' (0 to 10)"},
        {"0x5", digits, false, 0, "invalid n '0x5' (0 to 10)"},
        {"5", {5, 9}, true, 5, ""},
        {"9", {5, 9}, true, 9, ""},
        {"4", {5, 9}, false, 0, "invalid n '4' (5 to 9)"},
        {"10", {5, 9}, false, 0, "invalid n '10' (5 to 9)"},
        {"18446744073709551615", whole, true, UINT64_MAX, ""},
        {"18446744073709551616", whole, false, 0, "invalid n '18446744073709551616' (0 to 18446744073709551615)"},
        {"99999999999999999999999", whole, false, 0, "invalid n '99999999999999999999999' (0 to 18446744073709551615)"},
        {"0x1F", c_style, true, 31, ""},
        {"0XfF", c_style, true, 255, ""},
        {"0x100", c_style, false, 0, "invalid n '0x100' (0 to 255)"},
        {"0x", c_style, false, 0, "invalid n '0x' (0 to 255)"},
        {"010", c_style, true, 8, ""},
        {"08", c_style, false, 0, "invalid n '08' (0 to 255)"},
        {"200", c_style, true, 200, ""},
        {"-0x1", c_style, false, 0, "invalid n '-0x1' (0 to 255)"},
        {"x", {0, 65535, SimNumberC, "a size"}, false, 0, "invalid n 'x' (a size)"},
    };
    for(const NumberCase& c : cases) {
        std::string error;
        // No accepted row yields 12345, so finding it afterwards proves that a refusal wrote
        // nothing.
        uint64_t value = 12345;
        EXPECT_EQ(sim_option_number(SimOption{"n", c.text, &error}, c.range, &value), c.valid) << c.text;
        EXPECT_EQ(value, c.valid ? c.value : 12345u) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(SimOptionNumber, NarrowFieldsAndSilentParts) {
    std::string error;
    uint8_t byte = 0;
    // The upper bound equals the largest value of the field, so narrowing from the parsed 64 bits
    // loses nothing. The next check does the same for 32 bits.
    EXPECT_TRUE(sim_option_number(SimOption{"n", "255", &error}, SimRange{0, 255}, &byte));
    EXPECT_EQ(byte, 255);
    uint32_t word = 0;
    EXPECT_TRUE(sim_option_number(SimOption{"n", "4294967295", &error}, SimRange{0, UINT32_MAX}, &word));
    EXPECT_EQ(word, UINT32_MAX);
    EXPECT_EQ(error, "");
    // A part of a value refused as a whole: no message anywhere.
    EXPECT_FALSE(sim_option_number(SimOption{"n", "x", nullptr}, SimRange{0, 1}, &word));
    // Without a place for the message, a refusal still returns false and keeps the earlier value.
    EXPECT_EQ(word, UINT32_MAX);
}

// The value counts only in valid rows; refused rows carry 0 as a filler.
struct DecimalCase {
    const char* text;
    SimDecimalRange range;
    bool valid;
    double value;
    const char* message;
};

TEST(SimOptionDecimal, ParsesOrRefusesWithTheRange) {
    // The third member shuts out the lower bound, so "0" is refused while 1000000000 still passes.
    // The message then reads "above 0 up to" instead of "0 to".
    const SimDecimalRange positive = {0.0, 1e9, true};
    // Left at its default, that member lets both ends in, so "0" and "1" are accepted.
    const SimDecimalRange unit = {0.0, 1.0};
    // Several refused rows are forms that strtod would take: a leading blank, "nan", "inf", and
    // "1e400", which is too large for a double. A text given with the range, such as "a ratio",
    // replaces the bounds in the message.
    const DecimalCase cases[] = {
        {"2", positive, true, 2.0, ""},
        {"0.5", positive, true, 0.5, ""},
        {".25", positive, true, 0.25, ""},
        {"1e3", positive, true, 1000.0, ""},
        {"1000000000", positive, true, 1e9, ""},
        {"1000000000.5", positive, false, 0, "invalid d '1000000000.5' (above 0 up to 1000000000)"},
        {"0", positive, false, 0, "invalid d '0' (above 0 up to 1000000000)"},
        {"-1", positive, false, 0, "invalid d '-1' (above 0 up to 1000000000)"},
        {"", positive, false, 0, "invalid d '' (above 0 up to 1000000000)"},
        {" 2", positive, false, 0, "invalid d ' 2' (above 0 up to 1000000000)"},
        {"2s", positive, false, 0, "invalid d '2s' (above 0 up to 1000000000)"},
        {"nan", positive, false, 0, "invalid d 'nan' (above 0 up to 1000000000)"},
        {"inf", positive, false, 0, "invalid d 'inf' (above 0 up to 1000000000)"},
        {"1e400", positive, false, 0, "invalid d '1e400' (above 0 up to 1000000000)"},
        {"0", unit, true, 0.0, ""},
        {"1", unit, true, 1.0, ""},
        {"0.75", unit, true, 0.75, ""},
        {"1.01", unit, false, 0, "invalid d '1.01' (0 to 1)"},
        {"abc", {0.5, 2.5, false, "a ratio"}, false, 0, "invalid d 'abc' (a ratio)"},
        {"0.5", {0.5, 2.5}, true, 0.5, ""},
        {"0.4", {0.5, 2.5}, false, 0, "invalid d '0.4' (0.5 to 2.5)"},
    };
    for(const DecimalCase& c : cases) {
        std::string error;
        // -7 lies outside the ranges used here, so it cannot be mistaken for a parsed value.
        double value = -7.0;
        EXPECT_EQ(sim_option_decimal(SimOption{"d", c.text, &error}, c.range, &value), c.valid) << c.text;
        EXPECT_DOUBLE_EQ(value, c.valid ? c.value : -7.0) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

enum class Colour { Red, Green, Blue };
// The order of this table is also the order of the names in a refusal, "red, green or blue".
constexpr SimChoice<Colour> kColours[] = {{"red", Colour::Red}, {"green", Colour::Green}, {"blue", Colour::Blue}};

TEST(SimOptionChoice, PicksOrListsTheChoices) {
    std::string error;
    Colour colour = Colour::Red;
    EXPECT_TRUE(sim_option_choice(SimOption{"colour", "blue", &error}, kColours, &colour));
    EXPECT_EQ(colour, Colour::Blue);
    EXPECT_TRUE(sim_option_choice(SimOption{"colour", "green", &error}, kColours, &colour));
    EXPECT_EQ(colour, Colour::Green);
    // Checked before the first refusal, because the same string is used again below.
    EXPECT_EQ(error, "");
    // A name must match whole and in the same case: "Blue", "blue " and the beginning "gre" all
    // fail. Each refusal replaces the previous message instead of adding to it, and the colour
    // stays at the last accepted one, green.
    for(const char* bad : {"", "Blue", "blue ", "gre", "yellow"}) {
        EXPECT_FALSE(sim_option_choice(SimOption{"colour", bad, &error}, kColours, &colour)) << bad;
        EXPECT_EQ(error, std::string("invalid colour '") + bad + "' (red, green or blue)");
        EXPECT_EQ(colour, Colour::Green);
    }
}

TEST(SimOptionList, JoinsNames) {
    const char* const names[] = {"a", "b", "c"};
    // The count, not the array, decides how many names are joined. Only the last two are linked by
    // "or": two names give "a or b", three give "a, b or c".
    EXPECT_EQ(sim_option_list(names, 0), "");
    EXPECT_EQ(sim_option_list(names, 1), "a");
    EXPECT_EQ(sim_option_list(names, 2), "a or b");
    EXPECT_EQ(sim_option_list(names, 3), "a, b or c");
}

TEST(SimOptionText, RefusesAnEmptyText) {
    std::string error;
    std::string text = "before";
    // The third argument says what was expected and ends up in the brackets of the message. The
    // target keeps its old text on a refusal.
    EXPECT_FALSE(sim_option_text(SimOption{"--card", "", &error}, "a file name", &text));
    EXPECT_EQ(error, "invalid --card '' (a file name)");
    EXPECT_EQ(text, "before");
    EXPECT_TRUE(sim_option_text(SimOption{"--card", "x.img", &error}, "a file name", &text));
    EXPECT_EQ(text, "x.img");
}

// A file option may name a missing file but never a folder; a folder
// option must name an existing folder.
TEST(SimOptionPath, FilesAndFolders) {
    struct Case {
        bool folder_option;
        const char* value;
        const char* error; // nullptr: accepted
    };
    // /tmp stands for a folder that exists. The same path is refused by the file option and
    // accepted by the folder option, and a missing path gives the opposite results.
    const Case cases[] = {
        {false, "/nonexistent-file.img", nullptr},
        {false, "/tmp", "invalid --card '/tmp' (a file name, not a folder)"},
        {false, "", "invalid --card '' (a file name)"},
        {true, "/tmp", nullptr},
        {true, "/nonexistent-folder", "invalid --card '/nonexistent-folder' (an existing folder)"},
        {true, "", "invalid --card '' (an existing folder)"},
    };
    for(const Case& c : cases) {
        std::string error;
        std::string value = "before";
        const SimOption option{"--card", c.value, &error};
        const bool ok = c.folder_option ? sim_option_folder(option, &value) : sim_option_file(option, &value);
        EXPECT_EQ(ok, c.error == nullptr) << c.value;
        // An accepted path is stored just as it was given, and a refused one leaves "before" in
        // place.
        EXPECT_EQ(value, c.error ? "before" : c.value);
        EXPECT_EQ(error, c.error ? c.error : "") << c.value;
    }
}

TEST(SimOptionSplit, CutsAtEverySeparator) {
    // The number of parts is one more than the number of separators, so neighbouring and trailing
    // separators yield empty parts: "a," gives two. A text without a separator comes back as one
    // part.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {""}},
        {"abc", {"abc"}},
    };
    for(const auto& [text, parts] : cases) {
        EXPECT_EQ(sim_option_split(text, ','), parts) << text;
    }
}

// A small device model's options.
struct Lamp {
    // The refused command lines below expect this default of 40 unless an earlier argument changed
    // it.
    uint32_t watts = 40;
    Colour colour = Colour::Red;
    bool on = false;
    std::string label;
};

// Each entry pairs a key with a function that parses the value and stores it in the lamp. The key
// also serves as the option's name in messages, as in "invalid watts '0' (1 to 100)", and the
// table order is the order in the list of known keys.
const SimSetting<Lamp> kLampSettings[] = {
    {"watts", sim_setting_number<&Lamp::watts, 1, 100>},
    {"colour", [](const SimOption& option, Lamp* lamp) { return sim_option_choice(option, kColours, &lamp->colour); }},
    {"label", [](const SimOption& option, Lamp* lamp) { return sim_option_text(option, "a label", &lamp->label); }},
};

struct SettingCase {
    const char* text;
    bool valid;
    const char* message;
};

TEST(SimSettings, AppliesKeyValueOrNamesTheProblem) {
    // The text is cut at the first equals sign, so "label=a=b" has the key "label" and the value
    // "a=b". Without that sign it is not a setting at all; with one, "=3" goes on to the key
    // lookup and fails there. Keys are matched by case, hence "Watts" is unknown. 4294967296 does
    // not fit the 32-bit field and is refused by the range.
    const SettingCase cases[] = {
        {"watts=60", true, ""},
        {"watts=1", true, ""},
        {"watts=100", true, ""},
        {"colour=blue", true, ""},
        {"label=a=b", true, ""},
        {"watts", false, "lamp option 'watts' is not KEY=VALUE"},
        {"", false, "lamp option '' is not KEY=VALUE"},
        {"watts=", false, "invalid watts '' (1 to 100)"},
        {"watts=0", false, "invalid watts '0' (1 to 100)"},
        {"watts=101", false, "invalid watts '101' (1 to 100)"},
        {"watts=4294967296", false, "invalid watts '4294967296' (1 to 100)"},
        {"colour=pink", false, "invalid colour 'pink' (red, green or blue)"},
        {"size=3", false, "unknown lamp option 'size' (watts, colour or label)"},
        {"Watts=3", false, "unknown lamp option 'Watts' (watts, colour or label)"},
        {"=3", false, "unknown lamp option '' (watts, colour or label)"},
    };
    for(const SettingCase& c : cases) {
        // A new lamp and message for each row keep one case from affecting the next.
        Lamp lamp;
        std::string error;
        EXPECT_EQ(sim_settings_apply(kLampSettings, "lamp", c.text, &lamp, &error), c.valid) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(SimSettings, ValuesLandInTheirFields) {
    Lamp lamp;
    std::string error;
    // Settings add up on the same lamp, and a repeated key overrides: watts becomes 60 and then
    // 75.
    for(const char* text : {"watts=60", "colour=green", "label=a=b", "watts=75"}) {
        ASSERT_TRUE(sim_settings_apply(kLampSettings, "lamp", text, &lamp, &error)) << error;
    }
    EXPECT_EQ(lamp.watts, 75u);
    EXPECT_EQ(lamp.colour, Colour::Green);
    EXPECT_EQ(lamp.label, "a=b");
    // A refused value leaves the field.
    EXPECT_FALSE(sim_settings_apply(kLampSettings, "lamp", "watts=500", &lamp, &error));
    EXPECT_EQ(lamp.watts, 75u);
}

// A command line of the same lamp, with a flag.
const SimSetting<Lamp> kLampCommandLine[] = {
    {"--on",
     [](const SimOption&, Lamp* lamp) {
         // The option is ignored because the last member of this entry marks it as a flag without
         // a value. Returning true reports success; "--on=yes" is expected to be refused with its
         // own message.
         lamp->on = true;
         return true;
     },
     true},
    {"--watts", sim_setting_number<&Lamp::watts, 1, 100>},
    {"--label", [](const SimOption& option, Lamp* lamp) { return sim_option_text(option, "a label", &lamp->label); }},
};

// The watts and on members are what the lamp must hold after the call, also when the line is
// refused.
struct CommandLineCase {
    std::vector<std::string> arguments;
    const char* message; // "" when accepted
    uint32_t watts;
    bool on;
};

TEST(SimCommandLine, TakesValuesJoinedOrNext) {
    // Arguments take effect from left to right, so the later "--watts=8" wins over 7. What came
    // before a fault stays applied: "--watts 5 extra" is refused but leaves 5, and "--on --watts"
    // leaves the lamp on. A joined value is final even if empty, so "--watts=" does not go on to
    // take the following "60".
    const CommandLineCase cases[] = {
        {{}, "", 40, false},
        {{"--watts", "60"}, "", 60, false},
        {{"--watts=60"}, "", 60, false},
        {{"--on", "--watts", "7", "--watts=8"}, "", 8, true},
        {{"--label", "--on"}, "", 40, false}, // the next argument is the value, whatever it looks like
        {{"--watts"}, "option '--watts' needs a value", 40, false},
        {{"--on", "--watts"}, "option '--watts' needs a value", 40, true},
        {{"--watts="}, "invalid --watts '' (1 to 100)", 40, false},
        {{"--watts=", "60"}, "invalid --watts '' (1 to 100)", 40, false},
        {{"--watts", "0x10"}, "invalid --watts '0x10' (1 to 100)", 40, false},
        {{"--on=yes"}, "option '--on' takes no value", 40, false},
        {{"--of"}, "unknown option '--of' (--on, --watts or --label)", 40, false},
        {{"--watts", "5", "extra"}, "unknown option 'extra' (--on, --watts or --label)", 5, false},
        {{"-watts", "5"}, "unknown option '-watts' (--on, --watts or --label)", 40, false},
    };
    for(const CommandLineCase& c : cases) {
        // The first entry stands for the program name, which is skipped and not parsed as an
        // option.
        std::vector<std::string> all = {"program"};
        all.insert(all.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for(std::string& argument : all) {
            // These pointers lead into the strings of the list above, which must therefore be
            // complete before this loop and stay unchanged until the call is over.
            argv.push_back(argument.data());
        }
        Lamp lamp;
        std::string error;
        // The whole argument list is printed with a failure, since a row has no single text to
        // name it.
        std::string line = testing::PrintToString(c.arguments);
        // Success is expected exactly when the row has no message.
        EXPECT_EQ(
            sim_command_line_apply(kLampCommandLine, static_cast<int>(argv.size()), argv.data(), &lamp, &error),
            c.message[0] == '\0'
        ) << line;
        EXPECT_EQ(error, c.message) << line;
        // Checked for refused lines too, which pins down how far the arguments were applied before
        // the fault.
        EXPECT_EQ(lamp.watts, c.watts) << line;
        EXPECT_EQ(lamp.on, c.on) << line;
    }
}

} // namespace
