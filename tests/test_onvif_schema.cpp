// Every answer of every ONVIF operation, and the faults, valid by the standard's schemas: the
// SOAP 1.2 envelope, the Device, Media, Imaging and Media2 services and the ONVIF types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "Services.h"
#include "sim/PlatformSim.h"
#include "support/LifeSupport.h"
#include "support/SchemaSupport.h"
#include "support/SoapSupport.h"
#include "support/TestSupport.h"

using namespace onvif;
using namespace sensor_test;

namespace {

// Each constant is a default namespace declaration to be placed inside a start tag. It holds for
// that element and for the unprefixed children below it, until a child declares another one. That
// is why elements of the common ONVIF types repeat kSchema inside an element of a service.
const std::string kDevice = "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"";
const std::string kMedia = "xmlns=\"http://www.onvif.org/ver10/media/wsdl\"";
const std::string kImaging = "xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\"";
const std::string kSchema = "xmlns=\"http://www.onvif.org/ver10/schema\"";
const std::string kMedia2 = "xmlns=\"http://www.onvif.org/ver20/media/wsdl\"";
const std::string kEvents = "xmlns=\"http://www.onvif.org/ver10/events/wsdl\"";
const std::string kNotification = "xmlns=\"http://docs.oasis-open.org/wsn/b-2\"";
// The first subscription of a fresh Services object gets the number 1. Cases using this path
// therefore only work after exactly one subscription has been created, and on the same object.
const std::string kPullPoint = std::string(kSubscriptionPath) + "1";
const std::string kSource = "<VideoSourceToken>VideoSource1</VideoSourceToken>";
const std::string kProfile = "<ProfileToken>Profile1</ProfileToken>";

// One request and the HTTP status it must get. The strings are owned, since nearly all of them are
// put together at run time.
struct Case {
    std::string path;
    std::string operation;  // the Body's content
    int status;
};

// An element of the service's namespace with the content.
std::string op(const std::string& name, const std::string& ns, const std::string& content = "") {
    // The content goes in as it is, without escaping, because callers pass markup. The space after
    // the name matters too: the coverage check cuts the operation's name out of the text up to the
    // first space.
    return "<" + name + " " + ns + ">" + content + "</" + name + ">";
}

// The answered operations, each at least once.
std::vector<Case> answered() {
    // Only the start tag is built here; the Move case closes it after its content. Focus belongs
    // to the imaging namespace, while the Absolute inside it belongs to the common types.
    const std::string focus = "<Focus " + kImaging + ">";
    // The order is part of the data, as the cases run one after another on the same camera. The
    // subscription has to be created before the pull point cases, and Unsubscribe has to come last
    // because it removes what they use. SystemReboot and the factory default run in the middle, so
    // the imaging cases also show that the controller still answers afterwards.
    return {
        {kDevicePath, op("GetSystemDateAndTime", kDevice), 200},
        {kDevicePath, op("GetCapabilities", kDevice), 200},
        {kDevicePath, op("GetServices", kDevice, "<IncludeCapability>true</IncludeCapability>"),
         200},
        {kDevicePath, op("GetServices", kDevice, "<IncludeCapability>false</IncludeCapability>"),
         200},
        {kDevicePath, op("GetServiceCapabilities", kDevice), 200},
        {kDevicePath, op("GetDeviceInformation", kDevice), 200},
        {kDevicePath, op("GetScopes", kDevice), 200},
        {kDevicePath, op("GetHostname", kDevice), 200},
        {kDevicePath, op("GetNetworkInterfaces", kDevice), 200},
        {kMediaPath, op("GetProfiles", kMedia), 200},
        {kMediaPath, op("GetProfile", kMedia, kProfile), 200},
        {kMediaPath, op("GetVideoSources", kMedia), 200},
        {kMediaPath, op("GetVideoSourceConfigurations", kMedia), 200},
        {kMediaPath,
         op("GetStreamUri", kMedia,
            "<StreamSetup><Stream " + kSchema + ">RTP-Unicast</Stream><Transport " + kSchema +
                "><Protocol>RTSP</Protocol></Transport></StreamSetup>" + kProfile),
         200},
        {kMediaPath, op("GetSnapshotUri", kMedia, kProfile), 200},
        {kMediaPath, op("GetVideoEncoderConfigurations", kMedia), 200},
        {kMediaPath,
         op("GetVideoEncoderConfiguration", kMedia,
            "<ConfigurationToken>VideoEncoder1</ConfigurationToken>"),
         200},
        {kMediaPath, op("GetCompatibleVideoEncoderConfigurations", kMedia, kProfile), 200},
        {kMediaPath, op("GetVideoEncoderConfigurationOptions", kMedia, kProfile), 200},
        {kMediaPath,
         op("SetVideoEncoderConfiguration", kMedia,
            "<Configuration token=\"VideoEncoder1\"><Name " + kSchema +
                ">VideoEncoder1</Name><Encoding " + kSchema + ">H264</Encoding><Resolution " +
                kSchema +
                "><Width>1920</Width><Height>1080</Height></Resolution></Configuration>"
                "<ForcePersistence>true</ForcePersistence>"),
         200},
        {kMedia2Path, op("GetServiceCapabilities", kMedia2), 200},
        {kMedia2Path, op("GetProfiles", kMedia2, "<Type>All</Type>"), 200},
        {kMedia2Path, op("GetVideoSourceConfigurations", kMedia2), 200},
        {kMedia2Path, op("GetVideoEncoderConfigurations", kMedia2), 200},
        {kMedia2Path, op("GetVideoEncoderConfigurationOptions", kMedia2), 200},
        {kMedia2Path, op("GetStreamUri", kMedia2, "<Protocol>RTSP</Protocol>" + kProfile), 200},
        {kMedia2Path, op("GetSnapshotUri", kMedia2, kProfile), 200},
        {kDevicePath,
         op("SetSystemDateAndTime", kDevice,
            "<DateTimeType>Manual</DateTimeType><DaylightSavings>false</DaylightSavings>"
            "<UTCDateTime><Date " +
                kSchema + "><Year>2027</Year><Month>1</Month><Day>1</Day></Date><Time " + kSchema +
                "><Hour>7</Hour><Minute>59</Minute><Second>0</Second></Time></UTCDateTime>"),
         200},
        {kDevicePath, op("GetWsdlUrl", kDevice), 200},
        {kDevicePath, op("GetNTP", kDevice), 200},
        {kDevicePath, op("GetDNS", kDevice), 200},
        {kDevicePath, op("GetNetworkProtocols", kDevice), 200},
        {kDevicePath, op("GetUsers", kDevice), 200},
        {kDevicePath, op("SystemReboot", kDevice), 200},
        {kDevicePath,
         op("SetSystemFactoryDefault", kDevice, "<FactoryDefault>Soft</FactoryDefault>"), 200},
        {kImagingPath, op("GetServiceCapabilities", kImaging), 200},
        {kImagingPath, op("GetImagingSettings", kImaging, kSource), 200},
        {kImagingPath,
         op("SetImagingSettings", kImaging,
            kSource + "<ImagingSettings><Brightness " + kSchema +
                ">60</Brightness></ImagingSettings><ForcePersistence>false</ForcePersistence>"),
         200},
        {kImagingPath, op("GetOptions", kImaging, kSource), 200},
        {kImagingPath, op("GetMoveOptions", kImaging, kSource), 200},
        {kImagingPath,
         op("Move", kImaging,
            kSource + focus + "<Absolute " + kSchema +
                "><Position>100</Position></Absolute></Focus>"),
         200},
        {kImagingPath, op("Stop", kImaging, kSource), 200},
        {kImagingPath, op("GetStatus", kImaging, kSource), 200},
        {kImagingPath, op("GetPresets", kImaging, kSource), 200},
        {kImagingPath, op("GetCurrentPreset", kImaging, kSource), 200},
        {kImagingPath,
         op("SetCurrentPreset", kImaging, kSource + "<PresetToken>Scheme1</PresetToken>"), 200},
        {kEventsPath, op("GetServiceCapabilities", kEvents), 200},
        {kEventsPath, op("GetEventProperties", kEvents), 200},
        {kEventsPath,
         op("CreatePullPointSubscription", kEvents,
            "<InitialTerminationTime>PT60S</InitialTerminationTime>"),
         200},
        {kPullPoint,
         op("PullMessages", kEvents, "<Timeout>PT1S</Timeout><MessageLimit>100</MessageLimit>"),
         200},
        {kPullPoint, op("SetSynchronizationPoint", kEvents), 200},
        {kPullPoint, op("Renew", kNotification, "<TerminationTime>PT120S</TerminationTime>"), 200},
        {kPullPoint, op("Unsubscribe", kNotification), 200},
    };
}

// The faults the services answer, signed unless the case says otherwise.
std::vector<Case> faults() {
    // Each case fails at a different check: an unknown token, a value out of range, an unknown
    // operation, two operations in one body, a value that is not supported, or an end time in the
    // past. The PullMessages case depends on no subscription having been created in this test, so
    // number 1 does not exist. The unknown operation is the one that answers 500 rather than 400.
    return {
        {kMediaPath, op("GetProfile", kMedia, "<ProfileToken>X</ProfileToken>"), 400},
        {kImagingPath, op("GetImagingSettings", kImaging, "<VideoSourceToken>X</VideoSourceToken>"),
         400},
        {kImagingPath,
         op("SetImagingSettings", kImaging,
            kSource + "<ImagingSettings><Brightness " + kSchema +
                ">1000</Brightness></ImagingSettings>"),
         400},
        {kImagingPath,
         op("SetCurrentPreset", kImaging, kSource + "<PresetToken>Nope</PresetToken>"), 400},
        {kImagingPath, op("Frobnicate", kImaging), 500},
        {kImagingPath, op("GetImagingSettings", kImaging) + op("GetStatus", kImaging), 400},
        {kPullPoint,
         op("PullMessages", kEvents, "<Timeout>PT1S</Timeout><MessageLimit>1</MessageLimit>"), 400},
        {kMedia2Path, op("GetStreamUri", kMedia2, "<Protocol>HTTP</Protocol>" + kProfile), 400},
        {kMediaPath,
         op("SetVideoEncoderConfiguration", kMedia,
            "<Configuration token=\"VideoEncoder1\"><Encoding " + kSchema +
                ">JPEG</Encoding></Configuration>"),
         400},
        {kDevicePath,
         op("SetSystemFactoryDefault", kDevice, "<FactoryDefault>Hard</FactoryDefault>"), 400},
        {kEventsPath,
         op("CreatePullPointSubscription", kEvents,
            "<InitialTerminationTime>2001-01-01T00:00:00Z</InitialTerminationTime>"),
         400},
    };
}

// Boots a camera for each test and signs the requests for it. The order of the members matters:
// the device root is created first and destroyed last, and the controller and the token check must
// exist before the services that are built on them.
class OnvifSchema : public testing::Test {
  protected:
    void SetUp() override {
        // The skip leaves SetUp before the camera is booted, and the test's body does not run.
        // GoogleTest still calls TearDown, so endOnvifCamera also has to cope with a controller
        // that was never started.
        if (!OnvifSchemas::available()) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
        bootOnvifCamera(controller, video);
    }
    void TearDown() override { endOnvifCamera(controller); }

