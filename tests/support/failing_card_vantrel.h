#pragma once
// The tool over a failing card: the scan job reads the input and the
// reference through devices whose chosen ranges fail.

#include "app/Vantrel.h"
#include "support/failing_buffer.h"
#include "support/failing_stream.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class FailingCardVantrel : public Vantrel {
public:
    FailingCardVantrel(std::vector<FailingBuffer::Range> bad, std::vector<FailingBuffer::Range> badInReference = {})
        : m_bad(std::move(bad)), m_badInReference(std::move(badInReference))
    {
    }

private:
    std::unique_ptr<ScanBuffer> openInput(const std::string& path, std::uint64_t window) override
    {
        return std::make_unique<FailingBuffer>(path, window, m_bad);
    }
    std::FILE* openReferenceStream(const std::string& path) override
    {
        return openFailingStream(path, m_badInReference);
    }
    std::vector<FailingBuffer::Range> m_bad;
    std::vector<FailingBuffer::Range> m_badInReference;
};
