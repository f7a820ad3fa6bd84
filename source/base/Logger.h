#pragma once
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"

#include <cstdarg>
#include <ctime>
#include <map>
#include <stdio.h>
#include <string>

// Levels are bit flags.
constexpr unsigned int PKT_LOG_TRACE = 1;
constexpr unsigned int PKT_LOG_DEBUG = 2;
constexpr unsigned int PKT_LOG_INFO = 4;
constexpr unsigned int PKT_LOG_NOTICE = 8;
constexpr unsigned int PKT_LOG_WARNING = 16;
constexpr unsigned int PKT_LOG_STARTUP = 32;
constexpr unsigned int PKT_LOG_ERROR = 64;
constexpr unsigned int PKT_LOG_CRITICAL = 128;
constexpr unsigned int PKT_LOG_ALERT = 256;
constexpr unsigned int PKT_LOG_EMERGENCY = 512;
constexpr unsigned int PKT_LOG_ALL = 1023;

// The size of a message and of a line, terminating zero included.
constexpr unsigned int PKT_LOG_LINE_SIZE = 8192;

#define PKT_PRINTF_FORMAT(formatIndex, firstArgument)                                              \
    __attribute__((format(__MINGW_PRINTF_FORMAT, formatIndex, firstArgument)))

// One message, built on the caller's stack.
class CLogRecord {
public:
    CLogRecord();

    // Formats the message (at most 8191 characters) and sets the level.
    void Format(int level, const char* format, ...) PKT_PRINTF_FORMAT(3, 4);
    void FormatList(int level, const char* format, va_list arguments);

    time_t time;
    int line;
    unsigned int threadId;
    int errorNumber;
    int level;
    char sourceFile[256];
    char message[PKT_LOG_LINE_SIZE];
};

// An output of the logger.
class CLogSink {
public:
    CLogSink() = default;
    virtual ~CLogSink() = default;
    virtual void Write(unsigned int level, const char* text) = 0;

    void Dispatch(unsigned int level, const char* text);

    int enabled = 1;
};

// Writes each line to the debugger output.
class CDebugOutputSink : public CLogSink {
public:
    void Write(unsigned int level, const char* text) override;
};

// The one logger of the library. Registrations are made before any library thread starts;
// afterwards logging only reads them, so any thread may log without a lock.
class CLogger : public CSingleton<CLogger, 0xFFFFFFFF, CCriticalSection> {
public:
    // Public so that tests can build loggers of their own; the library uses Instance().
    CLogger();

    void SetFormat(const char* format);
    bool AddSink(const char* name, CLogSink* sink);
    bool AddSinkForLevels(const char* name, CLogSink* sink, unsigned int levels);
    void Log(const CLogRecord& record) const;
    // Writes at most 8191 characters and the terminating zero to out[PKT_LOG_LINE_SIZE].
    void ExpandFormat(const CLogRecord& record, char* out) const;

    // A log call at a call site: captures the call, formats the message and logs it.
    static void LogAt(unsigned int level, int line, const char* file, const char* format, ...)
        PKT_PRINTF_FORMAT(4, 5);

private:
    std::map<std::string, CLogSink*> m_sinksByName;
    std::multimap<unsigned int, CLogSink*> m_sinksByLevel;
    std::map<unsigned int, std::string> m_levelNames;
    unsigned int m_enabledLevels;
    char m_format[256];
};

// The format must be a literal: a text from a device never becomes a format.
#define PKT_LOG(level, format, ...)                                                                \
    ::CLogger::LogAt((level), __LINE__, __FILE__, "" format __VA_OPT__(, ) __VA_ARGS__)
#define PKT_TRACE(format, ...) PKT_LOG(PKT_LOG_TRACE, format __VA_OPT__(, ) __VA_ARGS__)
#define PKT_DEBUG(format, ...) PKT_LOG(PKT_LOG_DEBUG, format __VA_OPT__(, ) __VA_ARGS__)
#define PKT_ERROR(format, ...) PKT_LOG(PKT_LOG_ERROR, format __VA_OPT__(, ) __VA_ARGS__)

// Logs the exception being handled, with its text when it is a std::exception. Only for use
// inside a catch block; where names the catching function.
void LogCurrentException(const char* where);
