// TarvexQuery's outputs for monitoring systems and scripts: what one host's outcome turns into as
// a check plug-in's status line and exit code, and as a JSON object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "HostList.h"
#include "HostResult.h"
#include "JsonOutput.h"
#include "NagiosOutput.h"
#include "PlainOutput.h"

namespace {

// Turns made-up replies and transport errors into host results and compares the complete output
// text with the expected one. Each case in the table is used twice, for the monitoring line with
// its state and for the JSON object, so both are held to the same outcome. The tests after the
// table cover several hosts in one output, where the ranking of states and the order of hosts
// count, and the reading of a host list. No server is asked, and only the host list test uses the
// disk.
struct OutputCase {
    const char* name;
    bool answered;
    std::string reply; // the report text when answered, the transport's error otherwise
    bool kill;
    std::optional<uint32_t> warning;
    std::optional<uint32_t> critical;
    NagiosState state;
    std::string nagios;
    std::string json;
};

// The case's one reply text is passed as the report when the host answered and as the error when
// it did not; the other argument stays empty. The host and the threshold of 50 set here appear
// again in the expected texts, so they must change together.
HostResult ResultOf(const OutputCase& c) {
    HostResult result;
    result.host = "10.0.0.5:3081";
    result.threshold = 50;
    result.kill = c.kill;
    SetQueryOutcome(result, c.answered, c.answered ? c.reply : "", c.answered ? "" : c.reply);
    return result;
}

class QueryOutputTest : public ::testing::TestWithParam<OutputCase> {};

// A bar separates the status text from the performance data, so a bar inside a process name has to
// come out as a slash: "x|y" becomes "x/y". Line ends in an error text are dropped for the same
// line's sake, as "denied.\r\n" shows.
TEST_P(QueryOutputTest, NagiosLineAndExitCode) {
    const OutputCase& c = GetParam();
    NagiosLimits limits{c.warning, c.critical};
    // NagiosOutput reports the state through this variable; the returned string is only the text.
    NagiosState state = kNagiosOk;
    std::string output = NagiosOutput({ResultOf(c)}, limits, state);
    EXPECT_EQ(state, c.state);
    // The table holds the line without its line end, which is added here.
    EXPECT_EQ(output, c.nagios + "\n");
}

// The object comes without a line end. JSON text has to be valid UTF-8, so the lone byte E9 in a
// name comes out as C3 A9, while a name that already holds C3 A9 keeps it. The monitoring line
// passes both on unchanged.
TEST_P(QueryOutputTest, JsonObject) {
    EXPECT_EQ(JsonLine(ResultOf(GetParam())), GetParam().json);
}

// The start that all expected objects share, matching the host and threshold in ResultOf. It is a
// std::string so that the literals can be joined to it with +.
const std::string kJsonHead = R"({"host":"10.0.0.5:3081","threshold":50,)";

// With limits 70 and 90 a peak of 55 is OK, 87 a warning and 95 critical; the highest peak
// decides. Without limits the query threshold acts as the warning limit, hence "peak=51%;50;;0".
// One entry that does not parse makes the whole reply UNKNOWN. In "odd - 5% CPU, x|y;z" no known
// state follows the comma, so it all belongs to the next entry's name. The delimiter j is needed
// where the JSON itself contains a parenthesis followed by a quote, which would end a plain raw
// string.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, QueryOutputTest,
    ::testing::Values(
        OutputCase{"NothingReported", true, "Success", false, 70, 90, kNagiosOk,
                   "TARVEX OK - 10.0.0.5:3081: no process reached 50% CPU | processes=0;;;0 "
                   "peak=0%;70;90;0",
                   kJsonHead + R"("kill":false,"ok":true,"entries":[]})"},
        OutputCase{"OneAboveWarning", true, "a.exe - 87% CPU, working", false, 70, 90,
                   kNagiosWarning,
                   "TARVEX WARNING - 10.0.0.5:3081: 1 process at or above 50% CPU: a.exe 87% "
                   "working | processes=1;;;0 peak=87%;70;90;0",
                   kJsonHead + R"("kill":false,"ok":true,"entries":[)" +
                       R"({"name":"a.exe","peak":87,"state":"working"}]})"},
        OutputCase{"OneBelowWarningIsOk", true, "a.exe - 55% CPU, working", false, 70, 90,
                   kNagiosOk,
                   "TARVEX OK - 10.0.0.5:3081: 1 process at or above 50% CPU: a.exe 55% working "
                   "| processes=1;;;0 peak=55%;70;90;0",
                   kJsonHead + R"("kill":false,"ok":true,"entries":[)" +
                       R"({"name":"a.exe","peak":55,"state":"working"}]})"},
        OutputCase{"WithoutLimitsAnythingReportedWarns", true, "a.exe - 51% CPU, working", false,
                   std::nullopt, std::nullopt, kNagiosWarning,
                   "TARVEX WARNING - 10.0.0.5:3081: 1 process at or above 50% CPU: a.exe 51% "
                   "working | processes=1;;;0 peak=51%;50;;0",
                   kJsonHead + R"("kill":false,"ok":true,"entries":[)" +
                       R"({"name":"a.exe","peak":51,"state":"working"}]})"},
        OutputCase{"SeveralTheHighestDecides", true,
                   "a.exe - 60% CPU, working;b b.exe - 95% CPU, working;c.exe - 71% CPU, working",
                   false, 70, 90, kNagiosCritical,
                   "TARVEX CRITICAL - 10.0.0.5:3081: 3 processes at or above 50% CPU: a.exe 60% "
                   "working, b b.exe 95% working, c.exe 71% working | processes=3;;;0 "
                   "peak=95%;70;90;0",
                   kJsonHead + R"("kill":false,"ok":true,"entries":[)" +
                       R"({"name":"a.exe","peak":60,"state":"working"},)" +
                       R"({"name":"b b.exe","peak":95,"state":"working"},)" +
                       R"({"name":"c.exe","peak":71,"state":"working"}]})"},
        OutputCase{
            "KillStates", true,
            "a.exe - 99% CPU, killed;b.exe - 80% CPU, failed to kill: Access is "
            "denied.\r\n;c.exe - 75% CPU, failed to kill: ",
            true, 70, 90, kNagiosCritical,
            "TARVEX CRITICAL - 10.0.0.5:3081: 3 processes at or above 50% CPU: a.exe 99% "
            "killed, b.exe 80% failed (Access is denied.), c.exe 75% failed | "
            "processes=3;;;0 peak=99%;70;90;0",
            kJsonHead + R"("kill":true,"ok":true,"entries":[)" +
                R"({"name":"a.exe","peak":99,"state":"killed"},)" +
                R"({"name":"b.exe","peak":80,"state":"failed","error":"Access is denied."},)" +
                R"({"name":"c.exe","peak":75,"state":"failed","error":""}]})"},
        OutputCase{"NamesThatLookLikeMarks", true,
                   "odd - 5% CPU, x|y;z\xE9.exe - 62% CPU, working;\xC3\xA9t\xC3\xA9 - 52% CPU, "
                   "working",
                   false, 60, std::nullopt, kNagiosWarning,
                   "TARVEX WARNING - 10.0.0.5:3081: 2 processes at or above 50% CPU: odd - 5% "
                   "CPU, x/y;z\xE9.exe 62% working, \xC3\xA9t\xC3\xA9 52% working | "
                   "processes=2;;;0 peak=62%;60;;0",
                   kJsonHead + R"("kill":false,"ok":true,"entries":[)" +
                       R"({"name":"odd - 5% CPU, x|y;z)" + "\xC3\xA9" +
                       R"(.exe","peak":62,"state":"working"},)" + R"({"name":")" +
                       "\xC3\xA9t\xC3\xA9" + R"(","peak":52,"state":"working"}]})"},
        OutputCase{"Unreachable", false,
                   "cannot connect to 10.0.0.5:3081: Connection refused. (error 10061)", false, 70,
                   90, kNagiosUnknown,
                   "TARVEX UNKNOWN - 10.0.0.5:3081: cannot connect to 10.0.0.5:3081: Connection "
                   "refused. (error 10061)",
                   kJsonHead + R"("kill":false,"ok":false,"error":"cannot connect to )" +
                       R"j(10.0.0.5:3081: Connection refused. (error 10061)"})j"},
        OutputCase{"NotAReport", true, "HTTP/1.0 400 Bad Request\r\n\r\n", false, 70, 90,
                   kNagiosUnknown, "TARVEX UNKNOWN - 10.0.0.5:3081: the reply is not a load report",
                   kJsonHead + R"("kill":false,"ok":false,"error":"the reply is not a load )" +
                       R"(report","reply":"HTTP/1.0 400 Bad Request\r\n\r\n"})"},
        OutputCase{"AnEntryOfAnotherShape", true, "a.exe - 87% CPU, working;b.exe - lots", false,
                   70, 90, kNagiosUnknown,
                   "TARVEX UNKNOWN - 10.0.0.5:3081: the reply is not a load report",
                   kJsonHead + R"("kill":false,"ok":false,"error":"the reply is not a load )" +
                       R"(report","reply":"a.exe - 87% CPU, working;b.exe - lots"})"},
        OutputCase{"EmptyReply", true, "", false, 70, 90, kNagiosUnknown,
                   "TARVEX UNKNOWN - 10.0.0.5:3081: the reply is not a load report",
                   kJsonHead + R"("kill":false,"ok":false,"error":"the reply is not a load )" +
                       R"(report","reply":""})"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// Four hosts with one state each: h0 is OK, h1 critical at 95, h2 did not answer and h3 warns at
