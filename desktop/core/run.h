// run: splitting and merging on worker threads.
//
// Start (on the UI thread) turns the list's rows into job records and
// starts a std::thread; the worker opens and writes PDF files only through
// the document seam, posts its reports to the sink in order, honours the
// list's run word (Stop between split outputs; within a merge at every
// page, after each source and after each output, the destination in hand
// still completed and its footer logged) and appends its result-log records
// as one block when it ends.  A split run and a merge run may go at the same
// time, one worker each.
#pragma once
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/document.h"
#include "desktop/core/job_list.h"
#include "desktop/core/settings.h"
#include "desktop/core/ui.h"

namespace folio_desktop {

// Kinds of a job record.
enum JobKind : uint8_t {
    kJobConsumed = 0,      // merge input already written into its destination
    kJobSplitSingle = 1,   // split into single pages
    kJobSplitParams = 2,   // split by the parameter text
    kJobMerge = 5,         // merge input
};

// One row of a list, copied when the run starts; owned by the run.
struct JobRecord {
    uint8_t kind = kJobConsumed;
    std::string source;
    std::string destination;   // split: folder + base (the output prefix); merge: the file
    std::string parameters;    // kind 2: split text; kind 5: merge text
    SecretString password;
};

// Records of the rows, in row order.  A split row whose parameters contain
// "Single Page" is kind 1, else kind 2; every merge row is kind 5.
std::vector<JobRecord> BuildSplitJobs(const JobList& list);
std::vector<JobRecord> BuildMergeJobs(const JobList& list);

// Values read from the settings when a run starts.
struct RunValues {
    int split_start = 1;    // numbering start, >= 0
    int split_width = 5;    // number width, >= 1
    DocInfo defaults;       // document-information defaults
};
// The document-information defaults become PDF text strings (PdfTextString).
RunValues ReadRunValues(const Settings& s);

// Name of split output number n: prefix, n in decimal padded with zeros to
// width (a longer number is written in full), ".pdf".  The prefix is joined
// as bytes.
std::string SplitOutputName(const std::string& prefix, long long n, int width);

// What a worker needs.  Pointers must outlive the run.
struct RunContext {
    PdfDocumentFactory* docs = nullptr;
    ReportSink* sink = nullptr;      // may be null (no reports)
    const RunWord* word = nullptr;   // the list's run word, loaded at each check
    // Document-information defaults SplitFile sets on every output after
    // the source's own entries (RunJobs points it at its RunValues).
    const DocInfo* values_defaults = nullptr;
};

// Split of one source (SplitFile).  parameters null: single pages.  Result
// 1 done, 0 parameter error (nothing opened), -1 the source does not open;
// a failure while writing (an output not created or not completed, an
// output that would replace the source, a group without pages) is told in
// *detail: with result 1 the job is logged as an error when *failed is set.
// The job ends at the first output that cannot be created (with the
// system's reason), and at a page refused because the source changed while
// it was read: the outputs it wrote are then removed again.  Every output
// is completed before a stop takes effect.
struct SplitOutcome {
    int code = kResultOk;
    bool failed = false;         // an output could not be written: an error
    std::string detail;          // the reason for the log ("" none)
    int outputs_written = 0;
    // Stop (or quitting) ended the job before its last output: outputs_made
    // of outputs_planned output files were made.
    bool stopped = false;
    long long outputs_made = 0;
    long long outputs_planned = 0;
};
SplitOutcome SplitFile(const RunContext& ctx, const std::string& source, const std::string* parameters,
                       const std::string& prefix, int start, int width, const SecretString& password);

// How a run went, counted in rows (job records of a split or merge kind).
struct RunSummary {
    int rows = 0;
    int failed = 0;          // rows that did not succeed
    bool stopped = false;    // a stop ended the run before every row was completed
    int unfinished = 0;      // rows stopped in hand or never reached
};

// Every split record, then the merge pass (destinations grouped byte for
// byte, in list order), making the result-log records in *records.  Merge
// records are marked consumed as they are written.  A destination to which
// no page was added, or one of whose sources changed while it was read, is
// not written (a file already there stays as it was).
// A job ended by a stop before it was completed is logged as stopped.
RunSummary RunJobs(const RunContext& ctx, std::vector<JobRecord>* jobs, const RunValues& values,
                   std::vector<std::string>* records);

// The text the window shows when a run ends with a row that did not succeed
// or was stopped: what happened, how many rows, where the log is.  Empty for
// a run in which every row succeeded.
std::string RunEndNotice(const RunEndReport& r);
constexpr const char* kNoticeCaption = "Notice";

// Per-file progress with its ten-percent threshold (a new one per source).
class FileProgress {
public:
    // Percent to report for done of total, or -1 when the gauge does not move.
    int Step(long long done, long long total);
    void Reset() { threshold_ = 0; }
private:
    int threshold_ = 0;
};

// Captions of the Start button.
constexpr const char* kStartSplitCaption = "Start Split";
constexpr const char* kStartMergeCaption = "Start Merge";
constexpr const char* kStopCaption = "Stop";
constexpr const char* kStoppingCaption = "Stopping...";
// Start button images: 2 idle / stopping, 3 running.
constexpr int kStartImage = 2;
constexpr int kStopImage = 3;

// What the UI needs besides the documents and the sink.
struct RunEnvironment {
    PdfDocumentFactory* docs = nullptr;
    ReportSink* sink = nullptr;
    const Settings* settings = nullptr;
    std::string log_path;            // the result log
};

// The run of one list: its run word and its worker.  Owned by the window;
// every member is called on the UI thread except word(), which workers load.
class ListRun {
public:
    ListRun(ListKind kind, RunEnvironment env) : kind_(kind), env_(std::move(env)) {}
    ~ListRun();   // joins the worker (the run's word is not changed)
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    ListKind kind() const { return kind_; }
    RunWord& word() { return word_; }
    const RunWord& word() const { return word_; }
    bool Idle() const { return word_.load() == rsIdle; }

