#pragma once
// Publishing an article to the native article service: one multipart POST, and its small
// XML answer.
#include <string>

#include "publish/internetTransfer.h"
#include "publish/MsMultiPartFormData.h"

namespace kelpics {

class TKelPicsResponse : public TPublisherResponse {
public:
    TKelPicsResponse() { TKelPicsResponse::Clear(); }

    const std::string& Version() const { return version_; }
    int Code() const { return code_; }
    const std::string& Time() const { return time_; }

    void Clear() override;
    // Reads the answer when it is well-formed XML. An answer that is no success leaves its
    // reason as the error text: the service's message, or, for an answer that is not the
    // service's XML, that it could not be read and its first line.
    void SetText(const std::string& answer);
    void ReadXml(const xml::Element& root);
    // Failed unless the code is above 0.
    void SetCode(int code);

private:
    std::string version_;
    int code_ = -1;
    std::string time_;
    // The answer had the service's "response" element.
    bool readService_ = false;
};

class TKelPicsPublisher : public TPublisher {
public:
    TKelPicsPublisher(const TKelInstruction* instruction, const std::string& projectFolder, TPublisherInfo* profile);

    TKelPicsResponse& GetResponse() override { return response_; }
    void DoPublish() override;

    std::string Tags;
    // The request body of the article (not yet closed).
    void BuildBody(TMsMultiPartFormDataStream& body) const;
    // The service address with the account's user name in it.
    std::string SendUrl() const;
    std::string Send(TMsMultiPartFormDataStream& body);
    void HandleResponse(const std::string& answer);

private:
    TKelPicsResponse response_;
};

}  // namespace kelpics
