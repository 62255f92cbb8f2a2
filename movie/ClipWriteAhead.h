#pragma once
// The clip file of a scan made as soon as the scan has found samples that
// no later find can change, and those samples copied into it while the scan
// goes on (see SampleWriteAhead). The dump takes the file over as its clip.
// Only a file that did not exist is made, and one the dump does not take is
// removed again, so an existing file is touched only by the dump, as before.

#include "movie/MovieParams.h"
#include "movie/Sample.h"
#include "movie/SampleWriteAhead.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct QTFile;

class ClipWriteAhead {
public:
    ClipWriteAhead() = default;
    ~ClipWriteAhead() { drop(); }
    ClipWriteAhead(const ClipWriteAhead&) = delete;
    ClipWriteAhead& operator=(const ClipWriteAhead&) = delete;

    // Whether the first `settled` samples of the clip (those no later find
    // can change) hold one not yet handed over; false for the rest of the
    // clip once a start failed.
    bool due(std::size_t settled) const;
    bool started() const { return m_file != nullptr; }
    // Makes the clip file `path`, with the movie values the dump would give
    // it, and starts copying from `inputName`; false when it cannot (the
    // file exists, for one) and nothing goes ahead for this clip.
    bool start(const std::string& inputName, const std::string& path, const MovieParams& movie);
    // Hands the first `settled` samples not yet handed over to the copying.
    void handOver(const std::vector<Sample>& samples, std::size_t settled);
    // The clip file made for `path` with these movie values, every sample
    // handed over copied (or the copying stopped); null when there is none.
    // The file is the caller's from then on.
    QTFile* takeClip(const std::string& path, const MovieParams& movie);
    // After takeClip(): whether the clip file holds at `at` the `size` input
    // bytes from `offset`.
    bool holds(std::uint64_t at, std::uint64_t offset, std::uint32_t size) const;
    // Whether the copying stopped because the clip file could not grow (a
    // full disk), and that error's text.
    bool failedWriting() const { return m_copier && m_copier->fullError() != 0; }
    std::string writeError() const;
    // Ends the copying; a file made and not taken over is removed.
    void drop();

private:
    QTFile* m_file = nullptr;
    std::string m_path;
    std::uint32_t m_timescale = 0;
    QTFtyp m_ftyp{};
    std::unique_ptr<SampleWriteAhead> m_copier;
    std::size_t m_handedOver = 0;
    bool m_refused = false;
};