// 75. The first line counts them from the worst down, and the lines below keep the order of the
// input.
TEST(NagiosFleetOutput, WorstStateFirstThenOneLinePerHostInInputOrder) {
    std::vector<HostResult> results(4);
    // A null pointer stands for a host that did not answer.
    const char* replies[] = {"Success", "a.exe - 95% CPU, working", nullptr,
                             "b.exe - 75% CPU, working"};
    for (size_t i = 0; i < results.size(); ++i) {
        results[i].host = "h" + std::to_string(i);
        results[i].threshold = 50;
        // The error text is passed for every host, but the expected output shows it only for h2,
        // the one without an answer.
        SetQueryOutcome(results[i], replies[i] != nullptr, replies[i] ? replies[i] : "",
                        "no reply from the server within 5 s");
    }
    NagiosState state = kNagiosOk;
    std::string output = NagiosOutput(results, NagiosLimits{70, 90}, state);
    EXPECT_EQ(state, kNagiosCritical);
    EXPECT_EQ(output, "TARVEX CRITICAL - 4 hosts: 1 critical, 1 warning, 1 unknown, 1 ok | "
                      "hosts=4;;;0 critical=1;;;0 warning=1;;;0 unknown=1;;;0\n"
                      "OK - h0: no process reached 50% CPU\n"
                      "CRITICAL - h1: 1 process at or above 50% CPU: a.exe 95% working\n"
                      "UNKNOWN - h2: no reply from the server within 5 s\n"
                      "WARNING - h3: 1 process at or above 50% CPU: b.exe 75% working\n");

    // UNKNOWN outranks OK only.
    results.erase(results.begin() + 1);
    // Without h1 the hosts are OK, UNKNOWN and WARNING. The variable still holds CRITICAL from the
    // first call, so this also shows that the state is set afresh and not just raised.
    NagiosOutput(results, NagiosLimits{70, 90}, state);
    EXPECT_EQ(state, kNagiosWarning);
    // Takes away h3, the warning, and leaves h0 with OK and h2 with UNKNOWN.
    results.pop_back();
    NagiosOutput(results, NagiosLimits{70, 90}, state);
    EXPECT_EQ(state, kNagiosUnknown);
}

