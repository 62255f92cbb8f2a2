/*
 * Copies slice state from the decoder into pictures, then uses it to recognise two fields of one
 * frame and merge them into one sample.
 */
#include "analysers/video/AVC1FieldPairs.h"

#include <algorithm>

void CodedPicture::takeSliceState(const NalDecoder& decoder)
{
    // Units other than slices, such as an SEI, leave the last slice's values standing.
    if (decoder.nal_unit_type < 1 || decoder.nal_unit_type > 5) return;
    poc = decoder.PicOrderCnt;
    field = decoder.field_pic_flag != 0;
    bottomField = decoder.bottom_field_flag != 0;
    frameNum = decoder.frame_num;
}

bool completesFieldPair(const CodedPicture& first, const CodedPicture& second)
{
    // The joined sample is one unbroken stretch of bytes: a first field at 1000 with size 300
    // needs its partner at 1300.
    return first.field && second.field && first.bottomField != second.bottomField
        && first.frameNum == second.frameNum && first.start + first.size == second.start;
}

CodedPicture joinFields(const CodedPicture& first, const CodedPicture& second)
{
    CodedPicture frame = first;
    frame.size = first.size + second.size;
    frame.units = first.units + second.units;
    frame.idr = first.idr || second.idr;
    frame.recoveryPoint = first.recoveryPoint || second.recoveryPoint;
    frame.poc = std::min(first.poc, second.poc);
    frame.field = false;
    return frame;
}
