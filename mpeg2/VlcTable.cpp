/*
 * Expands a list of bit-string codes into a table with one entry for each value of `maxBits` bits,
 * so that finding a code takes a single index.
 */
#include "mpeg2/VlcTable.h"

#include "core/assertion.h"

VlcTable::VlcTable(unsigned maxBits, std::initializer_list<VlcCode> codes)
    : m_maxBits(maxBits)
    , m_entries(std::size_t {1} << maxBits)
{
    for (const VlcCode& code : codes) {
        std::uint32_t prefix = 0;
        unsigned length = 0;
        for (const char* c = code.bits; *c != '\0'; ++c) {
            if (*c == ' ') continue;
            prefix = prefix << 1 | (*c == '1' ? 1u : 0u);
            ++length;
        }
        VANTREL_ASSERT("mpeg2/VlcTable", "VlcTable", length > 0 && length <= maxBits);
        const unsigned free = maxBits - length;
        // A short code owns each index that starts with it: with maxBits 4, "01" gives prefix 1
        // and free 2, and fills entries 4 to 7.
        const std::uint32_t first = prefix << free;
        for (std::uint32_t i = 0; i < (1u << free); ++i) {
            VlcEntry& entry = m_entries[first + i];
            // The standard's codes are prefix-free: no two claim one entry.
            VANTREL_ASSERT("mpeg2/VlcTable", "VlcTable", entry.length == 0);
            entry = {static_cast<std::uint8_t>(length), code.value};
        }
    }
}
