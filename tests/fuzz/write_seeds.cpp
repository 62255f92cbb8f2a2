// Writes the generated hostile corpus into a folder, one file per case, as
// seeds for the fuzzer.

#include "qt/hostile_corpus.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds FOLDER\n");
        return 2;
    }
    for (const qttest::HostileCase& c : qttest::hostileCorpus()) {
        std::string path = std::string(argv[1]) + "/" + c.name + ".mov";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::perror(path.c_str());
            return 1;
        }
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
    }
    return 0;
}
