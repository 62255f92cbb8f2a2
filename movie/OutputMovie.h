#pragma once
// The single output of a scan: the samples the analysers find, in the order
// found, with the merged parameters, the output names, the reference movie,
// the clip being written and the raw stream files.

#include "movie/AudioParams.h"
#include "movie/ClaimedBytes.h"
#include "movie/ClipWriteAhead.h"
#include "movie/PendingFile.h"
#include "movie/ProtectedFiles.h"
#include "movie/Sample.h"
#include "movie/SoundSpan.h"
#include "movie/VideoParams.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class PieceReader;
class RefFile;
struct DataTrackFacts;
class SampleBytes;
class ScanBuffer;
struct QTFile;
struct QTTrack;

class OutputMovie {
public:
    OutputMovie();
    ~OutputMovie();
    OutputMovie(const OutputMovie&) = delete;
    OutputMovie& operator=(const OutputMovie&) = delete;

    // Back to the start state of a scan; handles are forgotten, not closed.
    void reset();
    void setOutputFile(const std::string& name);
    // False, with an ERROR line, when the file may not or cannot be created.
    bool open_raw_audio(const std::string& path);
    bool open_raw_video(const std::string& path);

    // Whether the file system takes the names the clips are written under
    // until complete, the first clip's and, with `laterClips` (new-clip
    // detection), a later one's: told before the scan, not after it.
    bool clipNamesCreatable(bool laterClips) const;
    // The clip number whose name clipNamesCreatable tries for every later
    // clip: a card holds far fewer recordings.
    static constexpr std::int32_t triedLaterClip = 9999;

    // Input and reference: no output may be or replace them.
    void protectFile(const std::string& path) { protectedFiles.add(path); }
    // Every output is checked here before it is created.
    bool mayWrite(const std::string& path) const { return protectedFiles.mayWrite(path); }

    // How many frames off a PCM chunk may be found and still be moved off
    // the picture beside it: a walk starts a few frames early or late.
    static constexpr std::uint32_t pcmPlacementFrames = 16;
    // Only the newest this many samples may still change (a new picture
    // moves PCM chunks among them); those before are written ahead.
    static constexpr std::size_t recentSamples = 64;
    // A found sample never overlaps one found before it (see ClaimedBytes):
    // one that starts inside claimed bytes is refused; one that runs into
    // them is cut where they begin (PCM audio to whole frames), except
    // compressed audio, which cannot be cut and is refused.
    // `key`: decoding can start at the picture (see Sample::key).
    // False when the sample was refused and nothing was collected.
    bool add_video_samples(ScanBuffer& input, std::uint64_t offset, std::int32_t size, std::uint32_t compofs,
        bool key = true);
    // Gives the video sample collected at `index` of `samples` the
    // composition offset its picture's group has settled on.
    void retime_video_sample(std::size_t index, std::uint32_t compofs);
    // False when the sample was refused and nothing was collected. `track`:
    // the reference audio track the sample is of; -1 shares it among the
    // tracks of the first codec as the reference interleaves them.
    bool addAudioSample(ScanBuffer& input, std::uint64_t offset, std::int32_t size, std::uint32_t compofs,
        std::int32_t track = -1);
    // As addAudioSample, for an AAC frame that its decoder walked frame
    // after frame: sound whatever the pictures' span (see SoundSpan).
    bool addDecodedAudioFrame(ScanBuffer& input, std::uint64_t offset, std::int32_t size);
    // The input bytes covered by the samples found so far in this scan.
    const ClaimedBytes& claimedBytes() const { return claimed; }
    // Whether offset lies in claimed bytes that no new sample may start in:
    // all but the last few frames of a recent PCM chunk, which moves off a
    // picture found to start there.
    bool claimsFirmly(std::uint64_t offset) const;
    // Meta samples of no data track are not collected; those of data track
    // `dataTrack` of the reference (RefFile::getDataTracks) are, and are
    // written to a track of their own.
    void add_meta_sample(ScanBuffer& input, std::uint64_t offset, std::uint32_t size, std::int32_t dataTrack = -1);

    void set_noctts(bool flag) { noCompositionOffsets = flag; }
    // A reference without composition offsets: the pictures' own offsets
    // are written only where they show the pictures reordered.
    void set_reference_without_offsets(bool flag) { referenceWithoutOffsets = flag; }
    void set_save_percent(std::int32_t percent) { savePercent = percent; }
    void set_hevc_layout(std::uint32_t flag) { hevcLayout = flag; }

    void print_params() const;
    const std::vector<Sample>& getSamples() const { return samples; }

    // Clip lifecycle: a clip is opened on demand by the dump and closed by
    // reset_clip, which names the next one.
    void ensure_created();
    void reset_clip(bool clearSamples);
    void next_clip();
    void printTotals() const;

