/*
 * Checks how a log record is turned into a line and which sinks receive it. Most tests build their
 * own CLogger with a CaptureSink and compare the captured lines with exact text. The call-site
 * macros write to the library's shared logger instead, so their tests go through LibrarySink(),
 * which registers one static sink and empties it at each call. The shared logger keeps its format
 * from test to test, so each of those tests sets the format before it logs.
 */
#include "source/base/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Keeps every line it is given; safe to write from several threads.
class CaptureSink : public CLogSink {
public:
    // Several sinks can be given the same order list; each adds its name per line written, which
    // shows the sequence in which the logger called them.
    explicit CaptureSink(std::vector<std::string>* order = nullptr, const char* name = "")
        : m_order(order), m_name(name) {}

    // The lock covers this sink only. Sinks that share an order list do not lock each other out,
    // so such a list is for tests that log from one thread.
    void Write(unsigned int level, const char* text) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        levels.push_back(level);
        lines.push_back(text);
        if (m_order)
            m_order->push_back(m_name);
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_mutex);
        levels.clear();
        lines.clear();
    }

    std::vector<unsigned int> levels;
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
    std::vector<std::string>* m_order;
    std::string m_name;
};

// Registered once with the library's logger; a static object outlives the logger.
CaptureSink g_librarySink;

CaptureSink& LibrarySink() {
    // The function-local static makes this run once. A second AddSink with the same name would be
    // refused, as RegistrationRefusals shows.
    static bool registered = CLogger::Instance()->AddSink("tessary-test-capture", &g_librarySink);
    EXPECT_TRUE(registered);
    g_librarySink.Clear();
    return g_librarySink;
}

// Every field differs from its default, so a directive that read the wrong field or an unset one
// would show in the expanded text.
CLogRecord SampleRecord() {
    CLogRecord record;
    record.time = 1700000000;
    record.line = 42;
    record.threadId = 1234;
    record.errorNumber = ENOENT;
    record.level = PKT_LOG_ERROR;
    std::strcpy(record.sourceFile, "dir/file.cpp");
    std::strcpy(record.message, "hello");
    return record;
}

std::string Expand(const char* format, const CLogRecord& record) {
    CLogger logger;
    logger.SetFormat(format);
    // Filled with a visible letter instead of zeros, so that a missing terminator would show as
    // trailing z's in the result.
    std::vector<char> line(PKT_LOG_LINE_SIZE, 'z');
    logger.ExpandFormat(record, line.data());
    return line.data();
}

// Uses the machine's time zone, so the expected date and time hold wherever the tests run.
std::string LocalTime(time_t time, const char* format) {
    char text[64] = {};
    std::strftime(text, sizeof text, format, std::localtime(&time));
    return text;
}

TEST(Logger, RecordStartsEmpty) {
    CLogRecord record;
    EXPECT_EQ(record.time, 0);
    EXPECT_EQ(record.line, -1);
    EXPECT_EQ(record.threadId, 0u);
    EXPECT_EQ(record.errorNumber, 0);
    EXPECT_EQ(record.level, 2);
    // Counts the zero bytes over the whole buffer, since a check for an empty string would look at
    // the first byte only.
    EXPECT_EQ(std::count(record.message, record.message + PKT_LOG_LINE_SIZE, 0),
              static_cast<long>(PKT_LOG_LINE_SIZE));
}

// Besides the known directives, the cases fix what is left as it stands: an unknown letter (%q), a
// doubled percent sign, which is not reduced to one, and a percent sign at the end of the format.
TEST(Logger, ExpandsEveryDirective) {
    CLogRecord record = SampleRecord();
    std::string pid = std::to_string(::GetCurrentProcessId());
    struct Case {
        const char* format;
        std::string expected;
    } cases[] = {
        {"%M", "hello"},
        {"%L", "42"},
        {"%N", "dir/file.cpp"},
        {"%P", "ERROR"},
        {"%t", "1234"},
        {"%p", pid},
        {"%m", std::strerror(ENOENT)},
        {"%D", LocalTime(record.time, "%b %d %Y")},
        {"%T", LocalTime(record.time, "%H:%M:%S")},
        {"%q", "%q"},
        {"%%", "%%"},
        {"100%", "100%"},
        {"", ""},
        {"[%p:%t] | %M", "[" + pid + ":1234] | hello"},
        {"[PKTSDK] [%t][%T]: %M",
         "[PKTSDK] [1234][" + LocalTime(record.time, "%H:%M:%S") + "]: hello"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.format, record), c.expected) << "format \"" << c.format << "\"";

    record.level = 3; // no name
    EXPECT_EQ(Expand("<%P>", record), "<>");
    record.line = -1;
    EXPECT_EQ(Expand("%L", record), "-1");
}