    Response signedCall(const Case& c, Services& to) {
        // A nonce may be used only once, since a repeated one is refused as a replay. The counter
        // belongs to the fixture, so the numbers also stay distinct when a test sends to two
        // Services objects that share one token check.
        const std::string nonce = "nonce-" + std::to_string(++nonces) + "-0123456789";
        return to.handle(
            {c.path, "127.0.0.1:8080", "127.0.0.1", signedEnvelope("secret", nonce, c.operation)});
    }
    Response signedCall(const Case& c) { return signedCall(c, services); }

    TempDeviceRoot root{true};
    RecordingVideoModule video;
    ISensorController controller;
    UsernameTokenCheck tokens{"admin", "secret"};
    // The device's actions, as the server gives them, on this controller.
    DeviceInfo info() {
        DeviceInfo i;
        // Reports success without moving any clock. The tokens of later cases are stamped with the
        // real time, so the year 2027 sent by the clock case must not take effect.
        i.actions.setClock = [](DeviceActions::Time) { return true; };
        // Shuts down and starts the same controller object again, so the references held by the
        // services stay valid. The result of init becomes the answer to the reboot request.
        i.actions.reboot = [this] {
            controller.uinit();
            return controller.init(moduleConfigure("(max_scheme=4)(isInfrared=1)(lensType=motor)"));
        };
        i.actions.factoryReset = [this] { return controller.resetParameters(); };
        return i;
    }
    // info() is called while the fixture is still being built. That works because its lambdas only
    // capture the fixture and first touch the controller when a request runs them. The empty
    // braces leave out the login limit.
    Services services{controller, tokens, {}, info()};
    int nonces = 0;
};

// The answers and their verdicts, side by side.
void expectValid(const std::vector<std::string>& what, const std::vector<std::string>& answers) {
    // The process number gives each running test program a work directory of its own, so programs
    // running in parallel do not overwrite each other's documents.
    const OnvifSchemas schemas(std::string(ONVIF_XSD_WORK) + "/" + std::to_string(getpid()));
    // All answers go to the validator in one call, and verdict i belongs to answer i. The caller
    // must therefore fill both lists in step, or a failure would be shown under the wrong request.
    const std::vector<std::string> verdicts = schemas.validate(answers);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(verdicts[i], "") << what[i] << "\n" << answers[i];
    }
}

