// The TinyXML document with the platform's additions, parsing from memory and serialising to a
// text. The camera's TinyXML carries LoadMem and getXmlString on TiXmlDocument itself; Debian's
// has neither, so here the stand-in's QxXmlDocument carries them, and this header is the one
// place that names the class (a camera build makes QxXmlDocument its TiXmlDocument).
#pragma once
#include <tinyxml.h>

#include <string>

class QxXmlDocument : public TiXmlDocument {
  public:
    QxXmlDocument() = default;
    // Parses the document from a text in memory; true when it parsed. A null text is an empty one.
    // A text whose elements nest deeper than 1000 levels is refused before parsing (false,
    // error TIXML_ERROR, empty document): TinyXML's parser recurses once per level. Rows and
    // columns are not tracked (Row(), Column(), ErrorRow() and ErrorCol() read 1).
    bool LoadMem(const char* text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    // The document as text.
    void getXmlString(std::string& text) const;
};
