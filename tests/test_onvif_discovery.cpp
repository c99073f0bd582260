// The WS-Discovery messages of the device as a function of the datagram: which Probes and
// Resolves it answers (types by namespace, scopes by RFC 3986 prefix, its own address), what
// the answers and its Hello and Bye carry (schema-valid), and the addresses it goes by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "DiscoveryMessages.h"
#include "ISensorController.h"
#include "Services.h"
#include "Soap.h"
#include "support/SchemaSupport.h"

using namespace onvif;

namespace {

constexpr const char* kXAddr = "http://127.0.0.1:8080/onvif/device_service";
constexpr const char* kEndpoint = "urn:uuid:86888001-9db1-548e-b82a-7954c660c7f8";
constexpr const char* kProbeId = "urn:uuid:0a6dc791-2be6-4991-9af1-454778a1917a";

DiscoveryMessages device() {
    return DiscoveryMessages(
        kEndpoint, kXAddr,
        {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/name/sensorctl",
         "onvif://www.onvif.org/location/loopback"});
}

// A SOAP 1.2 datagram as a client writes it: the Body's operation in the discovery namespace.
std::string datagram(const std::string& action, const std::string& body,
                     const std::string& messageId = kProbeId,
                     const char* envelopeNs = "http://www.w3.org/2003/05/soap-envelope") {
    const std::string id = messageId.empty() ? "" : "<a:MessageID>" + messageId + "</a:MessageID>";
    return std::string("<s:Envelope xmlns:s=\"") + envelopeNs +
           "\" xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header>" +
           id +
           "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/" +
           action + "</a:Action></s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

std::string probe(const std::string& inside) {
    return datagram("Probe", "<d:Probe>" + inside + "</d:Probe>");
}

std::string resolve(const std::string& address) {
    return datagram("Resolve", "<d:Resolve><a:EndpointReference><a:Address>" + address +
                                   "</a:Address></a:EndpointReference></d:Resolve>");
}

// An answer read back: its header's Action and RelatesTo, its Body's first element and the
// texts of that element's match (Hello, Bye, ProbeMatch or ResolveMatch).
struct Read {
    bool parsed = false;
    std::string action, relatesTo, operation, address, types, scopes, xaddrs, messageNumber;
};

Read read(const std::string& text) {
    QxXmlDocument doc;
    Read r;
    soap::Parts parts;
    if (!doc.LoadMem(text.c_str(), TIXML_ENCODING_UTF8) || soap::checkEnvelope(doc, parts) ||
        parts.header == nullptr) {
        return r;
    }
    r.parsed = true;
    r.action = soap::textOf(soap::child(parts.header, "Action"));
    r.relatesTo = soap::textOf(soap::child(parts.header, "RelatesTo"));
    const TiXmlElement* sequence = soap::child(parts.header, "AppSequence");
    if (sequence != nullptr && sequence->Attribute("MessageNumber") != nullptr) {
        r.messageNumber = sequence->Attribute("MessageNumber");
    }
    r.operation = soap::localName(parts.operation->Value());
    const TiXmlElement* match = parts.operation;
    if (r.operation == "ProbeMatches" || r.operation == "ResolveMatches") {
        match = match->FirstChildElement();
    }
    r.address = soap::textOf(soap::child(soap::child(match, "EndpointReference"), "Address"));
    r.types = soap::textOf(soap::child(match, "Types"));
    r.scopes = soap::textOf(soap::child(match, "Scopes"));
    r.xaddrs = soap::textOf(soap::child(match, "XAddrs"));
    return r;
}

struct ProbeCase {
    const char* name;
    std::string inside;  // the Probe's content
    bool answered;
};

class DiscoveryProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(DiscoveryProbe, AnswersExactlyTheProbesTheDeviceMatches) {
    DiscoveryMessages messages = device();
    const auto answer = messages.answer(probe(GetParam().inside));
    ASSERT_EQ(answer.has_value(), GetParam().answered);
    if (!answer) return;
    const Read r = read(*answer);
    ASSERT_TRUE(r.parsed) << *answer;
    EXPECT_EQ(r.action, "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches");
    EXPECT_EQ(r.relatesTo, kProbeId);
    EXPECT_EQ(r.operation, "ProbeMatches");
    EXPECT_EQ(r.address, kEndpoint);
    EXPECT_EQ(r.xaddrs, kXAddr);
    EXPECT_EQ(r.types, "dn:NetworkVideoTransmitter tds:Device");
    EXPECT_EQ(r.scopes,
              "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/sensorctl "
              "onvif://www.onvif.org/location/loopback");
}

const std::string kOther = " xmlns:x=\"urn:another:vocabulary\"";
const std::string kDevice = " xmlns:t=\"http://www.onvif.org/ver10/device/wsdl\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryProbe,
    ::testing::Values(
        ProbeCase{"NothingAsked", "", true},
        ProbeCase{"EmptyTypesAndScopes", "<d:Types/><d:Scopes/>", true},
        ProbeCase{"VideoTransmitter", "<d:Types>dn:NetworkVideoTransmitter</d:Types>", true},
        ProbeCase{"DeviceUnderItsOwnPrefix", "<d:Types" + kDevice + ">t:Device</d:Types>", true},
        ProbeCase{"BothTypes",
                  "<d:Types" + kDevice + ">dn:NetworkVideoTransmitter t:Device</d:Types>", true},
        ProbeCase{"SameNameOtherNamespace",
                  "<d:Types" + kOther + ">x:NetworkVideoTransmitter</d:Types>", false},
        ProbeCase{"UndeclaredPrefix", "<d:Types>y:NetworkVideoTransmitter</d:Types>", false},
        ProbeCase{"OneTypeNotOurs",
                  "<d:Types>dn:NetworkVideoTransmitter dn:NetworkVideoDisplay</d:Types>", false},
        ProbeCase{"WholeScope", "<d:Scopes>onvif://www.onvif.org/name/sensorctl</d:Scopes>", true},
        ProbeCase{"ScopePrefixAtASegment", "<d:Scopes>onvif://www.onvif.org/name</d:Scopes>", true},
        ProbeCase{"ScopePrefixWithSlash", "<d:Scopes>onvif://www.onvif.org/type/</d:Scopes>", true},
        ProbeCase{"ScopePrefixInsideASegment",
                  "<d:Scopes>onvif://www.onvif.org/name/sensor</d:Scopes>", false},
        ProbeCase{"TwoScopesBothOurs",
                  "<d:Scopes> onvif://www.onvif.org/name/sensorctl\n"
                  "  onvif://www.onvif.org/location </d:Scopes>",
                  true},
        ProbeCase{"TwoScopesOneNotOurs",
                  "<d:Scopes>onvif://www.onvif.org/name/sensorctl "
                  "onvif://www.onvif.org/location/city/paris</d:Scopes>",
                  false},
        ProbeCase{"DefaultRuleNamed",
                  "<d:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/"
                  "rfc3986\">onvif://www.onvif.org/name</d:Scopes>",
                  true},
        ProbeCase{"RuleNotApplied",
                  "<d:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/"
                  "strcmp0\">onvif://www.onvif.org/name/sensorctl</d:Scopes>",
                  false},
        ProbeCase{"TypeAndScopeTogether",
                  "<d:Types>dn:NetworkVideoTransmitter</d:Types>"
                  "<d:Scopes>onvif://www.onvif.org/type/video_encoder</d:Scopes>",
                  true}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

struct IgnoredCase {
    const char* name;
    std::string datagram;
};

class DiscoveryIgnores : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(DiscoveryIgnores, AnswersNothing) {
    DiscoveryMessages messages = device();
    EXPECT_FALSE(messages.answer(GetParam().datagram).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryIgnores,
    ::testing::Values(
        IgnoredCase{"NoXml", "Probe, please"}, IgnoredCase{"Empty", ""},
        IgnoredCase{"ProbeWithoutMessageId", datagram("Probe", "<d:Probe/>", "")},
        IgnoredCase{"Soap11Envelope", datagram("Probe", "<d:Probe/>", kProbeId,
                                               "http://schemas.xmlsoap.org/soap/envelope/")},
        IgnoredCase{"ProbeOutsideTheDiscoveryNamespace",
                    datagram("Probe", "<Probe xmlns=\"urn:another:vocabulary\"/>")},
        IgnoredCase{"DocumentTypeDeclaration",
                    "<!DOCTYPE s:Envelope [<!ENTITY e \"x\">]>" + probe("")},
        IgnoredCase{"TwoOperations", datagram("Probe", "<d:Probe/><d:Probe/>")},
        IgnoredCase{"ResolveOfAnotherDevice",
                    resolve("urn:uuid:00000000-0000-4000-8000-000000000001")},
        IgnoredCase{"AHelloHeard", DiscoveryMessages(kEndpoint, kXAddr, {}).hello()},
        IgnoredCase{"ABigDatagram",
                    probe("<d:Scopes>" + std::string(DiscoveryMessages::kMaxDatagram, 'a') +
                          "</d:Scopes>")}),
    [](const ::testing::TestParamInfo<IgnoredCase>& info) { return info.param.name; });

TEST(Discovery, ResolvesItsOwnAddressWithItsScopesAndXAddrs) {
    DiscoveryMessages messages = device();
    const auto answer = messages.answer(resolve(kEndpoint));
    ASSERT_TRUE(answer.has_value());
    const Read r = read(*answer);
    ASSERT_TRUE(r.parsed) << *answer;
    EXPECT_EQ(r.action, "http://schemas.xmlsoap.org/ws/2005/04/discovery/ResolveMatches");
    EXPECT_EQ(r.relatesTo, kProbeId);
    EXPECT_EQ(r.address, kEndpoint);
    EXPECT_EQ(r.xaddrs, kXAddr);
    EXPECT_NE(r.scopes.find("onvif://www.onvif.org/name/sensorctl"), std::string::npos);
}

TEST(Discovery, HelloAndByeNameTheDeviceAndNumberTheMessagesInOrder) {
    DiscoveryMessages messages = device();
    const Read hello = read(messages.hello());
    ASSERT_TRUE(hello.parsed);
    EXPECT_EQ(hello.action, "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello");
    EXPECT_EQ(hello.relatesTo, "");
    EXPECT_EQ(hello.address, kEndpoint);
    EXPECT_EQ(hello.xaddrs, kXAddr);
    EXPECT_EQ(hello.types, "dn:NetworkVideoTransmitter tds:Device");
    const Read match = read(*messages.answer(probe("")));
    const Read bye = read(messages.bye());
    ASSERT_TRUE(bye.parsed);
    EXPECT_EQ(bye.action, "http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye");
    EXPECT_EQ(bye.address, kEndpoint);
    EXPECT_EQ(hello.messageNumber, "1");
    EXPECT_EQ(match.messageNumber, "2");
    EXPECT_EQ(bye.messageNumber, "3");
}

// Every message the device sends, valid against the envelope's and WS-Discovery's schemas
// (tests/onvif/xsd/own), the xmllint verdict per message.
TEST(Discovery, EveryMessageIsSchemaValid) {
    if (!sensor_test::OnvifSchemas::available()) {
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    }
    DiscoveryMessages messages = device();
    const std::vector<std::string> sent = {messages.hello(), *messages.answer(probe("")),
                                           *messages.answer(resolve(kEndpoint)), messages.bye()};
    const sensor_test::OnvifSchemas schemas(std::string(ONVIF_XSD_WORK) + "/discovery-" +
                                            std::to_string(getpid()));
    const std::vector<std::string> verdicts = schemas.validate(sent);
    ASSERT_EQ(verdicts.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(verdicts[i], "") << sent[i];
    }
}

// The Device service's capabilities tell whether Resolve is answered and Bye sent.
TEST(Discovery, TheDeviceCapabilitiesSayWhetherDiscoveryRuns) {
    for (const bool running : {false, true}) {
        ISensorController controller;
        UsernameTokenCheck tokens("admin", "secret");
        DeviceInfo info;
        info.discovery = running;
        Services services(controller, tokens, {}, info);
        const Response r = services.handle(
            {kDevicePath, "127.0.0.1:8080", "127.0.0.1",
             "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
             "<GetServiceCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"
             "</s:Body></s:Envelope>"});
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string flag = running ? "\"true\"" : "\"false\"";
        EXPECT_NE(r.body.find("DiscoveryResolve=" + flag), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("DiscoveryBye=" + flag), std::string::npos) << r.body;
    }
}

TEST(Discovery, ScopesAndAddressesAreWrittenAsText) {
    DiscoveryMessages messages(kEndpoint, "http://127.0.0.1:8080/onvif/device_service?a=1&b=<2>",
                               {"onvif://www.onvif.org/name/a&b"});
    const Read r = read(messages.hello());
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.xaddrs, "http://127.0.0.1:8080/onvif/device_service?a=1&b=<2>");
    EXPECT_EQ(r.scopes, "onvif://www.onvif.org/name/a&b");
}

TEST(Discovery, TheStableAddressIsTheNameBasedUuidOfTheDeviceServiceUrl) {
    // Python's uuid.uuid5(uuid.NAMESPACE_URL, URL) gives the same.
    EXPECT_EQ(stableEndpoint(kXAddr), kEndpoint);
    EXPECT_EQ(stableEndpoint(kXAddr), stableEndpoint(kXAddr));
    EXPECT_NE(stableEndpoint("http://127.0.0.1:8081/onvif/device_service"), kEndpoint);
}

TEST(Discovery, RandomAddressesAreVersion4Uuids) {
    const std::regex uuid4(
        "urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
        "[0-9a-f]{12}");
    const std::string a = randomEndpoint();
    EXPECT_TRUE(std::regex_match(a, uuid4)) << a;
    EXPECT_NE(a, randomEndpoint());
}

}  // namespace
