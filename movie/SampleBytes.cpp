/*
 * Serves ranges of the input in pieces of at most 1 MiB, all through the one buffer a PieceReader
 * owns. A SampleBytes holds only a reader pointer, an offset and a size, so inInput and part move
 * no bytes; the input is touched when readPiece or copyTo is called. Samples made from one reader
 * share its buffer, so a piece pointer is good only until the next read, and the reader must
 * outlive them.
 */
#include "movie/SampleBytes.h"

#include "core/file_buffer.h"
#include "core/logging.h"

#include <algorithm>

PieceReader::PieceReader(ScanBuffer& input)
    : m_input(input)
{
}

std::uint64_t PieceReader::inputSize() const
{
    return m_input.fileSize();
}

const std::uint8_t* PieceReader::read(std::uint64_t offset, std::uint32_t count)
{
    if (count > pieceSize) return nullptr;
    // One buffer for the whole dump, made on first use.
    if (m_piece.size() < count) m_piece.resize(pieceSize);
    if (m_input.read(m_piece.data(), offset, count) == count) return m_piece.data();
    // The sample was inside the input when the dump began: the file shrank
    // or the device failed, and this sample is lost from the output.
    VANTREL_LOG(Logger::ERROR, "error reading " << count << " bytes of the input at " << offset);
    return nullptr;
}

bool PieceReader::copyTo(int destinationFd, std::uint64_t at, std::uint64_t offset, std::uint32_t count)
{
    return m_input.copyTo(destinationFd, at, offset, count);
}

SampleBytes::SampleBytes(PieceReader* reader, std::uint64_t offset, std::uint32_t size)
    : m_reader(reader)
    , m_offset(offset)
    , m_size(size)
{
}

SampleBytes SampleBytes::inInput(PieceReader& reader, std::uint64_t offset, std::uint32_t size)
{
    if (!liesInside(offset, size, reader.inputSize())) return SampleBytes();
    return SampleBytes(&reader, offset, size);
}

SampleBytes SampleBytes::part(std::uint32_t from, std::uint32_t count) const
{
    if (from >= m_size) return SampleBytes();
    // Only the range shrinks: in a sample of 10 bytes, from 8 and count 5 give 2 bytes.
    return SampleBytes(m_reader, m_offset + from, std::min(count, m_size - from));
}

std::uint32_t SampleBytes::pieceAt(std::uint32_t from) const
{
    if (from >= m_size) return 0;
    return std::min(m_size - from, PieceReader::pieceSize);
}

const std::uint8_t* SampleBytes::readPiece(std::uint32_t from, std::uint32_t count) const
{
    // Testing `from` first keeps the subtraction from wrapping below zero. A null reader, as in a
    // default sample, is answered here too.
    if (!m_reader || from > m_size || count > m_size - from) return nullptr;
    return m_reader->read(m_offset + from, count);
}

bool SampleBytes::copyTo(int destinationFd, std::uint64_t at) const
{
    return m_reader && m_size > 0 && m_reader->copyTo(destinationFd, at, m_offset, m_size);
}
