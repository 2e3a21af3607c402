#pragma once
// A string list with an XML form: <ListName><ItemName Name="..."/>...</ListName>.
#include <string>

#include "platform/stringList.h"
#include "platform/xml.h"

namespace kelpics {

class TXmlStringList : public TStringList {
public:
    explicit TXmlStringList(std::string listName = "list", std::string itemName = "item");

    const std::string& ListName() const { return listName_; }
    const std::string& ItemName() const { return itemName_; }

    // The list element, or a null element when the list is empty (the caller appends nothing).
    xml::Element WriteXml(xml::Document& doc) const;
    // Clears the list, then adds the "Name" of every item element (through Add, so the
    // list's own sort and duplicate settings apply); items without "Name" are skipped.
    void ReadXml(const xml::Element& el);

private:
    std::string listName_;
    std::string itemName_;
};

}  // namespace kelpics