    enum class Press {
        NeedFiles,       // idle and the list is empty: ask for files, add them, then Start(list)
        Started,         // word rsRunning, button "Stop" (image 3), controls disabled
        StopRequested,   // word rsStopRequested, button "Stopping..." (image 2)
    };
    // The Start/Stop button (ToolsStartClick / MergeStartClick).  With
    // allow_empty false an idle, empty list answers NeedFiles; call again
    // with allow_empty true after the file dialog (a cancelled dialog starts
    // nothing).
    Press PressStart(const JobList& list, bool allow_empty = false);

    // Quitting confirmed during a split run: the split word becomes rsQuitting.
    void ConfirmQuit();

    struct EndEffects {
        bool reset_controls = false;   // labels " ", gauges 0, caption, EnableRunControls(true)
        bool opened_log = false;
        bool opened_result = false;
    };
    // Applies the end-of-run report on the UI thread: unless the word is
    // rsQuitting the controls are reset and, as the settings asked, the
    // result log and the first row's destination are opened (through the
    // guards of opener_guard.h; opener may be null); then the word becomes
    // rsIdle and the finished worker is joined.
    EndEffects ApplyRunEnd(const RunEndReport& r, Opener* opener);

    // Waits for the worker to end (quitting).  The worker never waits for
    // the UI, so this cannot block on it.
    void Join();

private:
    ListKind kind_;
    RunEnvironment env_;
    RunWord word_{rsIdle};
    std::thread worker_;
};

// EnableRunControls: enable states of one list's controls around its run.
struct RunControls {
    bool menu_buttons = false;    // tbFile, tbOption
    bool add_buttons = false;     // ToolsAdd/ToolsAddDir or MergeAddFiles/MergeAddDir
    bool popup = false;           // pMenu_List / pMenu_List2 pops up on a right click
    bool list = false;            // ListView1 / ListView2
};
// The menu-bar buttons stay disabled when enabling while the other list's
// word is not rsIdle.
RunControls EnableRunControls(bool enable, const RunWord& other_word);

}  // namespace folio_desktop