TEST_F(OnvifSchema, EveryOperationsAnswerIsValid) {
    std::vector<std::string> what, answers;
    // Pairs of path and operation name, because services share operation names:
    // GetServiceCapabilities, for one, exists at several paths and has to be answered at each.
    std::set<std::pair<std::string, std::string>> covered;
    for (const Case& c : answered()) {
        const Response r = signedCall(c);
        // A wrong status does not end the loop, so one run reports every case that differs and the
        // answers are still validated below.
        EXPECT_EQ(r.status, c.status) << c.operation << "\n" << r.body;
        what.push_back(c.operation);
        answers.push_back(r.body);
        // For a body that starts with <GetScopes and a space, the space is at index 10, so nine
        // characters are taken from index 1: GetScopes.
        const std::string name = c.operation.substr(1, c.operation.find(' ') - 1);
        // Requests go to a numbered pull point, but the table of operations lists them under the
        // bare prefix, so the number is dropped before the comparison.
        const bool pullPoint = c.path.starts_with(kSubscriptionPath);
        covered.insert({pullPoint ? kSubscriptionPath : c.path, name});
    }
    // This ties the cases to the services' own table: an operation added there without a case in
    // answered() fails here.
    for (const OperationName& o : operationNames()) {
        EXPECT_TRUE(covered.count({o.path, o.name}) == 1) << o.path << " " << o.name;
    }
    expectValid(what, answers);
}

