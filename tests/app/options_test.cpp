/*
 * Checks how text is turned into numbers and how the option registry stores, converts and prints
 * what it is given. The conversion tests call string_cast directly; the registry tests register
 * options first, then feed them through parse or set and read them back with the getters. Printed
 * text is compared in full, so spacing, order and line ends are part of what is fixed here.
 */
#include "core/Options.h"
#include "core/string_cast.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace {

bool parse(Options& options, std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "vantrel");
    return options.parse(static_cast<int>(arguments.size()), arguments.data());
}

// Holds one option of each kind. The registration order matters: the echo test expects its lines
// in this order, not in the order typed.
Options sampleRegistry()
{
    Options options;
    options.addOption("general", "i", "inputfile", "set input file", Options::Text);
    options.addOption("general", "fw", "width", "set frame width", Options::Int);
    options.addOption("general", "fps", "number", "set frames per second", Options::Float);
    options.addOption("general", "n", "count", "a big count", Options::Int64);
    options.addFlag("general", "log", "create log file");
    return options;
}

}

TEST(StringCast, ReadsTheLeadingNumberAndIgnoresTheRest)
{
    EXPECT_EQ(string_cast<int>("12abc"), 12);
    EXPECT_EQ(string_cast<int>("  42"), 42);
    // Reading is decimal and stops at the x, which leaves the leading 0.
    EXPECT_EQ(string_cast<int>("0x10"), 0);
    EXPECT_EQ(string_cast<int>("-2147483648"), INT_MIN);
    EXPECT_EQ(string_cast<long long>("9223372036854775807"), LLONG_MAX);
    EXPECT_FLOAT_EQ(string_cast<float>("29.97fps"), 29.97f);
    EXPECT_TRUE(string_cast<bool>("1"));
    EXPECT_FALSE(string_cast<bool>("0"));
}

TEST(StringCast, RefusesTextWithoutANumberAndNumbersOutOfRange)
{
    // The first three hold no digits; the others lie one past either end of int, or beyond 64 bits
    // as well.
    for (const char* text : {"", "abc", " ", "2147483648", "-2147483649", "99999999999999999999"})
        EXPECT_THROW(string_cast<int>(text), std::runtime_error) << text;
    EXPECT_THROW(string_cast<long long>("9223372036854775808"), std::runtime_error);
    // The largest float is about 3.4e38.
    EXPECT_THROW(string_cast<float>("1e39"), std::runtime_error);
    EXPECT_THROW(string_cast<bool>("2"), std::runtime_error);
    EXPECT_THROW(string_cast<bool>("true"), std::runtime_error);
    try {
        // The loop above already demands the throw for this text; here only the message matters,
        // since parse prints it in brackets.
        string_cast<int>("abc");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "bad cast");
    }
}

TEST(Options, GettersFallBackToTheCallerDefaultUntilGiven)
{
    Options options = sampleRegistry();
    EXPECT_EQ(options.getInt("fw", 100), 100);
    EXPECT_EQ(options.getInt64("n", -7), -7);
    EXPECT_FLOAT_EQ(options.getFloat("fps", 2.5f), 2.5f);
    EXPECT_EQ(options.getString("i", "fallback"), "fallback");
    EXPECT_EQ(options.getInt("unknown", 3), 3);
    EXPECT_EQ(options.getValue("unknown"), "");
    EXPECT_FALSE(options.isSet("unknown"));
    EXPECT_FALSE(options.isSet("log"));
}

TEST(Options, ParseConvertsEachKindAndKeepsTheTextAsTyped)
{
    Options options = sampleRegistry();
    ASSERT_TRUE(parse(options, {"-fw", "1920px", "-fps", "29.97", "-n", "9000000000", "-i", "in.mp4", "-log"}));
    EXPECT_EQ(options.getInt("fw", 0), 1920);
    EXPECT_EQ(options.getValue("fw"), "1920px");
    EXPECT_FLOAT_EQ(options.getFloat("fps", 0), 29.97f);
    EXPECT_EQ(options.getInt64("n", 0), 9000000000LL);
    EXPECT_EQ(options.getString("i", ""), "in.mp4");
    EXPECT_TRUE(options.isSet("log"));
    // Five options were given; their parameters do not count.
    EXPECT_EQ(options.count(), 5u);
}

TEST(Options, LaterOccurrenceWinsAndBothAreCounted)
{
    Options options = sampleRegistry();
    ASSERT_TRUE(parse(options, {"-fw", "25", "-fw", "30"}));
    EXPECT_EQ(options.getInt("fw", 0), 30);
    EXPECT_EQ(options.count(), 2u);
}

TEST(Options, BadParameterLeavesTheEarlierValue)
{
    Options options = sampleRegistry();
    testing::internal::CaptureStdout();
    // The first -fw is stored and counted; the second fails to convert, so number, text and count
    // all stay as they were.
    EXPECT_FALSE(parse(options, {"-fw", "1920", "-fw", "abc"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Option -fw parameter in wrong format (bad cast) !\n");
    EXPECT_EQ(options.getInt("fw", 0), 1920);
    EXPECT_EQ(options.getValue("fw"), "1920");
    EXPECT_EQ(options.count(), 1u);
}

TEST(Options, SetConvertsByKindAndRefusesWhatDoesNotConvert)
{
    Options options = sampleRegistry();
    EXPECT_TRUE(options.set("log", "1"));
    EXPECT_TRUE(options.isSet("log"));
    EXPECT_TRUE(options.set("log", "0"));
    EXPECT_FALSE(options.isSet("log"));
    EXPECT_FALSE(options.set("log", "yes"));

    EXPECT_TRUE(options.set("fw", "640"));
    EXPECT_FALSE(options.set("fw", "wide"));
    EXPECT_EQ(options.getInt("fw", 0), 640);
    EXPECT_EQ(options.getValue("fw"), "640");

    EXPECT_FALSE(options.set("unknown", "1"));
    // Values stored through set do not count as given on the command line.
    EXPECT_EQ(options.count(), 0u);
}

TEST(Options, EchoFollowsRegistrationOrderWithOneLinePerOption)
{
    Options options = sampleRegistry();
    // "07" is echoed as the converted 7, the repeated -log gives one line, and -i, not given,
    // gives none.
    ASSERT_TRUE(parse(options, {"-log", "-n", "9000000000", "-fps", "24", "-fw", "07", "-log"}));
    testing::internal::CaptureStdout();
    options.printSet();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fw : 7\nfps : 24\nn : 9000000000\nlog : enabled\n");
}

TEST(Options, HelpSkipsHiddenOptionsAndRepeatsAHeadingOnEachReturn)
{
    Options options;
    options.addOption("first", "a", "x", "help a", Options::Int);
    // Being hidden, this leaves no trace: the "first" heading is not repeated after it.
    options.addFlag("hidden", "secret", "never shown");
    options.addFlag("first", "b", "help b");
    options.addOption("second", "c", "placeholder12", "help c", Options::Text);
    // Coming back to "first" after "second" prints the heading again; groups are not merged.
    options.addOption("first", "longname", "p", "help d", Options::Text);
    testing::internal::CaptureStdout();
    options.printHelp();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nfirst\n"
              "  -      a          [x] - help a\n"
              "  -      b              - help b\n"
              "\nsecond\n"
              "  -      c[placeholder12] - help c\n"
              "\nfirst\n"
              "  -longname          [p] - help d\n");
}
