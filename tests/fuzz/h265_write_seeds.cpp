// Writes each NAL unit of the given Annex B files to its own file in the
// corpus folder, as seeds for h265_nal_unit_fuzz.
//   h265_write_seeds CORPUS_DIR FILE.hevc...

#include "support/file_bytes.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    const std::string corpus = argv[1];
    int written = 0;
    for (int file = 2; file < argc; ++file) {
        const std::vector<char> stream = readFile<std::vector<char>>(argv[file]);
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
                starts.push_back(i + 3);
        }
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
            std::ofstream out(corpus + "/seed_" + std::to_string(file) + "_" + std::to_string(k), std::ios::binary);
            out.write(stream.data() + starts[k], static_cast<std::streamsize>(end - starts[k]));
            ++written;
        }
    }
    return written > 0 ? 0 : 1;
}
