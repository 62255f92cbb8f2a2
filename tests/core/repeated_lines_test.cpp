#include "core/logging.h"
#include "core/repeated_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

class Lines : public LogSink {
public:
    explicit Lines(std::vector<std::string>& written) : m_written(written) {}
    void write(Logger::Level level, const std::string& message) override
    {
        m_written.push_back(std::string(Logger::levelName(level)) + " " + message);
    }

private:
    std::vector<std::string>& m_written;
};

std::size_t countOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

// A decoder refusing every candidate of a long scan: the first copies, one
// line on the bound, and at the end one line with the count.
TEST(RepeatedLines, BoundedCopiesThenOneLineWithTheCount)
{
    std::vector<std::string> written;
    {
        Logger logger(Logger::INFO);
        logger.addSink(new Lines(written), Logger::INFO);
        for (int i = 0; i < 452758; ++i) logger.log(Logger::ERROR, "NeAACDecInit2 error");
        logger.reportRepeats();
        logger.log(Logger::ERROR, "NeAACDecInit2 error");
    }
    const std::uint64_t limit = RepeatedLines::limit;
    EXPECT_EQ(countOf(written, "ERROR NeAACDecInit2 error"), limit + 1);
    EXPECT_EQ(countOf(written, "ERROR " + RepeatedLines::limitText()), 1u);
    EXPECT_EQ(countOf(written, "ERROR NeAACDecInit2 error (452758 lines like this one, 100 written)"), 1u);
    EXPECT_EQ(written.size(), limit + 3);
}

// Lines that differ only in their numbers are one kind; other words or
// another level make another kind, and lines finer than WARNING (the run's
// record of its samples) are never bounded.
TEST(RepeatedLines, KindsDifferInWordsOrLevelNotInNumbers)
{
    std::vector<std::string> written;
    Logger logger(Logger::TRACE);
    logger.addSink(new Lines(written), Logger::TRACE);
    for (int i = 0; i < 300; ++i) {
        const std::string number = std::to_string(i);
        std::string warning = "gap at $";
        warning.append(std::to_string(i * 4099)).append("a len=").append(number);
        logger.log(Logger::WARNING, warning);
        logger.log(Logger::NOTICE, std::string("gap at ").append(number));
        logger.log(Logger::INFO, std::string("PCM   at ").append(number).append("  energy=0"));
    }
    logger.reportRepeats();
    const auto starting = [&](const std::string& prefix) {
        return std::count_if(written.begin(), written.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(starting("WARNING gap at $"), 101);  // 100 copies and the count
    EXPECT_EQ(starting("NOTICE gap at "), 300);
    EXPECT_EQ(starting("INFO PCM   at "), 300);
    EXPECT_EQ(countOf(written, "WARNING gap at $0a len=0 (300 lines like this one, 100 written)"), 1u);
}

// A kind below the bound is written whole and gets no count line.
TEST(RepeatedLines, NoCountBelowTheBound)
{
    RepeatedLines lines;
    for (std::uint64_t i = 0; i + 1 < RepeatedLines::limit; ++i)
        EXPECT_EQ(lines.admit(Logger::ERROR, "x " + std::to_string(i)), RepeatedLines::Verdict::Write);
    EXPECT_EQ(lines.admit(Logger::ERROR, "x 100"), RepeatedLines::Verdict::WriteAndTellLimit);
    EXPECT_EQ(lines.admit(Logger::ERROR, "x 7"), RepeatedLines::Verdict::Count);
    EXPECT_EQ(lines.takeSummaries().size(), 1u);
    EXPECT_TRUE(lines.takeSummaries().empty());
}
