/*
 * Checks that a parsed document is a usable SOAP 1.2 request, reads values out of it, and builds
 * the XML that goes back. checkEnvelope fills Parts with pointers into the caller's document, so
 * that document must outlive them. tokenOf only collects the credentials of a header; judging them
 * is left to UsernameTokenCheck. For the answer, an Envelope owns the tree, add() grows it from
 * body() or header(), and text() prints it. faultResponse takes the same route to turn a Fault
 * into a status and an envelope.
 */
#include "Soap.h"

#include <cctype>

namespace onvif::soap {

namespace {

// Markup (elements and attributes) of any request of these services stays well below this.
constexpr std::size_t kMaxMarkup = 1024;

// WS-Addressing, whose headers (Action, To, MessageID with mustUnderstand) many clients send:
// understood in that the answer needs none of them.
constexpr const char* kAddressingNs[] = {"http://www.w3.org/2005/08/addressing",
                                         "http://schemas.xmlsoap.org/ws/2004/08/addressing"};

// Whether a header block carries env:mustUnderstand true.
bool mustUnderstand(const TiXmlElement* block) {
    // The prefix is resolved at the block itself, so any prefix bound to the SOAP 1.2 namespace
    // counts, not just "env". An attribute without a prefix is skipped: the default namespace does
    // not apply to attributes.
    for (const TiXmlAttribute* a = block->FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        const size_t colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != "mustUnderstand" ||
            prefixNamespace(block, name.substr(0, colon)) != kEnvNs) {
            continue;
        }
        // The two spellings of true in xs:boolean; any other value leaves the block optional.
        return std::string_view(a->Value()) == "true" || std::string_view(a->Value()) == "1";
    }
    return false;
}

// Of the WS-Security namespace only the Security element is accepted, while any block in either
// addressing namespace is.
bool understood(const TiXmlElement* block) {
    const std::string ns = namespaceOf(block);
    if (ns == kSecurityNs && localName(block->Value()) == "Security") return true;
    for (const char* addressing : kAddressingNs) {
        if (ns == addressing) return true;
    }
    return false;
}

// A document type declaration or processing instruction anywhere (the parser keeps both as
// unknown nodes); the depth is bounded before parsing.
bool hasUnknown(const TiXmlNode* node) {
    // Recurses once per nesting level, so the stack it needs grows with the depth of the document.
    for (const TiXmlNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->Type() == TiXmlNode::TINYXML_UNKNOWN || hasUnknown(c)) return true;
    }
    return false;
}

// Counts direct children only; text and comments between them do not matter.
int elementCount(const TiXmlNode* parent) {
    int count = 0;
    for (const TiXmlElement* c = parent->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        ++count;
    }
    return count;
}

}  // namespace

// The checks run from the outside in, and the first failure decides the fault. The header is
// stored before the Body is checked, so after a fault parts may be half filled and should not be
// used.
std::optional<Fault> checkEnvelope(const TiXmlDocument& doc, Parts& parts) {
    if (hasUnknown(&doc)) {
        return sender("ter:WellFormed",
                      "a SOAP message has no document type declaration or processing instruction");
    }
    const TiXmlElement* envelope = doc.RootElement();
    // The parser can hold several elements at the top level and RootElement gives just the first,
    // hence the count.
    if (envelope == nullptr || elementCount(&doc) != 1 ||
        localName(envelope->Value()) != "Envelope") {
        return sender("ter:WellFormed", "the request is no SOAP envelope");
    }
    // Tested after the local name, so an Envelope of another SOAP version gets VersionMismatch,
    // which faultResponse answers with the supported version, instead of a plain "no SOAP
    // envelope".
    if (namespaceOf(envelope) != kEnvNs) {
        return Fault{"env:VersionMismatch", {}, "only SOAP 1.2 envelopes are understood"};
    }
    parts.header = child(envelope, "Header");
    if (parts.header != nullptr) {
        for (const TiXmlElement* block = parts.header->FirstChildElement(); block != nullptr;
             block = block->NextSiblingElement()) {
            if (mustUnderstand(block) && !understood(block)) {
                // The namespace and local name are copied into the fault because the block's own
                // prefix means nothing in the answer; faultResponse binds them to a new one.
                return Fault{
                    "env:MustUnderstand",
                    {},
                    "the header block " + std::string(block->Value()) + " is not understood",
                    namespaceOf(block),
                    std::string(localName(block->Value()))};
            }
        }
    }
    const TiXmlElement* body = child(envelope, "Body");
    // A missing Body and an empty one end in the same ter:NoTag fault.
    parts.operation = body != nullptr ? body->FirstChildElement() : nullptr;
    if (parts.operation == nullptr) return sender("ter:NoTag", "the envelope holds no operation");
    if (elementCount(body) != 1) {
        return sender("ter:InvalidArgs", "the Body holds more than one operation");
    }
    return std::nullopt;
}

