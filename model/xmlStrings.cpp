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
    std::vector<std::string> names;
    for (const auto& item : el.SelectChildren(itemName_.c_str()))
        if (auto name = item.Attribute("Name")) names.push_back(std::move(*name));
    // All at once: a long list read one by one into a sorted list costs quadratic time.
    AddStrings(names);
}

}  // namespace kelpics
