/*
 * Turns a log call into one line of text and hands it to the sinks registered for its level. LogAt
 * fills a record on the stack, Log checks the level and expands the pattern through a LineWriter,
 * and Dispatch passes the line to each matching sink that is enabled. The table of levels serves
 * twice: for the names printed by %P and for splitting a sink's level mask into single entries.
 */
#include "source/base/Logger.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>

namespace {

struct LevelName {
    unsigned int level;
    const char* name;
};

constexpr LevelName kLevelNames[] = {
    {PKT_LOG_TRACE, "TRACE"},         {PKT_LOG_DEBUG, "DEBUG"},       {PKT_LOG_INFO, "INFO"},
    {PKT_LOG_NOTICE, "NOTICE"},       {PKT_LOG_WARNING, "WARNING"},   {PKT_LOG_STARTUP, "STARTUP"},
    {PKT_LOG_ERROR, "ERROR"},         {PKT_LOG_CRITICAL, "CRITICAL"}, {PKT_LOG_ALERT, "ALERT"},
    {PKT_LOG_EMERGENCY, "EMERGENCY"},
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr unsigned int kMaxLine = PKT_LOG_LINE_SIZE - 1;

// Fills a line of at most 8191 characters; once full, everything further is dropped.
class LineWriter {
public:
    explicit LineWriter(char* out) : m_out(out) { m_out[0] = '\0'; }

    bool Full() const { return m_length == kMaxLine; }

    // Copies only what fits and terminates the text after every append, so the buffer is a valid
    // string at any moment. With 8190 characters written, appending "abc" adds just the "a".
    void Append(const char* text, size_t length) {
        size_t room = kMaxLine - m_length;
        if (length > room)
            length = room;
        std::memcpy(m_out + m_length, text, length);
        m_length += static_cast<unsigned int>(length);
        m_out[m_length] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }

private:
    char* m_out;
    unsigned int m_length = 0;
};

void AppendInt(LineWriter& writer, long long value) {
    // The longest 64-bit value takes 21 bytes: a sign, 19 digits and the terminating zero.
    char digits[24];
    snprintf(digits, sizeof digits, "%lld", value);
    writer.Append(digits);
}

void AppendTwoDigits(LineWriter& writer, int value) {
    // Keeps the last two digits of a non-negative value: 7 gives "07".
    char digits[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10),
                      '\0'};
    writer.Append(digits);
}

void AppendDate(LineWriter& writer, time_t time) {
    const tm* local = localtime(&time);
    if (!local)
        return;
    // tm_mon counts from 0 and tm_year from 1900, so month 2, day 5, year 124 becomes "Mar 05
    // 2024".
    writer.Append(kMonths[local->tm_mon]);
    writer.Append(" ");
    AppendTwoDigits(writer, local->tm_mday);
    writer.Append(" ");
    AppendInt(writer, local->tm_year + 1900LL);
}

void AppendTimeOfDay(LineWriter& writer, time_t time) {
    const tm* local = localtime(&time);
    if (!local)
        return;
    AppendTwoDigits(writer, local->tm_hour);
    writer.Append(":");
    AppendTwoDigits(writer, local->tm_min);
    writer.Append(":");
    AppendTwoDigits(writer, local->tm_sec);
}

// Size must be at least 1, since size - 1 would wrap around for 0. A longer source is cut to size
// - 1 characters.
void CopyCut(char* target, size_t size, const char* source) {
    size_t length = strnlen(source, size - 1);
    std::memcpy(target, source, length);
    target[length] = '\0';
}

} // namespace

CLogRecord::CLogRecord()
    : time(0), line(-1), threadId(0), errorNumber(0),
      level(PKT_LOG_DEBUG), sourceFile{}, message{} {}

void CLogRecord::Format(int newLevel, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatList(newLevel, format, arguments);
    va_end(arguments);
}

void CLogRecord::FormatList(int newLevel, const char* format, va_list arguments) {
    // A negative result means that formatting failed; the message is then empty rather than
    // undefined.
    if (vsnprintf(message, sizeof message, format, arguments) < 0)
        message[0] = '\0';
    message[sizeof message - 1] = '\0';
    level = newLevel;
}

void CLogSink::Dispatch(unsigned int level, const char* text) {
    // Setting enabled to anything but 1 mutes the sink without removing it from the logger.
    if (text && enabled == 1)
        Write(level, text);
}

void CDebugOutputSink::Write(unsigned int, const char* text) {
    ::OutputDebugStringA(text);
    ::OutputDebugStringA("\n");
}

