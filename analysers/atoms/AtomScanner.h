#pragma once
// The analyser behind options "atomdump" and "qtrc": logs every known
// container atom that survives in the input, remembers where the last
// embedded movie begins (its 'ftyp'), and with "qtrc" collects the sample
// tables it meets and rebuilds the samples from them after the scan. It never
// takes a position.

#include "analysers/atoms/AtomLog.h"
#include "analysers/StreamAnalyser.h"
#include "analysers/atoms/SurvivingTables.h"

#include <cstdint>
#include <memory>
#include <string>

class AtomScanner : public StreamAnalyser {
public:
    AtomScanner(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
                                std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    void finish(ScanBuffer& input) override;
    bool isActive() override { return true; }
    std::string name() override { return "AtomScanner"; }

    // With "qtrc": loads the table atom at atomOffset into the model.
    void addTable(std::int64_t atomOffset, const std::string& type);
    // With "qtrc": hands the samples of the model to the output movie and
    // releases the model.
    void reconstruct(ScanBuffer& input);

    std::int64_t ftypOffset() const { return m_ftypOffset; }

private:
    void rememberFtyp(std::int64_t offset, const std::uint8_t* window, std::uint32_t readable);
    SurvivingTables& tables();

    std::int64_t m_ftypOffset = -1;
    // The last search: no known type in [from, to) but at `found` (-1: none).
    // The input never changes and the loop asks again after every sample
    // taken, so a stretch is searched once and the scan stays linear.
    struct Searched {
        std::int64_t from = 0;
        std::int64_t to = 0;
        std::int64_t found = -1;
    };
    Searched m_searched;
    AtomDictionary m_dictionary;
    std::string m_atomType = "    ";
    std::unique_ptr<SurvivingTables> m_tables;
};
