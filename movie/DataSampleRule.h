#pragma once
// What every sample of a reference data track (timed text, sensor records,
// per-picture metadata) shares: how its size is told and the head bytes that
// never change. From them a sample of the track is told at a position of a
// recording, so that no such sample is taken as sound or picture.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

class DataSampleRule {
public:
    static constexpr std::size_t kHeadBytes = 12;
    using Head = std::array<std::uint8_t, kHeadBytes>;

    enum class SizeTold {
        Length16,        // a 16-bit length, then as many bytes (timed text)
        Length32,        // one box: a 32-bit size that counts itself (metadata items)
        KeyLengthValue,  // key, type, structure size, repeat count, then the values padded to 4 bytes
        Fixed,           // every sample has the one size
    };

    // A sample told at a position: its size (0: none there), and whether it
    // shows enough of the bytes alike to be told among sound by itself (a
    // short filler sample of the track shows only a few zeros).
    struct Found {
        std::uint32_t size = 0;
        bool alone = false;
    };

    // The rule every sample of the reference keeps (sizes[i] and the first
    // bytes of sample i, zeros past its end); none when no size rule holds
    // for them all, or when their heads share too few bytes. A byte is alike
    // when every sample that holds it has the same value there, and at least
    // half of the samples hold it.
    static std::optional<DataSampleRule> learn(std::span<const std::uint32_t> sizes, std::span<const Head> heads);

    // The track's sample that starts with `head` (the bytes there, fewer at
    // the end of the input), `room` bytes being left before what must follow.
    Found sampleAt(std::span<const std::uint8_t> head, std::uint64_t room) const;

    // Whether `head` holds every byte alike that a sample of `size` bytes
    // holds: a sample whose size something else tells (a descriptor) is the
    // track's by its head alone.
    bool showsHead(std::span<const std::uint8_t> head, std::uint32_t size) const;

    SizeTold sizeTold() const { return m_told; }
    // Whether the samples' bytes alike are enough to tell one among sound by
    // itself; when not (zero fill alone), a sample is told only right after
    // another data sample.
    bool toldAlone() const { return m_alone; }
    // How many head bytes every sample holds alike.
    std::size_t fixedBytes() const;
    // The first of them: its place in the head and its value. A search
    // looks for it before it asks sampleAt.
    std::pair<std::size_t, std::uint8_t> anchor() const;

private:
    DataSampleRule(SizeTold told, std::uint32_t smallest, std::uint32_t largest);
    // The size `head` tells by the rule, or 0 when too few bytes are there.
    std::uint32_t toldSize(std::span<const std::uint8_t> head) const;
    // The head bytes the rule reads for the size, which differ from sample to sample.
    bool isSizeField(std::size_t position) const;
    // Learns which head bytes are alike; whether enough are.
    bool learnFixedBytes(std::span<const std::uint32_t> sizes, std::span<const Head> heads);
    // Whether the fixed bytes before `size` are many and varied enough to tell a sample by themselves.
    bool showsEnough(std::uint32_t size) const;

    SizeTold m_told;
    std::uint32_t m_smallest;
    std::uint32_t m_largest;
    bool m_alone = false;
    Head m_pattern{};
    std::array<bool, kHeadBytes> m_fixed{};
};
