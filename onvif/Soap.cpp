#include "Soap.h"

#include <cctype>

namespace onvif::soap {

namespace {

// Markup (elements and attributes) of any request of these services stays well below this.
constexpr std::size_t kMaxMarkup = 1024;

}  // namespace

bool withinCounts(const std::string& body) {
    std::size_t opens = 0;
    std::size_t equals = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const unsigned char next = i + 1 < body.size() ? body[i + 1] : 0;
        opens += body[i] == '<' && (std::isalpha(next) != 0 || next == '_' || next == ':') ? 1 : 0;
        equals += body[i] == '=' ? 1 : 0;
    }
    return opens <= kMaxMarkup && equals <= kMaxMarkup;
}

std::string_view localName(const char* name) {
    const std::string_view full = name != nullptr ? name : "";
    const size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

std::string namespaceOf(const TiXmlElement* element) {
    const std::string_view name = element->Value();
    const size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    for (const TiXmlNode* node = element; node != nullptr; node = node->Parent()) {
        const TiXmlElement* e = node->ToElement();
        if (e == nullptr) break;
        if (const char* ns = e->Attribute(attribute.c_str())) return ns;
    }
    return "";
}

TiXmlElement* child(const TiXmlElement* parent, std::string_view name) {
    if (parent == nullptr) return nullptr;
    for (const TiXmlElement* c = parent->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        if (localName(c->Value()) == name) return const_cast<TiXmlElement*>(c);
    }
    return nullptr;
}

std::string textOf(const TiXmlElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    std::string value = text != nullptr ? text : "";
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

UsernameToken tokenOf(const TiXmlElement* header) {
    UsernameToken token;
    const TiXmlElement* security = child(header, "Security");
    const TiXmlElement* username = child(security, "UsernameToken");
    if (security == nullptr || namespaceOf(security) != kSecurityNs || username == nullptr) {
        return token;
    }
    token.present = true;
    token.user = textOf(child(username, "Username"));
    const TiXmlElement* password = child(username, "Password");
    if (password != nullptr && password->Attribute("Type") != nullptr) {
        token.passwordType = password->Attribute("Type");
    }
    token.password = textOf(password);
    token.nonce = textOf(child(username, "Nonce"));
    const TiXmlElement* created = child(username, "Created");
    if (created != nullptr && namespaceOf(created) == kUtilityNs) token.created = textOf(created);
    return token;
}

TiXmlElement* add(TiXmlElement* parent, const std::string& name, const std::string& text) {
    auto* element = new TiXmlElement(name);
    if (!text.empty()) element->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(element);
    return element;
}

Envelope::Envelope() {
    m_doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* envelope = new TiXmlElement("env:Envelope");
    envelope->SetAttribute("xmlns:env", kEnvNs);
    envelope->SetAttribute("xmlns:tds", kDeviceNs);
    envelope->SetAttribute("xmlns:trt", kMediaNs);
    envelope->SetAttribute("xmlns:timg", kImagingNs);
    envelope->SetAttribute("xmlns:tt", kSchemaNs);
    envelope->SetAttribute("xmlns:ter", kErrorNs);
    m_doc.LinkEndChild(envelope);
    m_body = add(envelope, "env:Body");
}

std::string Envelope::text() const {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    m_doc.Accept(&printer);
    return printer.Str();
}

Fault invalidArg(const std::string& subcode, const std::string& reason) {
    return {"env:Sender", {"ter:InvalidArgVal", subcode}, reason};
}

Fault sender(const std::string& subcode, const std::string& reason) {
    return {"env:Sender", {subcode}, reason};
}

Fault receiver(const std::string& subcode, const std::string& reason) {
    return {"env:Receiver", {subcode}, reason};
}

Response faultResponse(const Fault& fault) {
    Envelope envelope;
    TiXmlElement* f = add(envelope.body(), "env:Fault");
    TiXmlElement* code = add(f, "env:Code");
    add(code, "env:Value", fault.code);
    TiXmlElement* at = code;
    for (const std::string& subcode : fault.subcodes) {
        at = add(at, "env:Subcode");
        add(at, "env:Value", subcode);
    }
    TiXmlElement* reason = add(add(f, "env:Reason"), "env:Text", fault.reason);
    reason->SetAttribute("xml:lang", "en");
    // The SOAP binding of HTTP: a sender's fault is 400, a receiver's 500.
    return {fault.code == "env:Receiver" ? 500 : 400, envelope.text()};
}

}  // namespace onvif::soap
