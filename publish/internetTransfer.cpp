/*
 * Holds the shared state of a blog transfer and runs one on a worker thread. TPublisher copies an
 * article and takes the account, addresses and draft support from a publisher profile.
 * TTransferThread attaches itself to its transfer's error and progress hooks and runs the transfer
 * in Body. It hands each message to the main thread with RunAndWait, so the worker blocks until
 * the handler returns. Start lets the thread own itself and counts it in a process-wide tally that
 * Running and WaitForAll read.
 */
#include "publish/internetTransfer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/xml.h"
#include "settings/publisherInfo.h"
#include "render/kelPicsUtils.h"

namespace kelpics {

// ---- responses ----

void TGeneralResponse::Clear() {
    // A cleared response counts as failed until the transfer marks it otherwise.
    failed_ = true;
    message_.clear();
    errorText_.clear();
}

void TGeneralResponse::SetError(const std::string& text) {
    failed_ = true;
    errorText_ = text;
}

void TPublisherResponse::Clear() {
    TGeneralResponse::Clear();
    publishedUrl_.clear();
    editUrl_.clear();
}

// ---- TInternetTransfer ----

void TInternetTransfer::SetAccount(const TKelPicsUser* account) {
    hasAccount_ = account != nullptr;
    if (account)
        account_.Assign(*account);
    else
        account_.Clear();
}

void TInternetTransfer::ReportProgress(const std::string& text) {
    if (ProgressHook) ProgressHook(this, text);
}

void TInternetTransfer::ReportError(const std::string& text) {
    if (ErrorHook) ErrorHook(this, text);
}

// ---- TPublisher ----

TPublisher::TPublisher(const TKelInstruction* instruction, const std::string& projectFolder, TPublisherInfo* profile)
    : projectFolder_(projectFolder) {
    if (instruction) {
        // The copy goes through the article's own XML form, which keeps every field.
        xml::Document doc;
        doc.SetRoot(instruction->WriteXml(doc));
        instruction_ = std::make_unique<TKelInstruction>();
        instruction_->ReadXml(doc.Root());
    }
    TPublisher::ApplyProfile(profile);
}

TPublisher::~TPublisher() = default;

void TPublisher::ApplyProfile(TPublisherInfo* profile) {
    if (profile) {
        SetAccount(&profile->Account());
        homePage_ = NormalizeHttpUrl(profile->HomePage());
        publishUrl_ = NormalizeHttpUrl(profile->PublishUrl());
        profileId_ = profile->Id();
        supportsDraft_ = profile->SupportsDraft();
    } else {
        SetAccount(nullptr);
        homePage_.clear();
        publishUrl_.clear();
        profileId_ = -1;
        supportsDraft_ = false;
    }
}

bool TPublisher::SetDraft(bool requested) {
    // A draft is kept only when the profile allows drafts; IsDraft checks again because a later
    // ApplyProfile can remove that support.
    draft_ = requested && supportsDraft_;
    return draft_;
}

bool TPublisher::IsDraft() const { return draft_ && supportsDraft_; }

// ---- TTransferThread ----

namespace {
std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_running = 0;
}  // namespace

TTransferThread::TTransferThread(TInternetTransfer* transfer, IMainThread& mainThread)
    : transfer_(transfer), mainThread_(mainThread) {
    if (transfer_) {
        // These hooks capture this thread object; Body or the destructor detaches them again.
        transfer_->ErrorHook = [this](TInternetTransfer*, const std::string& text) { Deliver(OnError, errorText_, text); };
        transfer_->ProgressHook = [this](TInternetTransfer*, const std::string& text) {
            Deliver(OnProgress, progressText_, text);
        };
    }
}

TTransferThread::~TTransferThread() {
    // A started thread lets go of its transfer before OnDone: after that the transfer may be
    // gone already.
    if (transfer_ && !started_) {
        transfer_->ErrorHook = nullptr;
        transfer_->ProgressHook = nullptr;
    }
}

void TTransferThread::Deliver(const TTextEvent& event, std::string& slot, const std::string& text) {
    // The text is stored in a member first, so the reference the handler gets stays alive while
    // the main thread runs it. Capturing by reference is sound because RunAndWait blocks until the
    // handler is done.
    slot = text;
    if (!event) return;
    mainThread_.RunAndWait([&] { event(this, slot); });
}

void TTransferThread::Body() {
    if (transfer_) {
        try {
            transfer_->Run();
        } catch (const std::exception& e) {
            errorText_ = e.what();
            transfer_->GetResponse().SetError(errorText_);
            Deliver(OnError, errorText_, errorText_);
        }
    }
    if (transfer_) {
        transfer_->ErrorHook = nullptr;
        transfer_->ProgressHook = nullptr;
    }
    if (OnDone) mainThread_.RunAndWait([&] { OnDone(this); });
}

void TTransferThread::Start(std::unique_ptr<TTransferThread> thread) {
    {
        std::lock_guard<std::mutex> lock(g_runningMutex);
        // The thread is counted before it starts, so WaitForAll cannot see zero between Start and
        // the worker's first step.
        ++g_running;
    }
    thread->started_ = true;
    std::thread([self = std::move(thread)]() mutable {
        self->Body();
        // The thread object is destroyed before the count drops, and started_ keeps its destructor
        // away from the transfer's hooks.
        self.reset();
        std::lock_guard<std::mutex> lock(g_runningMutex);
        --g_running;
        g_runningChanged.notify_all();
    }).detach();
}

int TTransferThread::Running() {
    std::lock_guard<std::mutex> lock(g_runningMutex);
    return g_running;
}

bool TTransferThread::WaitForAll(int timeoutMs) {
    std::unique_lock<std::mutex> lock(g_runningMutex);
    // True when every thread ended within the time, false on a timeout.
    return g_runningChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}

}  // namespace kelpics
