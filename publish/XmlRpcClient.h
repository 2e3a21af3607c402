#pragma once
// One XML-RPC method call: the request document posted to a blog's end point, and the answer
// read into a result value.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "publish/XmlRpcTypes.h"

namespace kelpics {

namespace http {
class Session;
}

// Reads an XML-RPC answer into a value, event by event.
class TRpcClientParser {
    template <typename Sink>
    friend void ScanEvents(std::string_view, Sink&);

public:
    // Structs and arrays nested deeper than this make the answer invalid.
    static constexpr size_t kMaxNesting = 256;

    // Never throws for an invalid payload (the result is then a fault, also for values nested
    // deeper than kMaxNesting); a malformed number, date or boolean inside a value throws, and
    // so does a fault code that is no integer. Linear in the answer's size.
    TRpcValue ParseResponse(const std::string& answer);

private:
    bool Stopped() const { return tooDeep_; }
    void OnStartTag(const std::string& name);
    void OnText(const std::string& text);
    void OnEndTag(const std::string& name);
    void Attach(TRpcValue value);
    std::string PopPendingName();

    TRpcValue result_;
    std::vector<TRpcValue> stack_;
    std::vector<std::string> pendingNames_;
    std::string lastTag_;
    bool tooDeep_ = false;
};

class TRpcCaller : public TRpcClientParser {
public:
    std::string Host;
    int Port = 80;
    std::string EndPointPath;
    std::string UserAgent;
    bool UseTls = false;
    std::string ProxyHost;
    int ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;
    bool ProxyBasicAuth = false;
    // A certificate file to trust besides the system's, for blogs on private certificates.
    std::string CaFile;
    long ConnectTimeoutSeconds = 30;
    long IdleTimeoutSeconds = 120;
    // One call, answer included; longer in proportion to the request's size.
    long CallTimeoutSeconds = 60;
    const std::atomic<bool>* Cancel = nullptr;
    // Set: the calls go over this kept-alive connection; none: a new connection each.
    http::Session* Session = nullptr;

    // The end point's address as the request goes to it.
    std::string Url() const;
    // PostRequest with the call's document, then ParseResponse of the answer.
    TRpcValue Call(const TRpcFunction& call);
    // Posts the request text; throws kelpics::Exception on connection and HTTP errors.
    std::string PostRequest(const std::string& request);
};

}  // namespace kelpics