TEST_F(OnvifSchema, AnswersAboutAServedJpegStreamAreValid) {
    // As sensorctl serve describes its RTSP stream: the picture's JPEG frames.
    MediaPaths media;
    media.snapshot = [] { return std::string("/api/snapshot.jpg?token=t"); };
    media.stream = [](const std::string& host) {
        return VideoStream{"rtsp://" + host + ":8554/stream", "JPEG", 1280, 720, 25, 21000};
    };
    // A second Services object on the same controller and token check, differing from the
    // fixture's only in having media paths. This changes what the media answers contain.
    Services streaming{controller, tokens, {}, info(), media};
    std::vector<std::string> what, answers;
    for (const Case& c : answered()) {
        // The cases of the other services are passed over; the device, media and second media
        // cases keep their order from the table.
        if (c.path != kMediaPath && c.path != kMedia2Path && c.path != kDevicePath) continue;
        const Response r = signedCall(c, streaming);
        what.push_back(c.operation);
        answers.push_back(r.body);
    }
    // Without this, a filter that matched nothing would validate an empty list and pass.
    ASSERT_FALSE(answers.empty());
    expectValid(what, answers);
}

TEST_F(OnvifSchema, EveryFaultIsValid) {
    std::vector<std::string> what, answers;
    for (const Case& c : faults()) {
        const Response r = signedCall(c);
        EXPECT_EQ(r.status, c.status) << c.operation << "\n" << r.body;
        what.push_back(c.operation);
        answers.push_back(r.body);
    }
    // Faults before any operation runs: no login, no SOAP 1.2, a header block not understood.
    const std::string time = op("GetSystemDateAndTime", kDevice);
    // These bodies go out as they are, without a signature. They have to fail before an operation
    // is chosen or, in the first one, at the missing login, so each fault is built at a different
    // early stage.
    for (const std::string& body :
         {std::string("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>") +
              op("GetDeviceInformation", kDevice) + "</s:Body></s:Envelope>",
          std::string(
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>") +
              time + "</s:Body></s:Envelope>",
          std::string("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>"
                      "<x:Lock xmlns:x=\"urn:x\" s:mustUnderstand=\"true\"/></s:Header><s:Body>") +
              time + "</s:Body></s:Envelope>",
          std::string("<!DOCTYPE x>"), std::string("not xml")}) {
        what.push_back(body);
        answers.push_back(services.handle({kDevicePath, "h", "p", body}).body);
    }
    what.push_back("too large");
    // This fault is made by a static function, without a request or a Services object, so it has
    // to be added by hand to be validated with the rest.
    answers.push_back(Services::tooLarge().body);
    expectValid(what, answers);
}

}  // namespace
