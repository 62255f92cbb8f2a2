#pragma once
// The AAC chunk search over repeated bytes: positions settled as the ones a
// period before them, without walking.

#include <cstdint>

class ScanBuffer;

// Over bytes that repeat with a period (a packet written again and again),
// the AAC chunk search meets the same candidates in every period, and the
// walk from each reads the same bytes as the one a period before. A walk
// that decoded no frame makes no chunk wherever it stands, so where every
// position since an earlier such walk was settled by its bytes alone (the
// lead, the head rules, walks of no frame) and the bytes from that walk
// repeat at this one, each position over the repeated bytes would be
// settled as the one a period before it: none makes a chunk, and the
// search passes over them without walking. A walk of frames whose refusal
// its bytes alone decide settles its position alike.
class AacRepeatedWalks {
public:
    // `reach`: the bytes from its start that decide a walk.
    explicit AacRepeatedWalks(std::int64_t reach) : m_reach(reach) {}

    // Every position of [from, to) was settled by its bytes alone.
    void settledByBytes(std::int64_t from, std::int64_t to);
    // A position was settled otherwise (a chunk, a walk of frames, what
    // others took): the positions before it no longer tell what follows.
    void forget();
    // The walk at `position`, over all `reach` bytes the input holds from
    // there, decoded no frame: the first position after it that this does
    // not settle (position + 1 when it settles no other).
    std::int64_t walkedNoFrame(std::int64_t position, const ScanBuffer& input);
    // As walkedNoFrame, for a walk whose frames the chunk judging refused
    // by the bytes it read alone.
    std::int64_t walkedRefusedFrames(std::int64_t position, const ScanBuffer& input);
    // Whether the positions settled since the last forget() may hold such
    // walks: a picture ending right before one would make it a chunk.
    bool settlesFrames() const { return m_framesSettled; }

private:
    // The most walks between two that are compared.
    static constexpr int kLongestRound = 64;

    const std::int64_t m_reach;
    // A walk of no frame, its first 8 bytes, and up to where every
    // position from it on was settled by its bytes (-1: none kept).
    std::int64_t m_kept = -1;
    std::uint64_t m_keptKey = 0;
    std::int64_t m_settledTo = 0;
    // The kept walk is taken anew after 1, 2, 4... walks: a round of up to
    // that many walks comes back to it.
    int m_walksSinceKept = 0;
    int m_keepEvery = 1;
    bool m_framesSettled = false;
};
