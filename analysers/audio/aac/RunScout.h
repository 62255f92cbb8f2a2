#pragma once
// Follows runs of length-prefixed video units (H.264 or H.265) through a
// window on the input, as the video's analyser takes them: where a run
// starts, where it ends, and the audio gap the analyser walks between two.
// It only foresees: the scan checks every walk it is handed against its own
// bytes.

#include "analysers/walkpool/WalkReads.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

class RunScout {
public:
    enum class Video { H264, H265 };
    // Which runs count and how far one is searched for.
    struct Rule {
        Video video = Video::H264;
        // Slices are shorter than this, as the analyser takes them.
        std::uint32_t sliceLengthLimit = 0;
        // A run holds at least this many units.
        std::size_t fewestUnits = 1;
        // A run start is searched this many bytes from where the search begins.
        std::int64_t reach = 0;
        // The window's size: unit heads and gaps, not the pictures between them.
        std::size_t windowBytes = 0;
    };
    struct Run {
        std::int64_t start = -1;
        std::int64_t end = -1;
    };

    RunScout(int fd, std::int64_t inputSize, const Rule& rule);

    // The run at `position`: the offset after its last unit, or -1 when no
    // run the rule takes starts there.
    std::int64_t runEnd(std::int64_t position);
    // The first run from `from` on within the reach whose end `accept`s;
    // start -1 when none is or the input ends first.
    using AcceptEnd = std::function<bool(std::int64_t end)>;
    Run nextRun(std::int64_t from, const AcceptEnd& accept);
    // The bytes of the gap [gapStart, nextRun) the analyser walks: size 0
    // when it walks none.
    struct Gap {
        std::int64_t start = 0;
        std::int64_t size = 0;
    };
    // `opensFrame(head)`: whether a frame of the audio opens with the bytes of
    // `head` (see avc1::skipGapZeros).
    using OpensFrame = std::function<bool(std::span<const std::uint8_t> head)>;
    Gap gapWalk(std::int64_t gapStart, std::int64_t nextRun, const OpensFrame& opensFrame);

    // Up to `count` bytes at `offset` (see ScoutWindow).
    std::span<const std::uint8_t> read(std::int64_t offset, std::size_t count) { return m_window.read(offset, count); }

private:
    // Whether the unit whose length field lies at `offset` joins a run.
    bool unitJoinsRun(std::int64_t offset, std::span<const std::uint8_t> head) const;
    // The first position from `position` before `end` where an H.264 unit
    // is plausible, where the input ends, or `end`.
    std::int64_t nextPlausibleH264Unit(std::int64_t position, std::int64_t end);
    // Whether a unit the analyser takes for a run's first may start at `position`.
    bool mayStartRun(std::int64_t position, std::span<const std::uint8_t> head);
    // Whether the H.265 unit whose head is at `position` is taken for the
    // start of a longer one's length field.
    bool hidesLongerUnit(std::int64_t position, std::span<const std::uint8_t> head);

    const std::int64_t m_inputSize;
    const Rule m_rule;
    ScoutWindow m_window;
};
