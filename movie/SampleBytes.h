#pragma once
// The bytes of one sample in the input, handed on in bounded pieces: the
// size a sample claims is never allocated at once, whatever it says.

#include <cstdint>
#include <vector>

class ScanBuffer;

// One reusable piece buffer over the input; a dump has one.
class PieceReader {
public:
    static constexpr std::uint32_t pieceSize = 1 << 20;

    explicit PieceReader(ScanBuffer& input);
    std::uint64_t inputSize() const;
    // The `count` bytes at `offset` copied into the file `destinationFd` at
    // `at` by the system; false when they were not (read them instead).
    bool copyTo(int destinationFd, std::uint64_t at, std::uint64_t offset, std::uint32_t count);
    // Up to pieceSize bytes at `offset`; null unless all `count` were read.
    const std::uint8_t* read(std::uint64_t offset, std::uint32_t count);

private:
    ScanBuffer& m_input;
    std::vector<std::uint8_t> m_piece;
};

class SampleBytes {
public:
    // No bytes.
    SampleBytes() = default;
    // The sample when it lies wholly inside the input, else no bytes.
    static SampleBytes inInput(PieceReader& reader, std::uint64_t offset, std::uint32_t size);
    // Whether `size` bytes at `offset` lie wholly inside an input of `inputSize` bytes.
    static bool liesInside(std::uint64_t offset, std::uint32_t size, std::uint64_t inputSize)
    {
        return offset <= inputSize && size <= inputSize - offset;
    }

    std::uint64_t offset() const { return m_offset; }
    std::uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The `count` bytes from `from`, clamped to this sample.
    SampleBytes part(std::uint32_t from, std::uint32_t count) const;

    // Hands the bytes to `sink` in pieces, in order; false when the input
    // failed to deliver one or the sink refused it.
    template <typename Sink>
    bool forEachPiece(Sink&& sink) const
    {
        for (std::uint32_t done = 0; done < m_size;) {
            const std::uint32_t count = pieceAt(done);
            const std::uint8_t* piece = readPiece(done, count);
            if (!piece || !sink(piece, count)) return false;
            done += count;
        }
        return true;
    }
    // The piece that starts `from` bytes in: its length, at most pieceSize.
    std::uint32_t pieceAt(std::uint32_t from) const;
    // The whole sample copied into the file `destinationFd` at `at` without
    // passing through memory; false when it was not.
    bool copyTo(int destinationFd, std::uint64_t at) const;
    // The bytes of the piece that starts `from` bytes in; null on a read error.
    const std::uint8_t* readPiece(std::uint32_t from, std::uint32_t count) const;

private:
    SampleBytes(PieceReader* reader, std::uint64_t offset, std::uint32_t size);

    PieceReader* m_reader = nullptr;
    std::uint64_t m_offset = 0;
    std::uint32_t m_size = 0;
};