CLogger::CLogger() : m_enabledLevels(0xFFFFFFFF), m_format("[%p:%t] | %M") {
    for (const LevelName& row : kLevelNames)
        m_levelNames.emplace(row.level, row.name);
}

void CLogger::SetFormat(const char* format) {
    if (format)
        CopyCut(m_format, sizeof m_format, format);
}

bool CLogger::AddSink(const char* name, CLogSink* sink) {
    return AddSinkForLevels(name, sink, PKT_LOG_ALL);
}

bool CLogger::AddSinkForLevels(const char* name, CLogSink* sink, unsigned int levels) {
    // A name that is already taken is refused and the first sink stays, so repeating a
    // registration does not double the output. The logger keeps the bare pointer and never deletes
    // it; the sink must live as long as lines are logged.
    if (!sink || !name || levels == 0 || m_sinksByName.count(name) != 0)
        return false;
    m_sinksByName.emplace(name, sink);
    // One entry for each level bit: a mask of 80 (16 + 64) files the sink under WARNING and ERROR.
    for (const LevelName& row : kLevelNames)
        if (levels & row.level)
            m_sinksByLevel.emplace(row.level, sink);
    return true;
}

void CLogger::Log(const CLogRecord& record) const {
    unsigned int level = static_cast<unsigned int>(record.level);
    if ((level & m_enabledLevels) == 0)
        return;
    char line[PKT_LOG_LINE_SIZE]; // per call: threads log at once
    ExpandFormat(record, line);
    // The level is an exact key here, not a mask, so a record should carry a single level bit. A
    // level of 80 would pass the test above but find no sink.
    auto range = m_sinksByLevel.equal_range(level);
    for (auto entry = range.first; entry != range.second; ++entry)
        entry->second->Dispatch(level, line);
}

void CLogger::ExpandFormat(const CLogRecord& record, char* out) const {
    LineWriter writer(out);
    for (const char* at = m_format; *at != '\0' && !writer.Full(); ++at) {
        // Ordinary characters are copied as they stand, and so is a percent sign that ends the
        // pattern.
        if (at[0] != '%' || at[1] == '\0') {
            writer.Append(at, 1);
            continue;
        }
        // Moves to the letter; the loop's own step then passes it.
        ++at;
        switch (*at) {
        case 'D':
            AppendDate(writer, record.time);
            break;
        case 'T':
            AppendTimeOfDay(writer, record.time);
            break;
        case 'L':
            AppendInt(writer, record.line);
            break;
        case 'M':
            writer.Append(record.message, strnlen(record.message, sizeof record.message));
            break;
        case 'N':
            writer.Append(record.sourceFile, strnlen(record.sourceFile, sizeof record.sourceFile));
            break;
        case 'P': {
            auto name = m_levelNames.find(static_cast<unsigned int>(record.level));
            // A level outside the table adds nothing.
            if (name != m_levelNames.end())
                writer.Append(name->second.c_str());
            break;
        }
        case 'm':
            writer.Append(strerror(record.errorNumber));
            break;
        case 'p':
            AppendInt(writer, ::GetCurrentProcessId());
            break;
        case 't':
            AppendInt(writer, record.threadId);
            break;
        default:
            // An unknown letter stays in the line with its percent sign: "%x" prints as "%x", and
            // "%%" prints both signs.
            writer.Append(at - 1, 2);
            break;
        }
    }
}

void CLogger::LogAt(unsigned int level, int line, const char* file, const char* format, ...) {
    // Taken before any other call can change errno, so that %m describes the caller's error. It is
    // put back at the end, which lets a caller log first and test errno afterwards.
    int errorNumber = errno;
    CLogRecord record;
    record.time = ::time(nullptr);
    record.line = line;
    CopyCut(record.sourceFile, sizeof record.sourceFile, file);
    record.threadId = ::GetCurrentThreadId();
    record.errorNumber = errorNumber;
    va_list arguments;
    va_start(arguments, format);
    // The message is formatted before Log looks at the level, so a disabled level still pays for
    // the formatting.
    record.FormatList(static_cast<int>(level), format, arguments);
    va_end(arguments);
    Instance()->Log(record);
    errno = errorNumber;
}

void LogCurrentException(const char* where) {
    try {
        // Throws the current exception again to sort it by type; outside a catch block this would
        // end the process through std::terminate. The handlers below absorb it, so the caller's
        // catch block carries on normally.
        throw;
    } catch (const std::exception& error) {
        PKT_ERROR("%s - exception: %s", where, error.what());
    } catch (...) {
        PKT_ERROR("%s - unknown exception", where);
    }
}