TEST(Logger, DefaultFormatAndSetFormat) {
    CLogRecord record = SampleRecord();
    CLogger logger;
    CaptureSink sink;
    ASSERT_TRUE(logger.AddSink("sink", &sink));
    logger.Log(record);
    logger.SetFormat("%M!");
    logger.Log(record);
    logger.SetFormat(nullptr); // ignored
    logger.Log(record);
    logger.SetFormat(std::string(300, 'a').c_str()); // cut to 255
    logger.Log(record);
    std::string pid = std::to_string(::GetCurrentProcessId());
    // The first line shows the format of a logger that was never given one: process id, thread id
    // and message. The third equals the second because the null format left "%M!" in force.
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"[" + pid + ":1234] | hello", "hello!",
                                                    "hello!", std::string(255, 'a')}));
}

TEST(Logger, LongMessageAndLineAreCutAt8191) {
    CLogRecord record = SampleRecord();
    std::string longText(9000, 'x');
    record.Format(PKT_LOG_DEBUG, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(record.message), 8191u);
    // Format() also sets the level: the sample record came with PKT_LOG_ERROR (64) and now has
    // PKT_LOG_DEBUG (2).
    EXPECT_EQ(record.level, 2);

    CLogger logger;
    CaptureSink sink;
    ASSERT_TRUE(logger.AddSink("sink", &sink));
    logger.SetFormat("[PKTSDK] [%t][%T]: %M");
    logger.Log(record);
    logger.SetFormat("%Mtail%L"); // the message fills the line; the rest is dropped
    logger.Log(record);
    ASSERT_EQ(sink.lines.size(), 2u);
    // The prefix takes its share of the 8191 characters, so the end of the message is lost and the
    // line still ends in x.
    EXPECT_EQ(sink.lines[0].size(), 8191u);
    EXPECT_EQ(sink.lines[0].rfind("[PKTSDK] [1234][", 0), 0u);
    EXPECT_EQ(sink.lines[0].back(), 'x');
    EXPECT_EQ(sink.lines[1], std::string(8191, 'x'));
}

