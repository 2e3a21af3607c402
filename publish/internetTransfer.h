#pragma once
// The common frame of network jobs: the transfer that does the work in a worker thread, the
// response it fills, the publishing branch, and the thread that runs a transfer and brings
// its errors, progress lines and end back to the main thread in order.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "model/instructions.h"
#include "platform/mainThread.h"
#include "settings/proxySettings.h"
#include "settings/users.h"

namespace kelpics {

class TPublisherInfo;

class TGeneralResponse {
public:
    TGeneralResponse() { TGeneralResponse::Clear(); }
    virtual ~TGeneralResponse() = default;

    bool Failed() const { return failed_; }
    const std::string& Message() const { return message_; }
    const std::string& ErrorText() const { return errorText_; }

    virtual void Clear();
    void SetSucceeded() { failed_ = false; }
    void SetMessage(const std::string& text) { message_ = text; }
    void SetError(const std::string& text);
    void SetFailed(bool failed) { failed_ = failed; }

private:
    bool failed_ = true;
    std::string message_;
    std::string errorText_;
};

class TPublisherResponse : public TGeneralResponse {
public:
    TPublisherResponse() { TPublisherResponse::Clear(); }

    const std::string& PublishedUrl() const { return publishedUrl_; }
    const std::string& EditUrl() const { return editUrl_; }
    void SetPublishedUrl(const std::string& url) { publishedUrl_ = url; }
    void SetEditUrl(const std::string& url) { editUrl_ = url; }

    void Clear() override;

private:
    std::string publishedUrl_;
    std::string editUrl_;
};

class TInternetTransfer {
public:
    using THook = std::function<void(TInternetTransfer* sender, const std::string& text)>;

    TInternetTransfer() = default;
    virtual ~TInternetTransfer() = default;
    TInternetTransfer(const TInternetTransfer&) = delete;
    TInternetTransfer& operator=(const TInternetTransfer&) = delete;

    virtual TGeneralResponse& GetResponse() = 0;
    // The work; runs in the worker thread and throws on failure.
    virtual void Run() = 0;

    TProxySettings& Proxy() { return proxy_; }
    const TProxySettings& Proxy() const { return proxy_; }
    void AssignProxy(const TProxySettings* settings) { proxy_.Assign(settings); }
    // The transfer's own copy of the account (none when none was given): the worker never
    // reads a record that the main thread may change or free meanwhile.
    const TKelPicsUser* Account() const { return hasAccount_ ? &account_ : nullptr; }
    void SetAccount(const TKelPicsUser* account);

    THook ErrorHook;
    THook ProgressHook;
    void ReportProgress(const std::string& text);
    void ReportError(const std::string& text);

    // Asked from the main thread; a transfer checks it between steps and its requests stop.
    void Cancel() { cancel_ = true; }
    bool Cancelled() const { return cancel_.load(); }
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }

private:
    TProxySettings proxy_;
    TKelPicsUser account_;
    bool hasAccount_ = false;
    std::atomic<bool> cancel_{false};
};

// A publication works on its own copies, taken when it is made on the main thread: the
// article, the profile's addresses and draft support, and the account. The article and the
// profile may change or go away while it runs.
class TPublisher : public TInternetTransfer {
public:
    TPublisher(const TKelInstruction* instruction, const std::string& projectFolder, TPublisherInfo* profile);
    ~TPublisher() override;

    TPublisherResponse& GetResponse() override { return response_; }
    void Run() override { DoPublish(); }
    virtual void DoPublish() = 0;
    virtual void ApplyProfile(TPublisherInfo* profile);

    const std::string& PublishUrl() const { return publishUrl_; }
    const std::string& HomePage() const { return homePage_; }
    const std::string& ProjectFolder() const { return projectFolder_; }
    // The id of the profile it publishes to (-1: none) and whether that profile takes drafts.
    int ProfileId() const { return profileId_; }
    bool ProfileSupportsDraft() const { return supportsDraft_; }
    // The publication's copy of the article (none when it was given none).
    const TKelInstruction* Instruction() const { return instruction_.get(); }

    // Granted only when asked for and the profile supports drafts; returns the new state.
    bool SetDraft(bool requested);
    bool IsDraft() const;

protected:
    void SetHomePage(const std::string& url) { homePage_ = url; }
    void SetPublishUrl(const std::string& url) { publishUrl_ = url; }

    TPublisherResponse response_;

private:
    std::string publishUrl_;
    std::string homePage_;
    std::string projectFolder_;
    int profileId_ = -1;
    bool supportsDraft_ = false;
    std::unique_ptr<TKelInstruction> instruction_;
    bool draft_ = false;
};

// Runs one transfer in a worker thread. The thread object owns itself and goes away after
// OnDone has run on the main thread; the transfer belongs to whoever made it and must
// outlive the thread.
class TTransferThread {
public:
    using TTextEvent = std::function<void(TTransferThread* thread, const std::string& text)>;
    using TDoneEvent = std::function<void(TTransferThread* thread)>;

    // Binds the transfer's hooks to this thread's deliverers; the thread starts with Start.
    TTransferThread(TInternetTransfer* transfer, IMainThread& mainThread);
    ~TTransferThread();

    TInternetTransfer* Transfer() const { return transfer_; }
    TTextEvent OnError;
    TTextEvent OnProgress;
    TDoneEvent OnDone;

    // Starts the worker; from here on the thread owns itself.
    static void Start(std::unique_ptr<TTransferThread> thread);
    // Transfer threads still running in the process.
    static int Running();
    // Waits (up to timeoutMs) until no transfer thread runs; true when none does.
    static bool WaitForAll(int timeoutMs);

private:
    void Body();
    void Deliver(const TTextEvent& event, std::string& slot, const std::string& text);

    TInternetTransfer* transfer_;
    IMainThread& mainThread_;
    std::string errorText_;
    std::string progressText_;
    bool started_ = false;
};

}  // namespace kelpics
