#include "movie/OutputMovie.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "core/text_conversion.h"
#include "movie/ClipNames.h"
#include "movie/RefFile.h"

OutputMovie::OutputMovie() = default;

OutputMovie::~OutputMovie()
{
    if (rawVideo) std::fclose(rawVideo);
    if (rawAudio) std::fclose(rawAudio);
}

void OutputMovie::reset()
{
    outputName.clear();
    inputName.clear();
    baseName.clear();
    extension.clear();
    m_writeAhead.drop();
    audio.setDefaults();
    video.setDefaults();
    samples.clear();
    audioSampleDuration = 1024;
    audioFixedSampleSize = 0;
    check = false;
    refFile = nullptr;
    clipFile = nullptr;
    audioBytes = 0;
    videoBytes = 0;
    clipCounter = 0;
    rawAudio = nullptr;
    rawVideo = nullptr;
    hevcLayout = 0;
    m_dumpedSamples = false;
}

void OutputMovie::setOutputFile(const std::string& name)
{
    outputName = name;
    OutputNameParts parts = splitOutputName(name);
    baseName = std::move(parts.baseName);
    extension = std::move(parts.extension);
}

bool OutputMovie::open_raw_audio(const std::string& path)
{
    rawAudio = openRawStream(path);
    return rawAudio != nullptr;
}

bool OutputMovie::open_raw_video(const std::string& path)
{
    rawVideo = openRawStream(path);
    return rawVideo != nullptr;
}

std::FILE* OutputMovie::openRawStream(const std::string& path)
{
    if (!mayWrite(path)) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) VANTREL_LOG(Logger::ERROR, "error creating raw stream file " << path);
    return file;
}

bool OutputMovie::acceptedSize(std::int32_t size, const ScanBuffer& input)
{
    return size >= 0 && static_cast<std::uint64_t>(size) < input.fileSize();
}

void OutputMovie::add_video_samples(ScanBuffer& input, std::uint64_t offset, std::int32_t size,
                                    std::uint32_t compofs)
{
    VANTREL_LOG(Logger::DEBUG, "add_video_samples");
    if (!acceptedSize(size, input)) {
        VANTREL_LOG(Logger::ERROR, "add_video_samples: invalid size (" << size << ")");
        return;
    }
    if (noCompositionOffsets) compofs = 0;
    samples.emplace_back(offset, static_cast<std::uint32_t>(size), 1, compofs);
    videoBytes += size;
    writeSettledAhead();
}

bool OutputMovie::addAudioSample(ScanBuffer& input, std::uint64_t offset, std::int32_t size, std::uint32_t compofs)
{
    if (!acceptedSize(size, input)) {
        VANTREL_LOG(Logger::ERROR, "addAudioSample: invalid size (" << size << ")");
        return false;
    }
    samples.emplace_back(offset, static_cast<std::uint32_t>(size), 0, compofs);
    audioBytes += size;
    writeSettledAhead();
    return true;
}

void OutputMovie::add_meta_sample(ScanBuffer& input, std::uint64_t offset, std::uint32_t size)
{
    (void)input;
    (void)offset;
    (void)size;
}

void OutputMovie::print_params() const
{
    video.print(Logger::NOTICE);
    audio.print(Logger::NOTICE);
    if (refFile) refFile->printParameters(Logger::NOTICE);
}
