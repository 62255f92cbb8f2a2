#pragma once
// The track model that the atom scanner rebuilds from sample tables found in
// the raw bytes of a damaged movie. Every table is untrusted: its header must
// be one a writer makes, its entries must fit in its atom and the file, and
// a table that fails is dropped whole. Each new track is typed after the
// reference movie's track of the same index. A new movie in the input (its
// 'ftyp') starts a new model, so that the tables of two movies never mix.

#include "qt/records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class SurvivingTables {
public:
    // The reference movie's track record with this index, or null.
    using ReferenceTrack = std::function<const QTTrack*(std::uint32_t index)>;

    SurvivingTables(std::string inputPath, ReferenceTrack referenceTrack);
    ~SurvivingTables();
    SurvivingTables(const SurvivingTables&) = delete;
    SurvivingTables& operator=(const SurvivingTables&) = delete;

    // A sample table ('stsc', 'stco', 'stsz', 'ctts', 'stss' or 'stps') whose atom starts at
    // atomOffset of the input.
    void addTable(std::int64_t atomOffset, const std::string& type);
    // A new movie begins at ftypOffset: later tables belong to it. The tables
    // so far are kept aside when they can be walked, and dropped otherwise.
    void startMovie(std::int64_t ftypOffset);

    // A model and the offset of the 'ftyp' where its movie begins (-1: none).
    struct Model {
        QTFile* file = nullptr;
        std::int64_t movieStart = -1;
    };
    // The model to rebuild from: the current movie's when its video track
    // can be walked, else the last earlier movie's that could; file null when
    // there is none. Logs the table counts of the tracks it judges.
    Model modelToRebuild();
    // Releases every model.
    void close();

    // Whether the track has the tables a walk needs; logs their entry counts.
    static bool tablesComplete(const QTTrack* track);

private:
    bool openModel();
    // The header at atomOffset is one a writer makes for this type.
    bool plausibleHeader(std::int64_t atomOffset, const std::string& type);
    // A fresh track of the model typed after the reference track; false with
    // "no such track" when the reference has none of that index.
    bool startTrack();
    bool loadTable(const std::string& type);

    std::string m_inputPath;
    ReferenceTrack m_referenceTrack;
    QTFile* m_qtFile = nullptr;
    std::int64_t m_movieStart = -1;
    Model m_earlier;
    // The table types loaded into the current track, with their atom offsets.
    std::map<std::string, std::int64_t> m_trackTables;
    // The reference had no track for the set of tables being met: they are
    // dropped until a repeated type starts the next set.
    bool m_dropping = false;
};

// The codec fields of a track, copied one by one from the reference track.
void copyCodecFields(QTTrack& to, const QTTrack& from);
