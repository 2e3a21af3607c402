#pragma once
// XML-RPC values: typed scalars, structs with named members in insertion order, arrays, and
// faults; and the call object with its request document.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"

namespace kelpics {

enum class TDataType {
    dtFloat = 0,
    dtInteger,
    dtString,
    dtBoolean,
    dtDateTime,
    dtBase64,
    dtStruct,
    dtArray,
    dtError,
    dtNone,
    dtName,
    dtValue,
};

// "dtFloat" ... "dtValue".
const char* DataTypeName(TDataType type);

class EXmlRpcError : public Exception {
public:
    using Exception::Exception;
};

class TRpcStruct;
class TRpcArray;

class TRpcValue {
public:
    TRpcValue() = default;  // dtNone

    static TRpcValue String(std::string text);
    static TRpcValue Integer(int32_t value);
    static TRpcValue Float(double value);
    static TRpcValue Boolean(bool value);
    static TRpcValue DateTime(TDateTime value);
    static TRpcValue Base64(std::string encoded);
    static TRpcValue Struct();
    static TRpcValue Array();
    static TRpcValue Error(int code, std::string message);

    TDataType Type() const { return type_; }
    bool IsError() const { return type_ == TDataType::dtError; }
    int ErrorCode() const { return integer_; }
    const std::string& ErrorMsg() const { return text_; }

    // Each throws EXmlRpcError ("Item is not a string type", ...) for another type.
    const std::string& AsString() const;
    int32_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    const std::string& AsBase64() const;
    TRpcStruct& AsStruct() const;
    TRpcArray& AsArray() const;

    // The value as it stands in a request document.
    std::string ToXml() const;

private:
    TDataType type_ = TDataType::dtNone;
    std::string text_;
    int32_t integer_ = 0;
    double float_ = 0;
    bool boolean_ = false;
    TDateTime date_{};
    std::shared_ptr<TRpcStruct> struct_;
    std::shared_ptr<TRpcArray> array_;
};

class TRpcStruct {
public:
    bool KeyExists(const std::string& name) const;
    // Throws EXmlRpcError when there is no member of that name.
    const TRpcValue& Keys(const std::string& name) const;
    // A new member goes last; an existing name gets the new value in its place.
    void AddItem(const std::string& name, TRpcValue value);
    void AddItemString(const std::string& name, const std::string& text) { AddItem(name, TRpcValue::String(text)); }
    int Count() const { return static_cast<int>(members_.size()); }
    const std::vector<std::pair<std::string, TRpcValue>>& Members() const { return members_; }
    std::string GetAsXml() const;

private:
    std::vector<std::pair<std::string, TRpcValue>> members_;
};

class TRpcArray {
public:
    void AddItem(TRpcValue value) { items_.push_back(std::move(value)); }
    void AddItemString(const std::string& text) { items_.push_back(TRpcValue::String(text)); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TRpcValue& Items(int i) const { return items_.at(static_cast<size_t>(i)); }
    std::string GetAsXml() const;

private:
    std::vector<TRpcValue> items_;
};

// A method call: its name and parameters.
class TRpcFunction {
public:
    void SetObjectMethod(const std::string& name) { method_ = name; }
    const std::string& ObjectMethod() const { return method_; }
    void AddItem(TRpcValue value) { params_.push_back(std::move(value)); }
    void AddItemString(const std::string& text) { AddItem(TRpcValue::String(text)); }
    void AddItemInteger(int32_t v) { AddItem(TRpcValue::Integer(v)); }
    void AddItemBoolean(bool v) { AddItem(TRpcValue::Boolean(v)); }
    const std::vector<TRpcValue>& Params() const { return params_; }

    // The request document: lines ended by CR LF.
    std::string GetRequestXml() const;

private:
    std::string method_;
    std::vector<TRpcValue> params_;
};

// The five XML entities for a string value; characters XML cannot carry are left out.
std::string XmlRpcEscape(const std::string& text);

}  // namespace kelpics
