// Command line under fuzzing (see cmdline_entry.h).
#include "fuzz/cmdline_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/cmdline.h"
#include "console/runner.h"

namespace {

// Counts user arguments, without the program name: the check before each push lets args reach 49
// entries, so at most 48 come from the input.
constexpr size_t kMaxArgs = 48;
constexpr size_t kMaxArgLength = 200;

struct Fixture {
    const char* name;
    std::string bytes;
};

// An unreadable or missing file yields an empty string, which the Workspace constructor then
// treats as fatal.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The private folder, made once per process, with the fixtures' bytes.
struct Workspace {
    std::string folder;
    std::vector<Fixture> fixtures;

    Workspace()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so base becomes the real folder name.
        std::string base = std::filesystem::temp_directory_path().string() + "/folio-cmdline-fuzz-XXXXXX";
        if (!mkdtemp(base.data())) std::abort();
        folder = base;
        const std::string jobs = FOLIO_FIXTURES "/jobs/";
        fixtures = {{"a.pdf", read_all(jobs + "pages3.pdf")},
                    {"b.pdf", read_all(jobs + "pages12.pdf")},
                    {"v.pdf", read_all(jobs + "version17.pdf")},
                    {"e.pdf", read_all(jobs + "encrypted.pdf")},
                    {"t.txt", "not a PDF\n"}};
        for (const auto& f : fixtures)
            if (f.bytes.empty()) std::abort();  // fixtures missing
    }
    ~Workspace()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Empties the folder and lays the fixtures anew.
    void reset() const
    {
        // Errors are collected in ec and ignored, so a half-cleared folder never stops the run;
        // the fixtures are then written over whatever is left.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            std::filesystem::remove_all(entry.path(), ec);
        for (const auto& f : fixtures) {
            std::ofstream out(folder + "/" + f.name, std::ios::binary);
            out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        }
    }
};

// Rejects a leading '/' and any "..", even inside a longer name such as "a..pdf"; an empty
// argument passes.
bool stays_inside(const std::string& arg)
{
    return arg.empty() || (arg[0] != '/' && arg.find("..") == std::string::npos);
}

}  // namespace

int folio_fuzz_cmdline(const uint8_t* data, size_t size)
{
    // Built on the first call only and removed at process exit by the destructor.
    static Workspace workspace;
    std::vector<std::string> args{"foliocli"};
    std::string current;
    // Runs one step past the end so the last argument is pushed: input "a.pdf\n-O\n-" gives
    // foliocli, a.pdf, -O, -; empty input gives one empty argument, and NUL bytes are dropped.
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            if (args.size() >= kMaxArgs + 1) return 0;
            args.push_back(current);
            current.clear();
        } else if (data[i] != '\0') {
            if (current.size() >= kMaxArgLength) return 0;
            current += static_cast<char>(data[i]);
        }
    }
    for (const auto& a : args)
        if (!stays_inside(a)) return 0;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    const int argc = static_cast<int>(argv.size());
    // The default log lives beside the program, outside the folder.
    CommandLine cl = parse_command_line(argc, argv.data());
    if (cl.logging && cl.log_path.empty()) return 0;

    // Each run starts from fresh fixtures, so one input cannot change what the next one sees.
    workspace.reset();
    char old_cwd[4096];
    if (!getcwd(old_cwd, sizeof old_cwd)) std::abort();
    // Relative names in the arguments now resolve inside the private folder.
    if (chdir(workspace.folder.c_str()) != 0) std::abort();
    // Merges to standard output ("-O -") go nowhere.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || dup2(null, 1) < 0) std::abort();
    close(null);
    run_command_line(argc, argv.data());
    std::fflush(stdout);
    // Puts the original standard output back, after the flush above has sent the run's buffered
    // output to /dev/null.
    dup2(saved, 1);
    close(saved);
    if (chdir(old_cwd) != 0) std::abort();
    return 0;
}
