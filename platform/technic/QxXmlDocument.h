// TinyXML document with the platform's additions: parsing from memory, serialising to a text,
// and file loads and saves through the device root.
#pragma once
#include <tinyxml.h>

#include <string>

class QxXmlDocument : public TiXmlDocument {
  public:
    QxXmlDocument() = default;
    // Parses the document from a text in memory; true when it parsed. A null text is an empty one.
    bool LoadMem(const char* text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    // The document as text.
    void getXmlString(std::string& text) const;
    bool LoadFile(const char* devicePath, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    bool SaveFile(const char* devicePath) const;
};
