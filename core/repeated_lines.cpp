/*
 * Limits how often lines that differ only in their numbers are written. kindOf reduces a message
 * to a key with its numbers masked, admit counts the lines of each key and says what to do with
 * this one, and takeSummaries reports the keys that went over the limit and then forgets all
 * counts.
 */
#include "core/repeated_lines.h"

#include <algorithm>
#include <cctype>

namespace {

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// Numbers (decimal, or hexadecimal after '$' or a digit) become one '#'.
std::string RepeatedLines::kindOf(std::int32_t level, const std::string& message)
{
    std::string kind = std::to_string(level) + ":";
    kind.reserve(kind.size() + message.size());
    bool inNumber = false;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        const bool startsNumber = isDigit(c) || (c == '$' && i + 1 < message.size() && isHexDigit(message[i + 1]));
        // Once inside a number, hexadecimal letters continue it: at level 30, "offset 1024 at $1F"
        // becomes "30:offset # at #".
        inNumber = inNumber ? isHexDigit(c) : startsNumber;
        if (!inNumber) kind += c;
        else if (startsNumber && (kind.empty() || kind.back() != '#')) kind += '#';
    }
    return kind;
}

RepeatedLines::Verdict RepeatedLines::admit(std::int32_t level, const std::string& message)
{
    std::string key = kindOf(level, message);
    auto found = m_kinds.find(key);
    if (found == m_kinds.end()) {
        // Past this many kinds the lines are told apart by more than their numbers.
        if (m_kinds.size() >= maxKinds) return Verdict::Write;
        // The map's size at insertion numbers the kinds by first appearance, the order in which
        // takeSummaries lists them.
        found = m_kinds.emplace(std::move(key), Kind{level, message, 0, m_kinds.size()}).first;
    }
    Kind& kind = found->second;
    ++kind.count;
    // The count already includes this line, so the line that reaches the limit is still written,
    // followed by the notice.
    if (kind.count < limit) return Verdict::Write;
    if (kind.count == limit) return Verdict::WriteAndTellLimit;
    return Verdict::Count;
}

std::vector<RepeatedLines::Summary> RepeatedLines::takeSummaries()
{
    std::vector<const Kind*> over;
    for (const auto& entry : m_kinds)
        if (entry.second.count > limit) over.push_back(&entry.second);
    std::sort(over.begin(), over.end(), [](const Kind* a, const Kind* b) { return a->order < b->order; });
    std::vector<Summary> summaries;
    for (const Kind* kind : over)
        summaries.push_back({kind->level, kind->first + " (" + std::to_string(kind->count) + " lines like this one, " +
                                              std::to_string(limit) + " written)"});
    // Cleared only now, because `over` points into the map.
    m_kinds.clear();
    return summaries;
}

std::string RepeatedLines::limitText()
{
    return "(lines like the one above are written " + std::to_string(limit) + " times; the rest are only counted)";
}
