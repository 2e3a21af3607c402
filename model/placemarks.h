#pragma once
// Place marks of a screen's image: at most kMaxPlaceMarks numbered marks with x and y ratios.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/marks.h"
#include "platform/xml.h"

namespace kelpics {

class TPlaceMark {
public:
    // A number outside 1..9 is a programming error (EAssertionFailed).
    explicit TPlaceMark(int number);

    int Number() const { return number_; }
    float XRatio() const { return xRatio_; }
    float YRatio() const { return yRatio_; }
    void SetNumber(int n) { number_ = n; }
    void SetXRatio(float r) { xRatio_ = r; }
    void SetYRatio(float r) { yRatio_ = r; }

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

private:
    int number_;
    float xRatio_ = 0.01f;
    float yRatio_ = 0.01f;
};

class TPlaceMarks {
public:
    // A new mark numbered Count() + 1, appended; none when kMaxPlaceMarks marks exist.
    TPlaceMark* Add();
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    TPlaceMark* operator[](int i) const { return items_.at(static_cast<size_t>(i)).get(); }

    xml::Element WriteXml(xml::Document& doc) const;
    void ReadXml(const xml::Element& el);

private:
    std::vector<std::unique_ptr<TPlaceMark>> items_;
};

// A ratio as the files hold it: fixed notation, rounded to 3 significant digits, 2 decimals,
// "." as the decimal separator whatever the locale.
std::string FormatRatio(float value);
// Reads "." or "," as the decimal separator; none when the text is not a number.
std::optional<float> ParseRatio(std::string_view text);

}  // namespace kelpics
