#pragma once
// The search for candidates: positions whose lead and head the rules admit,
// found many blocks at a time.

#include "analysers/audio/aac/AacFrameHead.h"
#include "analysers/audio/aac/AacHeadVerdicts.h"
#include "analysers/audio/aac/AacQuickRefusal.h"
#include "analysers/audio/gap/RepeatFinder.h"
#include "core/cpu_vectors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The search for positions where a raw AAC frame of the recording may
// start, as the lead byte and the head rules (AacFrameHead) admit them,
// for scans that meet a lead byte every hundred positions or so. The lead
// is found 64 positions at a time, in the widest vectors the CPU has, and
// its positions gathered over many blocks; what the rules say of a head's
// first three bytes is looked up in a table made from the rules themselves,
// most heads it leaves open in noise are refused quickly (AacQuickRefusal),
// and only the rest are judged whole. It finds exactly the positions the
// lead and the rules admit.
class AacHeadSearch {
public:
    AacHeadSearch(const AacFrameHead& rules, AacFrameHead::Lead lead,
        cpu_vectors::Vectors vectors = cpu_vectors::vectorsBesideScalarWork());

    AacFrameHead::Lead lead() const { return m_lead; }

    // The first index in [from, count) whose byte the lead admits and whose
    // head the rules let start a frame, the head being the bytes there up
    // to `available` (>= count), at most AacFrameHead::usefulBytes of them;
    // count when there is none.
    std::size_t first(const std::uint8_t* bytes, std::size_t from, std::size_t count, std::size_t available) const;
    // As first, keeping the verdicts of whole heads it judges, for one
    // thread's scan over bytes that may repeat.
    std::size_t firstKeepingVerdicts(const std::uint8_t* bytes, std::size_t from, std::size_t count,
        std::size_t available);
    // As first, keeping them in `verdicts`, a table of the calling thread's own.
    std::size_t firstKeepingVerdicts(const std::uint8_t* bytes, std::size_t from, std::size_t count,
        std::size_t available, AacHeadVerdicts& verdicts) const;

    // As the rules' mayStartFrame, for a head whose first byte the lead admits.
    bool mayStartFrame(std::span<const std::uint8_t> head) const;

    // The bytes the table settles.
    static constexpr std::size_t prefixBytes = 3;

private:
    // Whether the rules refuse every head that begins with the prefixBytes
    // of `head` (false for a shorter one).
    bool refusesPrefix(std::span<const std::uint8_t> head) const;
    // Of the positions in `leads` (bit k: bytes + k), those whose prefix the
    // table leaves open; every prefix lies within the bytes.
    std::uint64_t openPrefixes(const std::uint8_t* bytes, std::uint64_t leads) const;
    // Whether the table refuses the head at `head`, which it has.
    bool tableRefuses(const std::uint8_t* head) const;
    // Positions gathered at a time: the lead's in these many bytes.
    static constexpr std::size_t gatheredBytes = 1024;
    // Heads the prefix table left open, gathered over blocks: those of
    // gatheredBytes, and one more written past them, are added to fewer
    // than AacQuickRefusal::batch.
    using OpenHeads = std::array<std::size_t, gatheredBytes + 1 + AacQuickRefusal::batch>;
    // The positions in [from, end), whole blocks of 64, whose byte the lead
    // admits, in order, at `at`; how many. It may write one more after them.
    std::size_t gatherLeads(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::size_t* at) const;
    // Of the `count` positions at `at`, each with its whole prefix, those
    // the table leaves open, kept in order at the front; how many.
    std::size_t keepOpen(const std::uint8_t* bytes, std::size_t* at, std::size_t count) const;
    // The verdicts of a search that keeps none.
    struct NoVerdicts {
        std::optional<bool> find(const std::uint8_t*) const { return std::nullopt; }
        void keep(const std::uint8_t*, bool) { }
        void tell(int) { }
        bool answering() const { return false; }
        bool metBefore(const std::uint8_t*) { return false; }
    };
    // The first of the `count` whole heads at `heads` that the quick refusal
    // leaves and judgeMet admits; the largest size_t if there is none.
    template <class Verdicts>
    std::size_t firstUnrefused(const std::uint8_t* bytes, const std::size_t* heads, std::size_t count,
        Verdicts& verdicts, int& answered) const;
    // The rules' verdict on the whole head at `head`: the one kept in
    // `verdicts`, or else the rules' own, then kept there; `answered` counts
    // up for a kept one, down for none.
    template <class Verdicts>
    bool judgeWhole(const std::uint8_t* head, Verdicts& verdicts, int& answered) const;
    // judgeWhole for a head the verdicts met before; any other is judged
    // without its verdict looked up or kept, as one they missed.
    template <class Verdicts>
    bool judgeMet(const std::uint8_t* head, Verdicts& verdicts, int& answered) const;
    // Where the heads from `at`, whose head was refused, stop being settled
    // by bytes repeating those a period before (at: none settled); heads
    // before `at` in the same search are all refused.
    static std::size_t settledByRepeat(RepeatFinder& repeats, const std::uint8_t* bytes, std::size_t at,
        std::size_t count, std::size_t available);
    // first, with the verdicts of whole heads found in and kept in `verdicts`.
    template <class Verdicts>
    std::size_t firstJudged(const std::uint8_t* bytes, std::size_t from, std::size_t count, std::size_t available,
        Verdicts& verdicts) const;

    AacFrameHead m_rules;
    AacQuickRefusal m_quick;
    AacFrameHead::Lead m_lead;
    cpu_vectors::Vectors m_vectors;
    // The first byte's bit the lead leaves free (0: none).
    std::uint8_t m_freeBit = 0;
    // One bit per prefix the lead admits, set where the rules refuse it;
    // none for a lead that leaves more than one bit free. Shared by every
    // search of the same rules and lead.
    std::shared_ptr<const std::vector<std::uint64_t>> m_refusedTable;
    const std::uint64_t* m_refused = nullptr;
    AacHeadVerdicts m_verdicts;
};
