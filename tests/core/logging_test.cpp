/*
 * Checks which messages a logger passes on, who deletes its sinks, and what the stream, console
 * and file sinks write. Constructing a Logger fills a process-wide slot that holds one at a time,
 * and destroying it frees the slot, so each logger here is a local that leaves the slot empty for
 * the next test. The vectors and flags that sinks write to are declared before the logger, because
 * locals die in reverse order and the logger deletes its sinks.
 */
#include "core/logging.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {
// Records every write, in order, into a list that outlives the sink.
struct Written {
    std::string sink;
    Logger::Level level;
    std::string message;
    bool operator==(const Written&) const = default;
};

// Keeps a reference to the record and sets `destroyed`, when given, as it is deleted, so a test
// can tell what became of a sink it may no longer touch.
class RecordingSink : public LogSink {
public:
    RecordingSink(std::string name, std::vector<Written>& record, bool* destroyed = nullptr)
        : m_name(std::move(name))
        , m_record(record)
        , m_destroyed(destroyed)
    {
    }
    ~RecordingSink() override
    {
        if (m_destroyed) *m_destroyed = true;
    }
    void write(Logger::Level level, const std::string& message) override { m_record.push_back({m_name, level, message}); }

private:
    std::string m_name;
    std::vector<Written>& m_record;
    bool* m_destroyed;
};

// Counts flushes of the stream it backs.
class CountingBuffer : public std::stringbuf {
public:
    int syncs = 0;

protected:
    // Flushing an ostream over this buffer ends here, so the count is the number of flushes a sink
    // asked for.
    int sync() override
    {
        ++syncs;
        return std::stringbuf::sync();
    }
};

// Counts how often it is streamed, which shows whether a log macro evaluated its message at all.
struct Formatted {
    int* count;
};
std::ostream& operator<<(std::ostream& out, const Formatted& value)
{
    ++*value.count;
    return out << "formatted";
}
}

TEST(Logger, MessageReachesSinksRegisteredAtItsLevelOrAboveHighestFirst)
{
    std::vector<Written> record;
    Logger logger(Logger::TRACE);
    logger.addSink(new RecordingSink("trace", record), Logger::TRACE);
    logger.addSink(new RecordingSink("info", record), Logger::INFO);

    struct Case {
        Logger::Level level;
        std::vector<std::string> sinks;
    };
    // Levels are numbers that rise with detail: DEBUG (60) reaches the sink at TRACE (70) but not
    // the one at INFO (50), and 71 lies beyond both.
    const Case cases[] = {
        {Logger::ERROR, {"trace", "info"}},
        {Logger::INFO, {"trace", "info"}},
        {Logger::DEBUG, {"trace"}},
        {Logger::TRACE, {"trace"}},
        {static_cast<Logger::Level>(71), {}},
    };
    for (const Case& c : cases) {
        record.clear();
        logger.log(c.level, "m");
        std::vector<Written> expected;
        for (const auto& sink : c.sinks) expected.push_back({sink, c.level, "m"});
        EXPECT_EQ(record, expected) << "level " << c.level;
    }
}

TEST(Logger, GateBuildsNoTextBelowTheLoggersLevel)
{
    std::vector<Written> record;
    Logger logger(Logger::INFO);
    logger.addSink(new RecordingSink("trace", record), Logger::TRACE);
    int formatted = 0;

    // The sink at TRACE would take this message, so only the logger's own level, INFO, can hold it
    // back.
    VANTREL_LOG(Logger::DEBUG, Formatted {&formatted});
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(record.empty());

    VANTREL_LOG(Logger::INFO, "n=" << 5 << ' ' << Formatted {&formatted});
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(record, (std::vector<Written> {{"trace", Logger::INFO, "n=5 formatted"}}));
}

TEST(Logger, NoLoggerMeansNoLogging)
{
    ASSERT_FALSE(Logger::exists());
    int formatted = 0;
    // Logger::get() stops the process when no logger exists, so the macro has to pass over even a
    // FATAL message without it.
    VANTREL_LOG(Logger::FATAL, Formatted {&formatted});
    EXPECT_EQ(formatted, 0);
}

TEST(Logger, ClearSinksDeletesThemAndLaterMessagesGoNowhere)
{
    std::vector<Written> record;
    bool destroyed = false;
    Logger logger(Logger::TRACE);
    logger.clearSinks();
    logger.addSink(new RecordingSink("a", record, &destroyed), Logger::TRACE);
    logger.clearSinks();
    // Checked while the logger still lives, so the deletion came from clearSinks() and not from
    // the logger's destructor.
    EXPECT_TRUE(destroyed);
    logger.log(Logger::FATAL, "lost");
    EXPECT_TRUE(record.empty());
}