    // The tracks of a freshly created clip, from the merged parameters; an
    // audio track of its own codec from the reference's.
    void create_video_track();
    void create_audio_tracks();
    // A track for each data track of the reference of which samples were
    // found, or whose one sample is kept (timecode); the others are named.
    void create_data_tracks();

    // Writes the collected samples into the current clip and the raw
    // streams; false when an output could not be written.
    bool dump();
    void dump_video_samples(const SampleBytes& bytes, std::uint32_t compofs, bool key = true);
    // A key picture the clip marks as a partial sync sample (stps): an
    // open-GOP MPEG-2 I picture after the clip's first, in a QuickTime
    // movie or where the reference marks such pictures so.
    bool partialSyncPicture(const SampleBytes& bytes) const;
    // The clip's composition offsets, zeroed where the reference has none
    // and the pictures are shown in the order they are decoded, and never
    // two pictures at one time.
    void settleCompositionOffsets();
    void zeroUnshownOffsets();
    void dump_audio_samples(const SampleBytes& bytes, std::uint64_t offset, std::uint32_t compofs,
        bool decoded = false);
    void dump_meta_samples(const SampleBytes& bytes, std::uint64_t offset);
    void write_raw_video(const SampleBytes& bytes, CodecFamily family);
    void write_raw_audio(const SampleBytes& bytes);
    // Closes the raw streams; each moves to its name when `keep` is set and
    // it was written whole, and is removed otherwise. False when a stream
    // is not at its name now.
    bool finishRawStreams(bool keep);
    // An output (clip, raw stream) could not be created or written in this
    // run; the run then ends with exit code 1.
    bool outputFailed() const { return m_outputFailed; }
    // Whether any dump of this run had samples to write.
    bool dumpedSamples() const { return m_dumpedSamples; }
    // Input bytes of the samples written by every dump of this run.
    std::uint64_t writtenSampleBytes() const { return m_writtenSampleBytes; }
    // Sound bytes of the last clip dumped left out past its pictures' span.
    std::uint64_t refusedSoundBytes() const { return m_soundSpan.refusedBytes(); }
    // Input bytes the writer could not read back and wrote as zeros.
    std::uint64_t unreadableBytes() const { return m_unreadableBytes; }

    void verify();
    void check_sample(const QTTrack* track, const QTTrack* refTrack, std::uint64_t offset);
    // The simulated scan: the reference's own samples, video first.
    void import_reffile_samples();

    std::string outputName;
    std::string inputName;
    std::string baseName;
    std::string extension;
    AudioParams audio;
    VideoParams video;
    std::vector<Sample> samples;
    std::uint32_t audioSampleDuration = 1024;
    std::uint32_t audioFixedSampleSize = 0;
    bool check = false;
    // A failed check waits for a key on a console (option "check").
    bool pauseOnCheckFailure = true;
    bool noCompositionOffsets = false;
    bool referenceWithoutOffsets = false;
    std::int32_t savePercent = 100;
    RefFile* refFile = nullptr;
    QTFile* clipFile = nullptr;
    std::int64_t audioBytes = 0;
    std::int64_t videoBytes = 0;
    std::int32_t clipCounter = 0;
    std::uint32_t hevcLayout = 0;
    std::FILE* rawAudio = nullptr;
    std::FILE* rawVideo = nullptr;

private:
    // Whether a sample size may be collected for an input of this size.
    static bool acceptedSize(std::int32_t size, const ScanBuffer& input);
    // False, with a line, for a sample holding bytes that could not be read:
    // the zeros standing for them are no media.
    static bool readable(const ScanBuffer& input, std::uint64_t offset, std::int32_t size, const char* kind);
    // The part of a found sample that overlaps no claimed byte (see
    // add_video_samples); 0 when it is refused. Claims what it admits.
    std::uint32_t admit(std::uint64_t offset, std::uint32_t size, std::uint32_t type);
    // Moves recent PCM audio samples off the edges of the picture [start, end).
    void moveAudioOff(std::uint64_t start, std::uint64_t end);
    // The first of the recent samples, which a new picture may move PCM
    // chunks among; every one before it is settled.
    std::size_t firstRecentSample() const;
    // Bytes of one frame of a PCM audio sample of the output; 1 for video
    // or an unknown layout.
    std::uint32_t pcmFrameBytes(std::uint32_t type) const;
    static bool importable(const ScanBuffer& input, const Sample& sample);
    void appendSample(std::uint64_t offset, std::uint32_t size, std::uint32_t type, std::uint32_t compofs,
        std::int32_t track = -1, bool key = true, bool decoded = false);
    bool addAudio(ScanBuffer& input, std::uint64_t offset, std::int32_t size, std::uint32_t compofs,
        std::int32_t track, bool decoded);
    // role: what names the stream in messages ("option -oa").
    std::FILE* openRawStream(const std::string& path, std::unique_ptr<PendingFile>& pending, const char* role);
    bool finishRawStream(std::FILE*& stream, std::unique_ptr<PendingFile>& pending, bool keep, const char* kind);
    // The name the current clip file is written under until it is closed.
    const std::string& clipWritingName();
    // Ends the copying ahead of a write that failed (a full disk): told at
    // once, and the scan stops (see outputFailed).
    void noteWriteAheadFailure();
    // Appends to a raw stream; a failure is logged once and fails the run.
    void writeRaw(std::FILE* stream, const std::uint8_t* bytes, std::uint32_t count, const char* kind);
    void writeRawNalUnits(const SampleBytes& bytes);
    void writeRawVideoHead(CodecFamily family);
    void flushRawStreams();
    void dumpAudioPiece(std::int32_t track, const SampleBytes& bytes, std::uint64_t offset, bool decoded = false);
    void dumpDataSample(std::int32_t track, const SampleBytes& bytes);
    // The kept one-sample tracks' samples, after all the others.
    void dumpKeptDataSamples(PieceReader& reader);
    // The clip's timecode sample (see clip_timecode.cpp).
    std::vector<std::uint8_t> clipTimecodeSample(const DataTrackFacts& facts, PieceReader& reader) const;
    // Each track of the clip with the reference track it is written after.
    struct TrackOrigin {
        QTTrack* clip;
        const QTTrack* reference;
    };
    std::vector<TrackOrigin> clipTrackOrigins() const;
    // Every track's edits as its reference track's (see track_edits.cpp) and
    // its references to the others by their ids in the clip.
    void carryEdits();
    void carryTrackReferences();
    // The pictures' composition offsets made non-negative, as far as the
    // reference's pictures are shifted (see composition_offsets.cpp).
    void shiftNegativeOffsets();
    void createFirstCodecTracks();
    void createOwnCodecTracks();
    // Bytes of the collected audio samples handed to reference audio tracks [first, last).
    std::int64_t audioBytesOfTracks(std::int32_t first, std::int32_t last) const;
    class AudioRunPieces;

