#pragma once
// One H.264 access unit of a run as a picture of the repaired movie, and the
// pairing of field pictures: cameras that code each field as its own picture
// (two access units) store both fields of a frame as one sample.

#include "h264/NalDecoder.h"

#include <cstdint>

struct CodedPicture {
    std::int64_t start = 0; // of its first length prefix
    std::int64_t size = 0;  // bytes with the prefixes
    std::uint32_t units = 0;
    bool hasSlice = false;
    bool idr = false;
    // An SEI of it says decoding can start here (an I picture of an open group).
    bool recoveryPoint = false;
    // Of its last slice.
    std::int32_t poc = 0;
    bool field = false;
    bool bottomField = false;
    std::uint32_t frameNum = 0;

    // Takes the order count and the picture structure of the slice the decoder read last.
    void takeSliceState(const NalDecoder& decoder);
    // Decoding can start at it: a key picture.
    bool key() const { return idr || recoveryPoint; }
};

// Whether `second`, right after `first`, is the other field of the same frame.
bool completesFieldPair(const CodedPicture& first, const CodedPicture& second);

// The frame of two paired fields: counted, as H.264 counts a frame, by the
// earlier of its two fields.
CodedPicture joinFields(const CodedPicture& first, const CodedPicture& second);
