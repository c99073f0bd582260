/*
 * Builds a set of ONVIF schemas in a working folder and judges XML documents against it by running
 * xmllint. The constructor copies two shared schemas, cuts one schema out of each service's WSDL
 * file and writes answers.xsd, a driver that imports the service schemas and those of the other
 * standards. validate then stores the documents as numbered files under the same folder, runs the
 * tool once and sorts its output back to the documents by file name. The folder is the state the
 * methods share, so two objects alive at once need different folders.
 */
#include "support/SchemaSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "technic/QxXmlDocument.h"

namespace sensor_test {

namespace {

namespace fs = std::filesystem;

const fs::path kSource = ONVIF_XSD_DIR;
// The standard's files, unpacked from their archive by the build.
const fs::path kStandard = ONVIF_STANDARD_DIR;

// The service schemas: each namespace and the WSDL file whose types hold it.
struct ServiceSchema {
    const char* ns;
    const char* wsdl;
};
// Each path serves twice: the WSDL file is read there under kStandard, and the schema cut out of
// it is written at the same place under the working folder with the ending .xsd, so that relative
// references between the schemas can still resolve.
constexpr ServiceSchema kServices[] = {
    {"http://www.onvif.org/ver10/device/wsdl", "wsdl/ver10/device/wsdl/devicemgmt.wsdl"},
    {"http://www.onvif.org/ver10/media/wsdl", "wsdl/ver10/media/wsdl/media.wsdl"},
    {"http://www.onvif.org/ver20/imaging/wsdl", "wsdl/ver20/imaging/wsdl/imaging.wsdl"},
    {"http://www.onvif.org/ver20/media/wsdl", "wsdl/ver20/media/wsdl/media.wsdl"},
    {"http://www.onvif.org/ver10/events/wsdl", "wsdl/ver10/events/wsdl/event.wsdl"},
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string localName(const std::string& name) {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

TiXmlElement* childNamed(TiXmlElement* parent, const std::string& local) {
    // Looks at direct children and compares without the prefix, so wsdl:types and types both
    // match; the first match wins.
    for (TiXmlElement* c = parent->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        if (localName(c->ValueStr()) == local) return c;
    }
    return nullptr;
}

// The schema of a WSDL file's types as a schema document of its own, with the namespace
// declarations it inherits from the definitions element.
std::string schemaOf(const fs::path& wsdl) {
    QxXmlDocument doc;
    const std::string text = readText(wsdl);
    if (!doc.LoadMem(text.c_str(), TIXML_ENCODING_UTF8) || doc.RootElement() == nullptr) {
        throw std::runtime_error("cannot read " + wsdl.string());
    }
    TiXmlElement* types = childNamed(doc.RootElement(), "types");
    TiXmlElement* schema = types != nullptr ? childNamed(types, "schema") : nullptr;
    if (schema == nullptr) throw std::runtime_error("no schema in " + wsdl.string());
    // Prefixes declared on the definitions element would be lost once the schema stands alone, and
    // prefixed type names inside it could no longer be resolved. A declaration the schema already
    // has wins, since it is the one in scope there.
    for (const TiXmlAttribute* a = doc.RootElement()->FirstAttribute(); a != nullptr;
         a = a->Next()) {
        const std::string name = a->Name();
        if (name.rfind("xmlns", 0) == 0 && schema->Attribute(name.c_str()) == nullptr) {
            schema->SetAttribute(name, a->Value());
        }
    }
    TiXmlPrinter printer;
    schema->Accept(&printer);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + printer.Str();
}

// libxml2 refuses one content model of the ONVIF schema as not deterministic (a list of
// SceneOrientationMode followed by a wildcard of the same namespace); the working copy lets the
// wildcard take other namespaces only, which changes no answer's verdict here.
std::string compilable(std::string onvifXsd) {
    const std::string type = "<xs:complexType name=\"VideoSourceConfigurationOptionsExtension2\">";
    const size_t at = onvifXsd.find(type);
    const size_t end = onvifXsd.find("</xs:complexType>", at);
    const std::string from = "namespace=\"##targetNamespace\"";
    // The search starts at the type, so an earlier wildcard is passed over, and the test against
    // the end tag keeps a later one from being altered. When the type is absent, at is npos and
    // the text is returned unchanged.
    const size_t wildcard = onvifXsd.find(from, at);
    if (at != std::string::npos && wildcard < end) {
        onvifXsd.replace(wildcard, from.size(), "namespace=\"##other\"");
    }
    return onvifXsd;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

OnvifSchemas::OnvifSchemas(std::string work) : m_work(std::move(work)) {
    const fs::path root = m_work;
    // Everything under the given path is deleted first, so it must be a folder used for nothing
    // else.
    fs::remove_all(root);
    for (const char* file : {"wsdl/ver10/schema/common.xsd", "wsdl/ver10/schema/onvif.xsd"}) {
        const std::string text = readText(kStandard / file);
        writeText(root / file, std::string(file).ends_with("onvif.xsd") ? compilable(text) : text);
    }
    // The driver declares nothing itself: it exists so that one --schema argument covers the
    // envelope and all the services.
    std::string driver =
        "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
        "<xs:import namespace=\"http://www.w3.org/2003/05/soap-envelope\" schemaLocation=\"" +
        (kSource / "own" / "soap-envelope.xsd").string() + "\"/>\n" +
        "<xs:import namespace=\"http://docs.oasis-open.org/wsn/b-2\" schemaLocation=\"" +
        (kSource / "own" / "b-2.xsd").string() + "\"/>\n" +
        "<xs:import namespace=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
        "schemaLocation=\"" +
        (kSource / "own" / "ws-discovery.xsd").string() + "\"/>\n";
    for (const ServiceSchema& s : kServices) {
        fs::path xsd = root / s.wsdl;
        xsd.replace_extension(".xsd");
        writeText(xsd, schemaOf(kStandard / s.wsdl));
        driver += std::string("<xs:import namespace=\"") + s.ns + "\" schemaLocation=\"" +
                  xsd.string() + "\"/>\n";
    }
    writeText(root / "answers.xsd", driver + "</xs:schema>\n");
}

OnvifSchemas::~OnvifSchemas() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_work, ignored);
}

bool OnvifSchemas::available() {
    return std::system("xmllint --version >/dev/null 2>&1") == 0;
}

std::vector<std::string> OnvifSchemas::validate(const std::vector<std::string>& documents) const {
    const fs::path root = m_work;
    std::string files;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // The number in the name is the index of the document's verdict. A later call overwrites
        // these files; ones left from a longer list are not named in the command and so are not
        // checked.
        const fs::path file = root / "answers" / (std::to_string(i) + ".xml");
        writeText(file, documents[i]);
        files += " " + quoted(file);
    }
    // One run for all documents: the schemas compile once. Each complaint line starts with its
    // file's name.
    const std::string command = "XML_CATALOG_FILES=" + quoted(kSource / "own" / "catalog.xml") +
                                " xmllint --nonet --noout --schema " +
                                quoted(root / "answers.xsd") + files + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    std::vector<std::string> verdicts(documents.size());
    std::istringstream lines(output);
    std::string line;
    bool compiled = true;
    while (std::getline(lines, line)) {
        if (line.find("failed to compile") != std::string::npos) compiled = false;
        if (line.find("Skipping import") != std::string::npos) continue;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            const std::string name = (root / "answers" / (std::to_string(i) + ".xml")).string();
            // A line that goes on with ":3: ..." after the name of 1.xml adds that remainder to
            // verdicts[1]. The whole path with its ending is compared, so 1.xml does not take the
            // lines of 11.xml. The line "validates" adds nothing and leaves the verdict empty.
            if (line.rfind(name, 0) == 0 && line != name + " validates") {
                verdicts[i] += line.substr(name.size()) + "\n";
            }
        }
    }
    if (!compiled) {
        // Without compiled schemas no document was checked, so each gets the whole output in place
        // of its verdict and none passes as valid.
        for (std::string& v : verdicts) v = "the schemas did not compile:\n" + output;
    }
    return verdicts;
}

}  // namespace sensor_test