TEST(Logger, RecordReachesOnlySinksOfItsExactLevel) {
    CLogger logger;
    CaptureSink traceAndDebug, errors;
    ASSERT_TRUE(logger.AddSinkForLevels("low", &traceAndDebug, PKT_LOG_TRACE | PKT_LOG_DEBUG));
    ASSERT_TRUE(logger.AddSinkForLevels("errors", &errors, PKT_LOG_ERROR));
    CLogRecord record = SampleRecord();
    logger.SetFormat("%M");
    // Level 3 has the bits of both TRACE (1) and DEBUG (2), yet the sink registered for those two
    // does not get it: a level must equal one of the registered flags. Level 4 matches neither
    // sink.
    for (int level : {3, 1, 64, 2, 4}) {
        record.level = level;
        std::snprintf(record.message, sizeof record.message, "level %d", level);
        logger.Log(record);
    }
    EXPECT_EQ(traceAndDebug.lines, (std::vector<std::string>{"level 1", "level 2"}));
    EXPECT_EQ(traceAndDebug.levels, (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(errors.lines, (std::vector<std::string>{"level 64"}));
}

TEST(Logger, RegistrationRefusals) {
    CLogger logger;
    std::vector<std::string> order;
    CaptureSink first(&order, "first"), second(&order, "second");
    EXPECT_TRUE(logger.AddSink("PKTSDK_LOG", &first));
    // Each refusal has a single cause: a name already in use, a null sink, or an empty level mask.
    struct Case {
        const char* name;
        CLogSink* sink;
        unsigned int levels;
    } refused[] = {
        {"PKTSDK_LOG", &second, PKT_LOG_ALL}, // name taken
        {"null", nullptr, PKT_LOG_ALL},
        {"none", &second, 0},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(logger.AddSinkForLevels(c.name, c.sink, c.levels)) << c.name;
    // The refused names were not registered; sinks run in the order of registration.
    EXPECT_TRUE(logger.AddSinkForLevels("none", &second, PKT_LOG_ERROR));
    // The sample record is of level ERROR, which both sinks accept, so the order list receives one
    // name from each.
    logger.Log(SampleRecord());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(Logger, DisabledSinkWritesNothing) {
    CLogger logger;
    CaptureSink sink;
    sink.enabled = 0;
    ASSERT_TRUE(logger.AddSink("sink", &sink));
    logger.Log(SampleRecord());
    EXPECT_TRUE(sink.lines.empty());
    sink.Dispatch(1, nullptr); // a null text is not written either
    sink.enabled = 1;
    sink.Dispatch(1, nullptr);
    EXPECT_TRUE(sink.lines.empty());
}

TEST(Logger, CallSiteMacrosCaptureTheCall) {
    CaptureSink& sink = LibrarySink();
    // Puts everything a macro gathers at its call site into one line: level name, line number,
    // file, thread id, the text for errno, and the message.
    CLogger::Instance()->SetFormat("%P|%L|%N|%t|%m|%M");
    std::string tid = std::to_string(::GetCurrentThreadId());
    std::string file = __FILE__;
    errno = ENOENT;
    // clang-format off
    int traceLine = __LINE__; PKT_TRACE("trace %d", 1);
    // __LINE__ and the macro must share a source line, or the number expected here would differ
    // from the one logged.
    int debugLine = __LINE__; PKT_DEBUG("plain");
    int errorLine = __LINE__; PKT_ERROR("error %s", "two");
    int logLine = __LINE__; PKT_LOG(PKT_LOG_ALERT, "alert %u", 3u);
    // clang-format on
    EXPECT_EQ(errno, ENOENT); // logging leaves errno as it was
    std::string tail = "|" + file + "|" + tid + "|" + std::strerror(ENOENT) + "|";
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "TRACE|" + std::to_string(traceLine) + tail + "trace 1",
                              "DEBUG|" + std::to_string(debugLine) + tail + "plain",
                              "ERROR|" + std::to_string(errorLine) + tail + "error two",
                              "ALERT|" + std::to_string(logLine) + tail + "alert 3",
                          }));
    EXPECT_EQ(sink.levels, (std::vector<unsigned int>{1, 2, 64, 256}));
}

TEST(Logger, MessageTextIsNeverAFormat) {
    CaptureSink& sink = LibrarySink();
    CLogger::Instance()->SetFormat("%M");
    // The text passes through two expansions, the printf-style one of the macro and the one of the
    // line format. Neither may act on the percent signs in it; even the final %% keeps both
    // characters.
    const char* fromDevice = "%s%n%x%%";
    PKT_DEBUG("%s", fromDevice);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"%s%n%x%%"}));
}

TEST(Logger, ThreadsLoggingAtOnceGiveIntactLines) {
    CaptureSink& sink = LibrarySink();
    CLogger::Instance()->SetFormat("[%t] %M");
    constexpr int kThreads = 8, kMessages = 150;
    // One set for each thread, sized before the threads start, so they can fill their own without
    // a lock.
    std::vector<std::set<std::string>> expected(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index)
        threads.emplace_back([index, &expected] {
            // Each thread has its own letter and length, from 1500 characters for thread 0 to 2900
            // for thread 7, so text mixed from two threads or cut short would match no expected
            // line.
            std::string payload(1500 + index * 200, static_cast<char>('a' + index));
            std::string prefix = std::to_string(::GetCurrentThreadId());
            prefix.insert(prefix.begin(), '[');
            prefix += "] ";
            for (int n = 0; n < kMessages; ++n) {
                PKT_DEBUG("thread %d message %d %s", index, n, payload.c_str());
                expected[index].insert(prefix + "thread " + std::to_string(index) + " message " +
                                       std::to_string(n) + " " + payload);
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& lines : expected)
        all.insert(lines.begin(), lines.end());
    // The count has to be checked apart from the content: the sets compared below would hide a
    // line written twice. 8 threads with 150 messages make 1200 lines.
    ASSERT_EQ(sink.lines.size(), static_cast<size_t>(kThreads * kMessages));
    std::set<std::string> captured(sink.lines.begin(), sink.lines.end());
    EXPECT_EQ(captured, all);
}

} // namespace