TEST(Logger, DestructionDeletesSinksAndFreesTheSlot)
{
    std::vector<Written> record;
    bool destroyed = false;
    {
        Logger logger(Logger::INFO);
        logger.addSink(new RecordingSink("a", record, &destroyed), Logger::INFO);
        EXPECT_TRUE(Logger::exists());
        EXPECT_EQ(Logger::get(), &logger);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(Logger::exists());
}

TEST(Logger, RemoveSinkHandsItBack)
{
    std::vector<Written> record;
    bool destroyed = false;
    Logger logger(Logger::TRACE);
    RecordingSink other("other", record);
    EXPECT_FALSE(logger.removeSink(&other));

    auto* sink = new RecordingSink("a", record, &destroyed);
    logger.addSink(sink, Logger::TRACE);
    EXPECT_TRUE(logger.removeSink(sink));
    logger.log(Logger::FATAL, "x");
    EXPECT_TRUE(record.empty());
    // Ownership went back to the caller with removeSink(), so clearing must leave this sink alone
    // and the test deletes it itself.
    logger.clearSinks();
    EXPECT_FALSE(destroyed);
    delete sink;
}

TEST(Logger, LevelNames)
{
    // Levels between the named ones take the name of the ten below: 55 gives INFO (50), 79 gives
    // TRACE (70).
    const std::pair<int, const char*> cases[] = {
        {0, "NONE"}, {10, "FATAL"}, {20, "ERROR"}, {30, "WARNING"}, {40, "NOTICE"},
        {50, "INFO"}, {55, "INFO"}, {60, "DEBUG"}, {70, "TRACE"}, {79, "TRACE"},
    };
    for (const auto& [level, name] : cases) EXPECT_STREQ(Logger::levelName(static_cast<Logger::Level>(level)), name);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against its standard
// error, so the loggers built there never occupy this process's slot.
TEST(LoggerDeathTest, InvariantsStopTheProcess)
{
    EXPECT_DEATH(Logger::get(), "logging: get: this_logger");
    EXPECT_DEATH(
        {
            Logger first(Logger::INFO);
            Logger second(Logger::INFO);
        },
        "logging: Logger: !this_logger");
}

TEST(LogStreamSink, WritesOneLinePerMessageFlushingOnlyWhenAsked)
{
    for (const bool flush : {false, true}) {
        CountingBuffer buffer;
        std::ostream stream(&buffer);
        {
            // The logger is gone before the flushes are counted, so with flush off the 0 also
            // covers the deletion of the sink.
            Logger logger(Logger::TRACE);
            logger.addSink(new LogStreamSink(&stream, flush), Logger::TRACE);
            logger.log(Logger::WARNING, "disk almost full");
            logger.log(static_cast<Logger::Level>(55), "between");
        }
        EXPECT_EQ(buffer.str(), "[WARNING] disk almost full\n[INFO] between\n");
        EXPECT_EQ(buffer.syncs, flush ? 2 : 0) << "flush " << flush;
    }
}

TEST(LogConsoleSink, WritesTheLineToStandardOutput)
{
    Logger logger(Logger::TRACE);
    logger.addSink(new LogConsoleSink, Logger::NOTICE);
    testing::internal::CaptureStdout();
    logger.log(Logger::NOTICE, "using analyser: AVC1Analyser");
    logger.log(Logger::INFO, "hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[NOTICE] using analyser: AVC1Analyser\n");
}

TEST(LogFileSink, TruncatesAndFlushesEveryLine)
{
    ScratchDirectory dir;
    const std::string path = dir.write("vantrel.txt", {'o', 'l', 'd', '\n'});
    Logger logger(Logger::TRACE);
    logger.addSink(new LogFileSink(path, true), Logger::TRACE);
    logger.log(Logger::INFO, "scan start");
    // The sink is still open here, so the line must have been flushed to be seen; the second check
    // shows that truncation happens at opening, not at each write.
    EXPECT_EQ(readFile<std::string>(path), "[INFO] scan start\n");
    logger.log(Logger::ERROR, "second");
    EXPECT_EQ(readFile<std::string>(path), "[INFO] scan start\n[ERROR] second\n");
}

TEST(LogFileSink, RefusesWhatIsNotAPlainFileWithoutTouchingIt)
{
    ScratchDirectory dir;
    const std::string target = dir.write("precious", {'k', 'e', 'e', 'p'});
    const std::string link = dir.file("link.txt");
    // Truncating through the link would empty its target, which is why the target's content is
    // checked at the end.
    std::filesystem::create_symlink(target, link);
    const std::string fifo = dir.file("fifo.txt");
    // Opening a FIFO for writing normally blocks until a reader comes, so a sink that waited would
    // hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missingDirectory = dir.file("no/such/dir.txt");

    for (const std::string& path : {link, fifo, dir.file(""), missingDirectory}) {
        EXPECT_EQ(LogFileSink::open(path, true), nullptr) << path;
        try {
            LogFileSink sink(path, true);
            ADD_FAILURE() << "opened " << path;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Could not open file \"" + path + "\" for logging!");
        }
    }
    EXPECT_EQ(readFile<std::string>(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(LogFileSink, FactoryOpensAWorkingSink)
{
    ScratchDirectory dir;
    const std::string path = dir.file("vantrel.txt");
    auto sink = LogFileSink::open(path, true);
    ASSERT_NE(sink, nullptr);
    sink->write(Logger::FATAL, "error opening input file");
    EXPECT_EQ(readFile<std::string>(path), "[FATAL] error opening input file\n");
}
