// Runs every file of the given folders through the fuzz entry (built with the
// normal compiler); a fault shows as a crash of this program.  Missing
// folders are skipped.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The entry replayed is FOLIO_FUZZ_ENTRY from FOLIO_FUZZ_ENTRY_HEADER when
// the build names one, else the reader's copy entry.
#ifdef FOLIO_FUZZ_ENTRY
#include FOLIO_FUZZ_ENTRY_HEADER
#else
#include "fuzz/reader_copy_entry.h"
#define FOLIO_FUZZ_ENTRY folio_fuzz_reader_copy
#endif

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec)) continue;
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const auto& p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::printf("%s\n", p.c_str());
            std::fflush(stdout);
            FOLIO_FUZZ_ENTRY(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
    }
    std::printf("replayed %d files\n", files);
    return files > 0 ? 0 : 1;
}