// With several hosts each gets a heading, the entries of a report stand on lines of their own, and
// a failure appears where its host stands in the input.
TEST(PlainFleetOutput, EachHostUnderItsNameAndFailuresInPlace) {
    std::vector<HostResult> results(3);
    const char* replies[] = {"a.exe - 95% CPU, working;b.exe - 60% CPU, working", nullptr,
                             "Success"};
    for (size_t i = 0; i < results.size(); ++i) {
        results[i].host = "h" + std::to_string(i);
        // No threshold is set here, since the plain text repeats the report and does not mention
        // one.
        SetQueryOutcome(results[i], replies[i] != nullptr, replies[i] ? replies[i] : "",
                        "cannot connect to h1");
    }
    EXPECT_EQ(PlainOutput(results, false), "== h0\na.exe - 95% CPU, working\nb.exe - 60% CPU, "
                                           "working\n== h1\nerror: cannot connect to h1\n== "
                                           "h2\nSuccess\n");
    // One host: the report alone, as the tool always printed it.
    results.resize(1);
    // The report stays as the server sent it: the semicolon between the entries is kept, and
    // neither a heading nor a line end is added.
    EXPECT_EQ(PlainOutput(results, true), "a.exe - 95% CPU, working;b.exe - 60% CPU, working");
}

TEST(HostList, OneConfigurationStringPerLineWithoutCommentsOrBlankLines) {
    // The random number keeps test runs at the same time from using one file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tarvex-hosts-" + std::to_string(std::random_device{}()));
    {
        // Binary mode writes the line ends exactly as given; in text mode Windows would turn each
        // \n into \r\n. The inner block closes the file, so its content is complete before it is
        // read.
        std::ofstream file(path, std::ios::binary);
        // Covers a comment, a line ending in \r\n, an empty line, blanks around an entry, a
        // comment behind a tab and a last line without a line end. The semicolon in
        // "db1:3081;secureonly" belongs to the entry and does not split it.
        file << "# fleet\n10.0.0.1:3081\r\n\n   db1:3081;secureonly  \n\t# old: x:1\nlast:1";
    }
    // The list starts with an entry to show that ReadHostList adds to it and does not replace it.
    std::vector<std::string> hosts{"given:3081"};
    std::string error;
    EXPECT_TRUE(ReadHostList(path.string(), hosts, error)) << error;
    // Deleted before the checks, which also provides the missing file for the second read below.
    std::filesystem::remove(path);
    EXPECT_EQ(hosts, (std::vector<std::string>{"given:3081", "10.0.0.1:3081", "db1:3081;secureonly",
                                               "last:1"}));
    EXPECT_FALSE(ReadHostList(path.string(), hosts, error));
    // The message has to name the file that could not be read.
    EXPECT_NE(error.find(path.string()), std::string::npos);
}

} // namespace
