#include "technic/QxXmlDocument.h"

bool QxXmlDocument::LoadMem(const char*, TiXmlEncoding) { return false; }
void QxXmlDocument::getXmlString(std::string& text) const { text.clear(); }
bool QxXmlDocument::LoadFile(const char*, TiXmlEncoding) { return false; }
bool QxXmlDocument::SaveFile(const char*) const { return false; }
