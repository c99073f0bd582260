// The platform's TinyXML additions: parsing from memory, serialising, and file access through
// the device root.
#include "technic/QxXmlDocument.h"

#include "technic/DeviceRoot.h"

bool QxXmlDocument::LoadMem(const char* text, TiXmlEncoding encoding) {
    Clear();
    // An empty text fails the parse with "document empty", leaving an empty document.
    Parse(text != nullptr ? text : "", nullptr, encoding);
    return !Error();
}

void QxXmlDocument::getXmlString(std::string& text) const {
    TiXmlPrinter printer;
    Accept(&printer);
    text = printer.Str();
}

bool QxXmlDocument::LoadFile(const char* devicePath, TiXmlEncoding encoding) {
    if (devicePath == nullptr) return false;
    const bool loaded = TiXmlDocument::LoadFile(device_root::map(devicePath).c_str(), encoding);
    SetValue(devicePath);
    return loaded;
}

bool QxXmlDocument::SaveFile(const char* devicePath) const {
    if (devicePath == nullptr) return false;
    return TiXmlDocument::SaveFile(device_root::map(devicePath).c_str());
}