    // A run of one byte value before a clip's first picture or after its
    // last is no sound (see unwritten_runs.cpp). The head of an audio sample
    // found before the clip's first picture loses such a run, the whole
    // sample when it is one; false when nothing is left.
    bool cutUnwrittenHead(ScanBuffer& input, std::uint64_t& offset, std::int32_t& size);
    // The audio samples after the last picture lose such runs, from the
    // clip's end back to the first that holds sound.
    void cutUnwrittenTail(ScanBuffer& input);
    // What of the audio sample [offset, offset + size) at a clip's edge is
    // sound: nothing when it is one byte value; for PCM, all but the whole
    // frames at its head and tail that lie in a run of one value of at least
    // one reference chunk (measured on into the input).
    struct SoundPart {
        std::uint64_t offset;
        std::uint32_t size;
    };
    SoundPart soundAtClipEdge(ScanBuffer& input, std::uint64_t offset, std::uint32_t size) const;

    // Every found kind of sample can be written so that a player opens it;
    // ERROR if not (see playable_setup.cpp).
    bool playableSetup();
    // Sound found where the reference has pictures, and not one picture:
    // WARNING, and the clip is not written (a video track of no picture
    // makes players refuse the movie; one without it is not the recording).
    bool soundWithoutItsPictures() const;
    // Whether the merged video or audio parameters make a track a player
    // opens; `tell` gives the ERROR line. A channel count the AAC decoder
    // configuration tells is filled in, with a warning.
    bool playableVideo(bool tell) const;
    bool playableAudio(bool tell);
    bool dumpSamples();
    // The span of the clip's pictures, as its video track times them.
    SoundSpan clipSoundSpan() const;
    // Copies the samples no later find can change into the clip file while
    // the scan goes on.
    void writeSettledAhead();
    // The movie values of a clip file, from the reference.
    MovieParams clipMovieParams() const;

    ProtectedFiles protectedFiles;
    // The clip's track of each reference audio track; null where none was made.
    std::vector<QTTrack*> m_clipAudioTracks;
    // The sound the clip being dumped may hold beside its pictures.
    SoundSpan m_soundSpan {0, 0, 0, 0};
    std::vector<QTTrack*> m_clipDataTracks;
    ClaimedBytes claimed;
    ClipWriteAhead m_writeAhead;
    std::unique_ptr<PendingFile> m_clipPending;
    std::unique_ptr<PendingFile> m_rawAudioPending;
    std::unique_ptr<PendingFile> m_rawVideoPending;
    static constexpr std::size_t noPicture = static_cast<std::size_t>(-1);
    // The index of the newest picture among the samples.
    std::size_t m_lastPicture = noPicture;
    // Where the clip's first picture starts, once it has one.
    std::uint64_t m_firstPictureOffset = 0;
    bool m_outputFailed = false;
    bool m_dumpedSamples = false;
    std::uint64_t m_unreadableBytes = 0;
    std::uint64_t m_writtenSampleBytes = 0;
};
