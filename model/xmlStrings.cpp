#include "model/xmlStrings.h"

namespace kelpics {

TXmlStringList::TXmlStringList(std::string listName, std::string itemName)
    : listName_(listName.empty() ? "list" : std::move(listName)),
      itemName_(itemName.empty() ? "item" : std::move(itemName)) {}

xml::Element TXmlStringList::WriteXml(xml::Document& doc) const {
    if (Empty()) return {};
    xml::Element list = doc.CreateElement(listName_.c_str());
    for (const auto& s : Items()) {
        xml::Element item = doc.CreateElement(itemName_.c_str());
        item.SetAttribute("Name", s);
        list.AppendChild(item);
    }
    return list;
}

void TXmlStringList::ReadXml(const xml::Element& el) {
    Clear();
    if (el.IsNull() || el.Name() != listName_) return;
    for (const auto& item : el.SelectChildren(itemName_.c_str())) {
        if (auto name = item.Attribute("Name")) {
            try {
                Add(*name);
            } catch (const std::exception&) {
                // A list that refuses duplicates keeps the first of them.
            }
        }
    }
}

}  // namespace kelpics
