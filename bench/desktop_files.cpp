// The desktop program's own files under hostile sizes, each case in a child
// process of its own so that its peak memory is its own: loading a profile
// of 60 MB of blank lines, loading a profile of 100,000 split and 100,000
// merge rows, loading the Options page from a settings file of 1 MiB of
// blank lines (whose keys make the page's handlers run), and appending a
// result-log block of 100,000 records.  Prints seconds and peak RSS.
//
//   bench/desktop_files WORK_DIR
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "desktop/core/profile.h"
#include "desktop/core/result_log.h"
#include "desktop/core/settings.h"

using namespace folio_desktop;

namespace {

void write_blank_lines(const std::string& path, const std::string& head, size_t lines)
{
    std::ofstream f(path, std::ios::binary);
    f << head;
    const std::string block(1 << 16, '\n');
    for (size_t done = 0; done < lines; done += block.size())
        f.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), lines - done)));
}

void run_case(const char* name, const std::function<std::string()>& body)
{
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        auto t0 = std::chrono::steady_clock::now();
        std::string what = body();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::printf("%-44s %8.2f s %8ld MB  %s\n", name, secs, u.ru_maxrss / 1024, what.c_str());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop_files WORK_DIR\n");
        return 2;
    }
    const std::string work = argv[1];
    const std::string blank = work + "/blank-lines.spf";
    write_blank_lines(blank, "[Split]\nNum=100000\n", size_t(60) << 20);
    const std::string rows = work + "/rows.spf";
    // Made in a child, so that the cases start small.
    run_case("(writing the 200,000-row profile)", [&] {
        JobList split(ListKind::Split), merge(ListKind::Merge);
        for (int i = 0; i < 100000; ++i) {
            JobRow r;
            r.source = "/data/source-" + std::to_string(i) + ".pdf";
            r.pages = "12";
            r.params = "Into Single Page";
            r.dest = "/data/out/";
            r.base = "s" + std::to_string(i);
            split.Append(r);
            r.params = "All Pages";
            r.dest = "/data/merged.pdf";
            merge.Append(r);
        }
        std::string error;
        return SaveProfile(rows, split, merge, &error) ? std::string("written") : error;
    });
    const std::string ini = work + "/zorvoset.ini";
    write_blank_lines(ini, "[splitPublic]\nDefaultSplitPageRange=2\nAutoView=0\nShowLog=1\nTabSheet=5\n",
                      (size_t(1) << 20) - 100);

    run_case("profile: 60 MB of blank lines", [&] {
        JobList s(ListKind::Split), m(ListKind::Merge);
        LoadProfile(blank, &s, &m);
        return std::to_string(s.size()) + " rows";
    });
    run_case("profile: 100,000 + 100,000 rows", [&] {
        JobList s(ListKind::Split), m(ListKind::Merge);
        LoadProfile(rows, &s, &m);
        return std::to_string(s.size() + m.size()) + " rows";
    });
    run_case("settings: Options page from 1 MiB of blanks", [&] {
        Settings s(ini);
        OptionsPage p = LoadSettings(s);
        return "tab " + std::to_string(p.tab);
    });
    run_case("result log: one block of 100,000 records", [&] {
        std::vector<std::string> records;
        for (int i = 0; i < 100000; ++i)
            records.push_back(SplitRecord("12-15-2026 03:00:00", "/data/in.pdf", "/data/out***.pdf", 1));
        std::string error;
        bool ok = AppendResultLog(work + "/Result.log", records, &error);
        return ok ? std::string("written") : error;
    });
    return 0;
}
