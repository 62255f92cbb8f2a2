#pragma once
// Narrows QTFile::readLimit to the end of the atom being read for the
// lifetime of the scope, so nothing past that atom is read.

#include "qt/records.h"

class ReadLimitScope {
public:
    ReadLimitScope(QTFile* file, std::uint64_t end) : m_file(file), m_saved(file->readLimit)
    {
        if (end < m_file->readLimit) m_file->readLimit = end;
    }
    ~ReadLimitScope() { m_file->readLimit = m_saved; }
    ReadLimitScope(const ReadLimitScope&) = delete;
    ReadLimitScope& operator=(const ReadLimitScope&) = delete;

private:
    QTFile* m_file;
    std::uint64_t m_saved;
};
