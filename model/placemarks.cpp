/*
 * Serializes numbered place marks to and from "place_mark" elements, with each ratio written by
 * FormatRatio and read back by ParseRatio. TPlaceMarks owns its marks and gives each new one the
 * number Count() + 1 through Add, which refuses once kMaxPlaceMarks exist. Its ReadXml clears the
 * list and rebuilds it through Add, so a file with more marks than that keeps only the first ones.
 */
#include "model/placemarks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/text.h"

namespace kelpics {

namespace {
// Used when a ratio attribute is missing or cannot be read; it matches the fields' defaults.
constexpr float kDefaultRatio = 0.01f;
}

std::string FormatRatio(float value) {
    if (!std::isfinite(value)) return "0.01";
    char buf[64];
    // Round to three significant digits first, then show two decimals.
    std::snprintf(buf, sizeof buf, "%.2e", static_cast<double>(value));
    const double rounded = std::strtod(buf, nullptr);
    if (std::fabs(rounded) >= 1000.0) {
        std::snprintf(buf, sizeof buf, "%.2E", rounded);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f", rounded);
    }
    return buf;
}

std::optional<float> ParseRatio(std::string_view text) {
    const auto v = text::ParseDecimal(text);
    if (!v || !std::isfinite(static_cast<float>(*v))) return std::nullopt;
    return static_cast<float>(*v);
}

TPlaceMark::TPlaceMark(int number) : number_(number) {
    if (number < 1 || number > kMaxPlaceMarks)
        throw EAssertionFailed("Invalid placemark number: " + std::to_string(number), "placemarks");
}

xml::Element TPlaceMark::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("place_mark");
    el.SetAttribute("Id", static_cast<long long>(number_));
    el.SetAttribute("XRatio", FormatRatio(xRatio_));
    el.SetAttribute("YRatio", FormatRatio(yRatio_));
    el.AppendLineFeed();
    return el;
}

void TPlaceMark::ReadXml(const xml::Element& el) {
    const auto id = el.Attribute("Id");
    const auto n = id ? text::ParseInt32(*id) : std::nullopt;
    // The Id is taken as read, or 0 when it is missing or not an integer, and it replaces the
    // number Add gave. The constructor's range check does not run here.
    number_ = n.value_or(0);
    const auto x = el.Attribute("XRatio");
    xRatio_ = (x ? ParseRatio(*x) : std::nullopt).value_or(kDefaultRatio);
    const auto y = el.Attribute("YRatio");
    yRatio_ = (y ? ParseRatio(*y) : std::nullopt).value_or(kDefaultRatio);
}

TPlaceMark* TPlaceMarks::Add() {
    if (Count() >= kMaxPlaceMarks) return nullptr;
    items_.push_back(std::make_unique<TPlaceMark>(Count() + 1));
    return items_.back().get();
}

xml::Element TPlaceMarks::WriteXml(xml::Document& doc) const {
    xml::Element el = doc.CreateElement("place_marks");
    for (const auto& mark : items_) el.AppendChild(mark->WriteXml(doc));
    return el;
}

void TPlaceMarks::ReadXml(const xml::Element& el) {
    Clear();
    if (el.IsNull()) return;
    for (const auto& child : el.SelectChildren("place_mark")) {
        TPlaceMark* mark = Add();
        if (!mark) break;
        mark->ReadXml(child);
    }
}

}  // namespace kelpics
