// Fuzz target: the readers of what blogs and the native service answer. XML-RPC answers go
// through the event reader (a malformed number may throw, nothing else may happen), the
// native service's XML answer through its response, multipart-free.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "publish/MetaWeblogClient.h"
#include "publish/XmlRpcClient.h"
#include "publish/publishers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    kelpics::TRpcClientParser parser;
    try {
        const kelpics::TRpcValue v = parser.ParseResponse(input);
        // Whatever was read can be shown in an error text.
        (void)kelpics::TRpcError::Unexpected(&v).ToText();
        if (v.Type() == kelpics::TDataType::dtArray)
            for (int i = 0; i < v.AsArray().Count(); ++i)
                if (v.AsArray().Items(i).Type() == kelpics::TDataType::dtStruct)
                    (void)kelpics::CategoryName(v.AsArray().Items(i).AsStruct());
    } catch (const kelpics::Exception&) {
        // A malformed value inside a well-formed answer.
    }
    kelpics::TKelPicsResponse response;
    response.SetText(input);
    return 0;
}
