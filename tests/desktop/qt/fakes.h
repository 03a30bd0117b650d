// Fakes for the window tests: documents whose sources are small text files
// ("pages=N"), dialogs that answer as told and record what they were asked,
// and an opener that records its targets.  The documents can hold a worker
// at a gate before each page is added, so a test can stop or close in the
// middle of a run without timing anything.
#pragma once
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/core/document.h"
#include "desktop/core/ui.h"

namespace folio_qt_test {

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    int waiting = 0;       // workers held at the gate
    int added = 0;         // pages added in all
    std::vector<std::string> outputs;   // CreateOutput paths, in order
    std::function<void()> on_open;      // run at every OpenInput (the probes run on the UI thread)

    void close() { std::lock_guard<std::mutex> l(m); closed = true; }
    void open() {
        { std::lock_guard<std::mutex> l(m); closed = false; }
        cv.notify_all();
    }
    int waitingNow() { std::lock_guard<std::mutex> l(m); return waiting; }
    int addedNow() { std::lock_guard<std::mutex> l(m); return added; }
    std::vector<std::string> outputsNow() { std::lock_guard<std::mutex> l(m); return outputs; }
};

class FakeDocument : public folio_desktop::PdfDocument {
public:
    explicit FakeDocument(Gate* g) : gate_(g) {}
    int OpenInput(const std::string& path, const std::string* password) override {
        if (gate_->on_open) gate_->on_open();
        std::ifstream in(path, std::ios::binary);
        if (!in) return -1;
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        const auto at = text.find("pages=");
        if (at == std::string::npos) return -1;
        const auto pw = text.find("password=");
        if (pw != std::string::npos) {
            std::string want = text.substr(pw + 9);
            want = want.substr(0, want.find('\n'));
            if (!password || *password != want) return -2;
        }
        pages_ = std::stoi(text.substr(at + 6));
        open_ = true;
        return 1;
    }
    int PageCount() override { return open_ ? pages_ : 0; }
    int GetInfo(folio_desktop::DocInfo*) override { return open_ ? 1 : 0; }
    int CreateOutput(const std::string& path) override {
        std::lock_guard<std::mutex> l(gate_->m);
        gate_->outputs.push_back(path);
        output_ = true;
        return 1;
    }
    int SetInfo(const folio_desktop::DocInfo&) override { return output_ ? 1 : 0; }
    folio_desktop::PdfPageRef GetPage(int n) override {
        if (!open_ || n < 1 || n > pages_) return nullptr;
        page_ = n;
        return &page_;
    }
    int AddPage(folio_desktop::PdfPageRef page) override {
        if (!page || !output_) return 0;
        std::unique_lock<std::mutex> l(gate_->m);
        ++gate_->waiting;
        gate_->cv.wait(l, [this] { return !gate_->closed; });
        --gate_->waiting;
        ++gate_->added;
        return 1;
    }
    int Close() override { open_ = output_ = false; return 1; }
    void Discard() override { open_ = output_ = false; }
private:
    Gate* gate_;
    bool open_ = false, output_ = false;
    int pages_ = 0;
    int page_ = 0;
};

class FakeDocuments : public folio_desktop::PdfDocumentFactory {
public:
    Gate gate;
    std::unique_ptr<folio_desktop::PdfDocument> Make() override { return std::make_unique<FakeDocument>(&gate); }
};

class FakeDialogs : public folio_desktop::Dialogs {
public:
    bool answer_ok = true;
    bool password_ok = false;
    std::string password;
    std::vector<std::string> questions, messages, password_paths;
    bool AskPassword(const std::string& path, std::string* typed) override {
        password_paths.push_back(path);
        if (!password_ok) return false;
        *typed = password;
        return true;
    }
    bool AskOkCancel(const std::string& text) override {
        questions.push_back(text);
        return answer_ok;
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        messages.push_back(caption + ": " + text);
    }
};

class FakeOpener : public folio_desktop::Opener {
public:
    std::vector<std::string> opened;
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return true;
    }
};

}  // namespace folio_qt_test
