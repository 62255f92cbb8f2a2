/*
 * Copies samples into the next clip's file before that clip is closed. start() creates the file
 * and a copier on it, handOver() feeds the copier samples that are settled, and takeClip() waits
 * for it to finish and passes the file on. After that, holds() can tell which samples are already
 * in place. drop() abandons the clip and resets the state.
 */
#include "movie/ClipWriteAhead.h"

#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool ClipWriteAhead::due(std::size_t settled) const
{
    return !m_refused && settled > m_handedOver;
}

bool ClipWriteAhead::start(const std::string& inputName, const std::string& path, const MovieParams& movie)
{
    // Removes an earlier clip that was never taken, and clears the count and the refusal.
    drop();
    m_file = QTCreateNew(path, movie.timescale, movie.ftyp);
    if (!m_file) {
        m_refused = true;
        return false;
    }
    m_path = path;
    m_timescale = movie.timescale;
    m_ftyp = movie.ftyp;
    m_copier = std::make_unique<SampleWriteAhead>(inputName, fileno(m_file->file), m_file->position);
    if (m_copier->isOpen()) return true;
    drop();
    // Set after drop(), which clears it; due() then stays false until the next drop().
    m_refused = true;
    return false;
}

void ClipWriteAhead::handOver(const std::vector<Sample>& samples, std::size_t settled)
{
    if (!m_copier) return;
    // The count persists between calls, so a sample is added once; samples already handed over
    // must keep their places in the list.
    for (; m_handedOver < std::min(settled, samples.size()); ++m_handedOver) {
        const Sample& sample = samples[m_handedOver];
        m_copier->add(sample.offset, sample.size);
    }
}

QTFile* ClipWriteAhead::takeClip(const std::string& path, const MovieParams& movie)
{
    if (!m_file) return nullptr;
    // The file was created with these values, so if one has changed it can't serve and is deleted.
    if (path != m_path || movie.timescale != m_timescale || !(movie.ftyp == m_ftyp)) {
        drop();
        return nullptr;
    }
    m_copier->finish();
    QTFile* clip = m_file;
    // The caller now owns the file: a later drop() leaves it alone, and holds() starts to answer.
    m_file = nullptr;
    return clip;
}

bool ClipWriteAhead::holds(std::uint64_t at, std::uint64_t offset, std::uint32_t size) const
{
    return m_copier && !m_file && m_copier->holds(at, offset, size);
}

std::string ClipWriteAhead::writeError() const
{
    return m_copier ? std::strerror(m_copier->fullError()) : "";
}

void ClipWriteAhead::drop()
{
    // The copier goes first, as it was given the descriptor of the file discarded next.
    m_copier.reset();
    if (m_file) {
        QTDiscard(m_file);
        std::remove(m_path.c_str());
        m_file = nullptr;
    }
    m_path.clear();
    m_handedOver = 0;
    m_refused = false;
}