// Works on the raw text, without knowing the structure. For <a b="1"></a> it counts one opening
// and one equals sign, as "</" is not followed by a name character. An equals sign in text, such
// as Base64 padding, counts too, which leaves less room for attributes.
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

// "tds:GetHostname" gives "GetHostname", and a name without a colon comes back whole. The result
// is a view into the argument, so it is valid only as long as the element keeps its name.
std::string_view localName(const char* name) {
    const std::string_view full = name != nullptr ? name : "";
    const size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

std::string prefixNamespace(const TiXmlElement* element, std::string_view prefix) {
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // Walks outwards, so the nearest declaration wins, as XML scoping demands. An empty xmlns=""
    // also ends the search, since the attribute is present. The document node is no element and
    // stops the walk; an undeclared prefix then gives "".
    for (const TiXmlNode* node = element; node != nullptr; node = node->Parent()) {
        const TiXmlElement* e = node->ToElement();
        if (e == nullptr) break;
        if (const char* ns = e->Attribute(attribute.c_str())) return ns;
    }
    return "";
}

std::string namespaceOf(const TiXmlElement* element) {
    const std::string_view name = element->Value();
    const size_t colon = name.find(':');
    return prefixNamespace(element, colon == std::string_view::npos ? "" : name.substr(0, colon));
}

// Compares local names only; a caller to whom the namespace matters checks it with namespaceOf, as
// tokenOf does. Null in gives null out, so lookups can be chained without testing each step.
TiXmlElement* child(const TiXmlElement* parent, std::string_view name) {
    if (parent == nullptr) return nullptr;
    for (const TiXmlElement* c = parent->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        if (localName(c->Value()) == name) return const_cast<TiXmlElement*>(c);
    }
    return nullptr;
}

std::string textOf(const TiXmlElement* element) {
    // GetText yields null unless the first child is a text node, so an element that starts with a
    // child element reads as "".
    const char* text = element != nullptr ? element->GetText() : nullptr;
    std::string value = text != nullptr ? text : "";
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    // For "  ab " first is 2 and the last non-blank is 3, so two characters are kept.
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

UsernameToken tokenOf(const TiXmlElement* header) {
    UsernameToken token;
    const TiXmlElement* security = child(header, "Security");
    const TiXmlElement* username = child(security, "UsernameToken");
    // A Security element from another namespace counts as no token at all, which check() reports
    // as missing rather than malformed.
    if (security == nullptr || namespaceOf(security) != kSecurityNs || username == nullptr) {
        return token;
    }
    token.present = true;
    // Absent children become empty strings here; an empty nonce, digest or created time is then
    // turned down as malformed by check().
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

// The parent takes ownership of the new element, so the returned pointer is for filling it in and
// must not be deleted.
TiXmlElement* add(TiXmlElement* parent, const std::string& name, const std::string& text) {
    auto* element = new TiXmlElement(name);
    if (!text.empty()) element->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(element);
    return element;
}

// Fault codes are written as text with prefixes such as "ter:", so a prefix used in an answer has
// to be declared here even when no element carries it.
constexpr Namespace kServiceNamespaces[] = {
    {"tds", kDeviceNs},     {"trt", kMediaNs},
    {"timg", kImagingNs},   {"tr2", kMedia2Ns},
    {"tev", kEventsNs},     {"wsnt", kNotificationNs},
    {"wstop", kTopicSetNs}, {"wsa", kAddressNs},
    {"tnssc", kTopicsNs},   {"xs", "http://www.w3.org/2001/XMLSchema"},
    {"tt", kSchemaNs},      {"ter", kErrorNs},
};

Envelope::Envelope() : Envelope(kServiceNamespaces) {}

Envelope::Envelope(std::span<const Namespace> namespaces) {
    // The declaration has to be linked first, as XML allows it only at the very start.
    m_doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* envelope = new TiXmlElement("env:Envelope");
    envelope->SetAttribute("xmlns:env", kEnvNs);
    for (const Namespace& n : namespaces) {
        envelope->SetAttribute(std::string("xmlns:") + n.prefix, n.uri);
    }
    m_doc.LinkEndChild(envelope);
    m_body = add(envelope, "env:Body");
}

TiXmlElement* Envelope::header() {
    if (m_header == nullptr) {
        TiXmlElement header("env:Header");
        // InsertBeforeChild stores a copy of the local element, so the pointer kept is the one it
        // returns. The Header must stand before the Body, and this way it can be asked for after
        // the Body has been filled.
        m_header = m_body->Parent()->InsertBeforeChild(m_body, header)->ToElement();
    }
    return m_header;
}

std::string Envelope::text() const {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    m_doc.Accept(&printer);
    return printer.Str();
}

// Two subcodes, from general to specific: faultResponse nests the given one inside
// ter:InvalidArgVal.
Fault invalidArg(const std::string& subcode, const std::string& reason) {
    return {"env:Sender", {"ter:InvalidArgVal", subcode}, reason};
}

Fault sender(const std::string& subcode, const std::string& reason) {
    return {"env:Sender", {subcode}, reason};
}

Fault receiver(const std::string& subcode, const std::string& reason) {
    return {"env:Receiver", {subcode}, reason};
}

// Uses the default Envelope, so the "ter" prefix of the subcodes is declared.
Response faultResponse(const Fault& fault) {
    Envelope envelope;
    TiXmlElement* f = add(envelope.body(), "env:Fault");
    TiXmlElement* code = add(f, "env:Code");
    add(code, "env:Value", fault.code);
    // Each Subcode goes inside the previous one, after its Value: {"ter:InvalidArgVal", "ter:X"}
    // becomes Code > Subcode (ter:InvalidArgVal) > Subcode (ter:X). With no subcodes the Code
    // holds only its Value.
    TiXmlElement* at = code;
    for (const std::string& subcode : fault.subcodes) {
        at = add(at, "env:Subcode");
        add(at, "env:Value", subcode);
    }
    TiXmlElement* reason = add(add(f, "env:Reason"), "env:Text", fault.reason);
    reason->SetAttribute("xml:lang", "en");
    // What the receiver understands instead: SOAP 1.2 envelopes, and which block it did not.
    if (fault.code == "env:VersionMismatch") {
        TiXmlElement* supported =
            add(add(envelope.header(), "env:Upgrade"), "env:SupportedEnvelope");
        supported->SetAttribute("qname", "env:Envelope");
    }
    if (fault.code == "env:MustUnderstand") {
        TiXmlElement* block = add(envelope.header(), "env:NotUnderstood");
        // The qname is text, so its prefix "nu" is declared on this very element, bound to the
        // namespace of the block that was refused.
        block->SetAttribute("qname", "nu:" + fault.blockName);
        block->SetAttribute("xmlns:nu", fault.blockNs);
    }
    // The SOAP binding of HTTP: a sender's fault is 400, every other one 500.
    return {fault.code == "env:Sender" ? 400 : 500, envelope.text()};
}

}  // namespace onvif::soap
