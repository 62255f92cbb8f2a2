/*
 * Builds a fixed list of named byte strings by joining atom builders, one string for each lie or
 * odd shape. hostileCorpus passes one vector through the four add functions, whose order is the
 * order of the cases; nothing is random, so each call gives the same bytes. Atoms around a lie
 * take their sizes from the builders, which lets a parser get as far as the spot in question.
 * cutsThroughMovieAtom works on the caller's movie instead. What a reader must do with a case is
 * not said here but left to the code that uses it.
 */
#pragma once
// Generator of hostile movies: every size, count and length that the reader
// meets made to lie in the ways that break careless parsers. Used by the
// hostile test and as the fuzzer's seeds.

#include "atom_bytes.h"

#include <string>
#include <vector>

namespace qttest {

struct HostileCase {
    std::string name;
    Bytes bytes;
};

namespace hostile {

inline Bytes fullAtomSized(std::uint32_t size, std::string_view type, std::uint8_t version, const Bytes& payload)
{
    return atomSized(size, type, u8(version) + zeros(3) + payload);
}

// A track whose sample table holds the given atoms, inside a whole movie.
inline Bytes movieWithTable(const Bytes& stblChildren, std::string_view handler = "vide")
{
    return movie(track(1, handler, stblChildren));
}

// The children are part of the entry's payload, so the entry's own size covers them, whatever
// sizes they claim for themselves.
inline Bytes videoEntryWith(const Bytes& children)
{
    return sampleEntry("avc1", videoBody(0, 640, 480) + children);
}

inline Bytes soundEntryWith(const Bytes& children)
{
    return sampleEntry("mp4a", soundBodyV0(2, 16, 48000) + children);
}

// The six bytes of an avcC payload before its first parameter set. The low five bits of spsByte
// are the number of sequence parameter sets: 0xE1 means one, 0xFF 31 and 0xE0 none.
inline Bytes avcHeader(std::uint8_t spsByte)
{
    return u8(1) + u8(100) + u8(0) + u8(31) + u8(0xFF) + u8(spsByte);
}

inline void addSizeLies(std::vector<HostileCase>& cases)
{
    cases.push_back({"size_claims_4GiB", atomSized(0xFFFFFFFF, "moov", mvhd(600, 1)) + atom("free", zeros(8))});
    // A size of 4 is less than the header itself, so stepping by it would land in the middle of
    // that header. A whole moov comes after it.
    cases.push_back({"size_below_header", atomSized(4, "moov", zeros(32)) + atom("moov", mvhd(600, 1))});
    // A size of 1 means that a 64-bit size follows the type. The atom starts at 16, and 16 + (2^64
    // - 1) wraps to 15, an end before its start.
    cases.push_back({"exsize_wraps", atom("free", zeros(8)) + be32(1) + text("moov") + be64(0xFFFFFFFFFFFFFFFFull) +
                                         mvhd(600, 1) + atom("moov", mvhd(1, 1))});
    // 2^63 turns negative if it is kept in a signed 64-bit integer.
    cases.push_back({"exsize_huge", be32(1) + text("free") + be64(0x8000000000000000ull) + atom("moov", zeros(8))});
    // With the 64-bit size the header is 16 bytes long, so 8 is too small here though it would do
    // for a plain header.
    cases.push_back({"exsize_below_header", be32(1) + text("moov") + be64(8) + mvhd(600, 1)});
    cases.push_back({"exsize_truncated", be32(1) + text("moov") + be32(0)});
    // The free atom puts real bytes behind the moov, so a read that trusts the child's size finds
    // data there and not the end of the file.
    cases.push_back({"child_larger_than_parent",
                     atom("moov", atomSized(0x7FFFFFFF, "trak", tkhd(1, 0, 0, 0))) + atom("free", zeros(64))});
    // The child's payload starts at 24, and adding 2^64 - 16 to that wraps to 8, the start of the
    // child itself.
    cases.push_back({"child_wraps_inside_container",
                     atom("moov", be32(1) + text("trak") + be64(0xFFFFFFFFFFFFFFF0ull) + tkhd(1, 0, 0, 0))});
    cases.push_back({"reader_atom_claims_past_file", atom("moov", atomSized(0x10000000, "mvhd", zeros(4)))});
    cases.push_back({"truncated_header", Bytes{0, 0, 0}});
    cases.push_back({"empty_file", Bytes{}});
    // The three items claim less than a header, far more than the atom, and 9 bytes. The last
    // leaves 3 bytes over, too few for another header.
    cases.push_back({"udta_items_lie", atom("moov", atom("udta", be32(3) + text("abcd") + zeros(8)) +
                                                        atom("udta", be32(0x7FFFFFFF) + text("\xA9nam") + zeros(4)) +
                                                        atom("udta", be32(9) + text("ab\x01\x02") + zeros(4)))});
    cases.push_back({"xml_size_huge", atomSized(0xFFFFFFF0, "xml ", text("<a/>"))});
    cases.push_back({"ftyp_size_lies", atomSized(0xFFFF, "ftyp", text("isom") + be32(0) + text("mp41"))});
}

inline void addCountLies(std::vector<HostileCase>& cases)
{
    // The largest 32-bit count. Multiplied by an entry size in 32 bits it wraps, as in 12 *
    // 0xFFFFFFFF = 0xFFFFFFF4, and one added to it gives 0.
    const std::uint32_t all = 0xFFFFFFFF;
    cases.push_back({"stsz_count_max", movieWithTable(fullAtom("stsz", 0, be32(0) + be32(all) + be32(5) + be32(6)))});
    // With a fixed sample size the atom needs no table, so its length does not give the count
    // away. The sizes add up to 4 * (2^32 - 1) bytes, more than 32 bits hold.
    cases.push_back(
        {"stsz_fixed_count_max", movieWithTable(fullAtom("stsz", 0, be32(4) + be32(all)) + stsc({{1, 1}}) +
                                                stco({8, 12}))});
    cases.push_back({"stsc_count_max", movieWithTable(fullAtom("stsc", 0, be32(all) + be32(1) + be32(0) + be32(1)) +
                                                      stco({1, 2, 3}) + stsz({1, 2}))});
    cases.push_back({"stts_count_max", movieWithTable(fullAtom("stts", 0, be32(all) + be32(1) + be32(1)))});
    // In version 1 the offsets are signed, and 0x80000000 is the lowest of them, whose negation
    // does not fit in 32 bits.
    cases.push_back({"ctts_count_max", movieWithTable(fullAtom("ctts", 1, be32(all) + be32(all) + be32(0x80000000)))});
    cases.push_back({"stss_count_max", movieWithTable(fullAtom("stss", 0, be32(all) + be32(1) + be32(all)))});
    cases.push_back({"elst_count_max", movie(trak(tkhd(1, 0, 0, 0) +
                                                  atom("edts", fullAtom("elst", 0, be32(all) + zeros(12)))))});
    cases.push_back({"stco_count_max", movieWithTable(fullAtom("stco", 0, be32(all) + be32(8)))});
    cases.push_back({"co64_count_max", movieWithTable(fullAtom("co64", 0, be32(all) + be64(8)))});
    cases.push_back({"stsd_count_max", movieWithTable(stsd(videoEntryWith({}), all))});
    // Atom size and count both lie here, so only the end of the file limits the table.
    cases.push_back({"table_claims_past_file", movieWithTable(atomSized(0x7FFFFFFF, "stsz", zeros(4) + be32(0) +
                                                                                               be32(all)))});
    // No chunk holds a sample, yet stsz lists two. Dividing by the samples per chunk would be a
    // division by zero.
    cases.push_back({"stsc_zero_samples_per_chunk", movieWithTable(stsc({{1, 0}}) + stco({8, 9, 10}) + stsz({1, 1}))});
    // Found by the fuzzer: a run this long made the chunk size walk every
    // sample number of the run.
    cases.push_back({"stsc_run_of_4G_samples", movieWithTable(stsc({{1, 1}, {2, all}}) + stco({8, 9, 10}) +
                                                              stsz({1, 2, 3}))});
    // The first chunk numbers run backwards, and the first of them wraps to 0 when one is added.
    cases.push_back({"stsc_first_chunk_max", movieWithTable(stsc({{all, all}, {1, all}}) + stco({8}) + stsz({1}))});
}

inline void addCodecLies(std::vector<HostileCase>& cases)
{
    cases.push_back({"damr_size_4", movie(track(1, "soun", stsd(soundEntryWith(atomSized(4, "damr", zeros(4))))))});
    cases.push_back({"damr_size_7", movie(track(1, "soun", stsd(soundEntryWith(atomSized(7, "damr", zeros(12))))))});
    cases.push_back({"damr_claims_past_file", movie(track(1, "soun", atomSized(0x7FFFFFFF, "damr", zeros(16))))});

    // Each length is true here; only the number of sets is extreme, 255 being the most its
    // one-byte count can hold.
    std::vector<Bytes> many(255, Bytes{0x68, 0xCE});
    Bytes manyPps;
    for (const Bytes& p : many) manyPps = manyPps + be16(2) + p;
    cases.push_back({"avcC_255_pps",
                     movieWithTable(stsd(videoEntryWith(atom("avcC", avcHeader(0xE1) + be16(2) + Bytes{0x67, 1} +
                                                                         u8(255) + manyPps))))});
    cases.push_back({"avcC_31_sps_max_length",
                     movieWithTable(stsd(videoEntryWith(atom("avcC", avcHeader(0xFF) + be16(65535) + zeros(64)))))});
    cases.push_back({"avcC_pps_length_65535", movieWithTable(stsd(videoEntryWith(
                                                   atom("avcC", avcHeader(0xE0) + u8(3) + be16(65535) + zeros(40)))))});
    cases.push_back({"avcC_under_8", movieWithTable(stsd(videoEntryWith(atomSized(7, "avcC", zeros(8)))))});

    // These 22 bytes come before the number of arrays in an hvcC payload, so each case goes on
    // with that number.
    Bytes hevcHeader = u8(1) + u8(1) + zeros(10) + u8(93) + be16(0xF000) + u8(0xFC) + u8(0xFD) + u8(0xF8) +
                       u8(0xF8) + be16(0) + u8(0x0F);
    cases.push_back({"hvcC_many_arrays_and_units",
                     movieWithTable(stsd(videoEntryWith(atom("hvcC", hevcHeader + u8(255) + u8(0xA0) + be16(65535) +
                                                                         be16(65535) + zeros(30)))))});
    // The unit is really there with its 2000 bytes, so this tests a large unit and not a false
    // length.
    cases.push_back({"hvcC_unit_2000", movieWithTable(stsd(videoEntryWith(
                                           atom("hvcC", hevcHeader + u8(1) + u8(0xA1) + be16(1) + be16(2000) +
                                                            Bytes(2000, 0x42)))))});

    // The flags 0xE0 announce all three optional fields, and the URL claims 255 bytes where 3 are
    // given. The length byte 0x80 of tag 4 asks for another, so the 0x40 after it is taken into
    // the length, which becomes 64.
    Bytes esdsLies = u8(3) + be32(0xFFFFFFFF) + be16(1) + u8(0xE0) + be16(2) + u8(255) + text("url") + be16(3) +
                     u8(4) + u8(0x80) + u8(0x40) + u8(0x15) + zeros(11) + u8(5) + be32(0x8FFFFFFF) + zeros(8);
    cases.push_back({"esds_descriptor_lies", movie(track(1, "soun", stsd(soundEntryWith(
                                                                         fullAtom("esds", 0, esdsLies)))))});
    cases.push_back({"esds_size_under_12", movie(track(1, "soun", stsd(soundEntryWith(atomSized(9, "esds", zeros(8))))))});
    // A predefined value of 0 means that the fields are spelled out, beginning with the flags. The
    // flags 0xFF are the atom's last byte, so whatever they announce would lie outside it.
    cases.push_back({"esds_sl_flags_past_atom",
                     movie(track(1, "soun", stsd(soundEntryWith(fullAtom("esds", 0, u8(3) + u8(3) + be16(1) + u8(0) +
                                                                                        u8(6) + u8(1) + u8(0) +
                                                                                        u8(0xFF))))))});
}

inline void addStructureLies(std::vector<HostileCase>& cases)
{
    // The cuts fall after the entry count (16), after the entry's size (20), after its format (24)
    // and seven bytes into its fields (31).
    for (std::uint32_t size : {16u, 20u, 24u, 31u})
        cases.push_back({"stsd_size_" + std::to_string(size),
                         movieWithTable(atomSized(size, "stsd", zeros(4) + be32(1) + be32(100) + text("avc1") +
                                                                    zeros(40)))});
    // The entry claims 36 bytes but ends after 18, right behind a version field of 2 that promises
    // a longer layout.
    cases.push_back({"stsd_sound_entry_truncated",
                     movie(track(1, "soun", fullAtom("stsd", 0, be32(1) + be32(36) + text("twos") + zeros(6) + be16(1) +
                                                                    be16(2))))});
    // The rate is a NaN, for which each ordered comparison is false and a cast to an integer is
    // undefined. The channel count after it is the 32-bit maximum.
    cases.push_back({"sound_entry_v2_nan_rate",
                     movie(track(1, "soun", stsd(sampleEntry("lpcm", be16(2) + zeros(18) + be32(72) +
                                                                         be64(0x7FF8000000000001ull) + be32(0xFFFFFFFF) +
                                                                         zeros(20)))))});
    // Version and flags end at 12. The smaller sizes cut them off, and the zeros left over then
    // stand where the next atom header is expected.
    for (std::uint32_t size : {8u, 9u, 11u, 12u})
        cases.push_back({"meta_size_" + std::to_string(size),
                         atom("moov", atomSized(size, "meta", zeros(16)) + mvhd(600, 1))});

    // Sizes are true and only the depth is unusual. The last round has i = 29, so the outermost
    // atom is a trak with no moov around it.
    Bytes deep = atom("stbl", stsz({1, 2}));
    for (int i = 0; i < 30; ++i) deep = atom(i % 2 ? "trak" : "mdia", deep);
    cases.push_back({"nesting_30_deep", deep});
    // Here the nesting runs through sample entries, each holding a whole stsd, so a depth limit on
    // plain containers alone would not catch it.
    Bytes deepEntries = stsd(videoEntryWith({}));
    for (int i = 0; i < 30; ++i) deepEntries = stsd(videoEntryWith(deepEntries));
    cases.push_back({"sample_entries_30_deep", movieWithTable(deepEntries)});

    Bytes tracks;
    for (std::uint32_t i = 0; i < 20; ++i) tracks = tracks + track(i + 1, i % 2 ? "soun" : "vide", stsz({1}));
    cases.push_back({"twenty_tracks", movie(tracks)});
    // With no trak around them, these tables arrive when there is no track to store them in.
    cases.push_back({"tables_before_any_track", atom("moov", atom("stbl", stsz({1, 2}) + stco({1}) +
                                                                           stsd(videoEntryWith({})) +
                                                                           atom("damr", zeros(8))))});
}

}  // namespace hostile

inline std::vector<HostileCase> hostileCorpus()
{
    std::vector<HostileCase> cases;
    hostile::addSizeLies(cases);
    hostile::addCountLies(cases);
    hostile::addCodecLies(cases);
    hostile::addStructureLies(cases);
    return cases;
}

// The bytes of a real movie cut at every 1 KiB from the start of its movie
// atom up to its end.
inline std::vector<HostileCase> cutsThroughMovieAtom(const std::string& name, const Bytes& movieBytes,
                                                     std::uint64_t moovStart)
{
    std::vector<HostileCase> cases;
    // The first cut leaves out the whole movie atom, and the uncut movie is never a case. With a
    // start of 40 and 2100 bytes the cuts are 40, 1064 and 2088; a start at or past the end gives
    // no cases.
    for (std::uint64_t cut = moovStart; cut < movieBytes.size(); cut += 1024)
        cases.push_back({name + "_cut_" + std::to_string(cut),
                         Bytes(movieBytes.begin(), movieBytes.begin() + static_cast<std::ptrdiff_t>(cut))});
    return cases;
}

}  // namespace qttest
