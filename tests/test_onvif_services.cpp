// The Device, Media and Imaging services on a controller booted on the sample camera, driven as
// a function of the request: the token rule, the settings as the controller holds them, the
// all-or-nothing set reaching the ISP as keys, options, lens moves, presets as schemes, and the
// faults the standard names, also for hostile requests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "Services.h"
#include "sim/PlatformSim.h"
#include "support/LifeSupport.h"
#include "support/TestSupport.h"

using namespace onvif;
using namespace sensor_test;

namespace {

constexpr const char* kDevice = "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"";
constexpr const char* kMedia = "xmlns=\"http://www.onvif.org/ver10/media/wsdl\"";
constexpr const char* kImaging = "xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\"";
constexpr const char* kSchema = "xmlns=\"http://www.onvif.org/ver10/schema\"";

std::string created(std::chrono::seconds offset = {}) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The Security header a client sends, as the npm client writes it.
std::string security(const std::string& password, const std::string& nonce,
                     const std::string& when) {
    return "<Security s:mustUnderstand=\"1\" "
           "xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><UsernameToken><Username>admin</"
           "Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           passwordDigest(nonce, when, password) + "</Password><Nonce>" + encodeBase64(nonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           when + "</Created></UsernameToken></Security>";
}

std::string envelope(const std::string& header, const std::string& body) {
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>" + header +
           "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

class OnvifServices : public testing::Test {
  protected:
    void SetUp() override {
        bootOnvifCamera(controller, video);
        platform_sim::clearIspCalls();
    }
    void TearDown() override { endOnvifCamera(controller); }

    // An authenticated call, each with a fresh nonce.
    Response call(const std::string& path, const std::string& body) {
        const std::string nonce = "nonce-" + std::to_string(++nonces) + "-0123456789";
        return services.handle({path, "127.0.0.1:8080", "127.0.0.1",
                                envelope(security("secret", nonce, created()), body)});
    }
    Response imaging(const std::string& operation, const std::string& inner = "") {
        return call(kImagingPath, "<" + operation + " " + kImaging +
                                      "><VideoSourceToken>VideoSource1</VideoSourceToken>" + inner +
                                      "</" + operation + ">");
    }
    Response setSettings(const std::string& settings, const std::string& persist = "") {
        return imaging("SetImagingSettings",
                       "<ImagingSettings>" + settings + "</ImagingSettings>" + persist);
    }
    static std::string schema(const std::string& name, const std::string& text) {
        return "<" + name + " " + kSchema + ">" + text + "</" + name + ">";
    }

    TempDeviceRoot root{true};
    RecordingVideoModule video;
    ISensorController controller;
    UsernameTokenCheck tokens{"admin", "secret"};
    std::vector<std::pair<std::string, bool>> logins;
    bool admit = true;
    Services services{controller, tokens,
                      LoginLimit{[this](const std::string&) { return admit; },
                                 [this](const std::string& peer, bool good) {
                                     logins.emplace_back(peer, good);
                                 }}};
    int nonces = 0;
};

bool has(const Response& r, const std::string& text) {
    return r.body.find(text) != std::string::npos;
}

TEST_F(OnvifServices, AnswersOnlyThePreLoginOperationsWithoutAToken) {
    const struct {
        const char* path;
        std::string body;
        int status;
    } cases[] = {
        {kDevicePath, std::string("<GetSystemDateAndTime ") + kDevice + "/>", 200},
        {kDevicePath, std::string("<GetServices ") + kDevice + "/>", 200},
        {kDevicePath, std::string("<GetCapabilities ") + kDevice + "/>", 200},
        {kDevicePath, std::string("<GetDeviceInformation ") + kDevice + "/>", 401},
        {kMediaPath, std::string("<GetProfiles ") + kMedia + "/>", 401},
        {kImagingPath, std::string("<GetImagingSettings ") + kImaging + "/>", 401},
        {kImagingPath, std::string("<Frobnicate ") + kImaging + "/>", 401},
    };
    for (const auto& c : cases) {
        const Response r =
            services.handle({c.path, "127.0.0.1:1", "127.0.0.1", envelope("", c.body)});
        EXPECT_EQ(r.status, c.status) << c.body << "\n" << r.body;
        // Without any login: the HTTP layer's digest challenge goes with the fault.
        EXPECT_EQ(r.challenge, c.status == 401);
        if (c.status == 401) {
            EXPECT_TRUE(has(r, "ter:NotAuthorized")) << r.body;
        }
    }
    EXPECT_TRUE(logins.empty());  // a missing token is no failed login
}

TEST_F(OnvifServices, RefusesWrongPasswordsReplaysAndStaleTimesAndCountsOnlyWrongOnes) {
    const std::string body = std::string("<GetDeviceInformation ") + kDevice + "/>";
    const auto send = [&](const std::string& header) {
        return services.handle({kDevicePath, "h", "10.0.0.9", envelope(header, body)});
    };
    EXPECT_EQ(send(security("wrong", "nonce-a-0123456789", created())).status, 400);
    const std::string good = security("secret", "nonce-b-0123456789", created());
    EXPECT_EQ(send(good).status, 200);
    const Response replay = send(good);
    EXPECT_EQ(replay.status, 400);
    EXPECT_TRUE(has(replay, "ter:NotAuthorized"));
    EXPECT_EQ(
        send(security("secret", "nonce-c-0123456789", created(std::chrono::seconds(-301)))).status,
        400);
    // A replay and a stale time came with the right digest: no guess of the password.
    EXPECT_EQ(logins,
              (std::vector<std::pair<std::string, bool>>{{"10.0.0.9", false}, {"10.0.0.9", true}}));
    // A peer the limit holds back is refused before its token is looked at.
    admit = false;
    EXPECT_EQ(send(security("secret", "nonce-d-0123456789", created())).status, 400);
    EXPECT_EQ(logins.size(), 2u);
}

// What the HTTP layer found of an HTTP digest: a right answer is a login (even beside a wrong
// token), a wrong one a failed login, a stale one a new challenge saying so.
TEST_F(OnvifServices, HttpDigestVerdictsAreLoginsFailedLoginsAndNewChallenges) {
    const std::string body = std::string("<GetDeviceInformation ") + kDevice + "/>";
    const struct {
        HttpDigest digest;
        std::string header;
        int status;
        bool stale;
        std::vector<std::pair<std::string, bool>> logins;
    } cases[] = {
        {HttpDigest::ok, "", 200, false, {{"10.0.0.9", true}}},
        {HttpDigest::ok,
         security("wrong", "nonce-g-0123456789", created()),
         200,
         false,
         {{"10.0.0.9", true}}},
        {HttpDigest::wrong, "", 401, false, {{"10.0.0.9", false}}},
        {HttpDigest::stale, "", 401, true, {}},
    };
    for (const auto& c : cases) {
        logins.clear();
        Request request{kDevicePath, "h", "10.0.0.9", envelope(c.header, body)};
        request.digest = c.digest;
        const Response r = services.handle(request);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.challenge, c.status == 401);
        EXPECT_EQ(r.stale, c.stale);
        EXPECT_EQ(logins, c.logins);
    }
}

TEST_F(OnvifServices, OperationsBeforeLoginIgnoreAnyToken) {
    const std::vector<std::string> tokens = {
        security("secret", "nonce-e-0123456789", created(std::chrono::seconds(-600))),
        security("wrong", "nonce-f-0123456789", created()),
        "<Security xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><UsernameToken/></Security>"};
    admit = false;  // even for a peer the limit holds back
    for (const std::string& header : tokens) {
        for (const char* operation : {"GetSystemDateAndTime", "GetCapabilities", "GetServices"}) {
            const Response r = services.handle(
                {kDevicePath, "h", "10.0.0.9",
                 envelope(header, std::string("<") + operation + " " + kDevice + "/>")});
            EXPECT_EQ(r.status, 200) << operation << "\n" << r.body;
        }
    }
    EXPECT_TRUE(logins.empty());
}

TEST_F(OnvifServices, AnEnvelopeWithThousandsOfAttributesIsRefusedBeforeItIsParsed) {
    std::string attributes;
    for (int i = 0; i < 23000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    const Response r = services.handle(
        {kDevicePath, "h", "10.0.0.9",
         envelope("", "<GetSystemDateAndTime " + std::string(kDevice) + attributes + "/>")});
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(has(r, "too many elements or attributes")) << r.body;
}

TEST_F(OnvifServices, AnswersTheAddressesTheClientUsed) {
    const Response r =
        services.handle({kDevicePath, "camera.local:8554", "p",
                         envelope("", std::string("<GetCapabilities ") + kDevice + "/>")});
    EXPECT_TRUE(has(r, "<tt:XAddr>http://camera.local:8554/onvif/imaging_service</tt:XAddr>"));
    // A Host header that is no host could write into the document: the loopback address instead.
    const Response hostile =
        services.handle({kDevicePath, "x\"/><evil>", "p",
                         envelope("", std::string("<GetServices ") + kDevice + "/>")});
    EXPECT_TRUE(has(hostile, "<tds:XAddr>http://127.0.0.1/onvif/media_service</tds:XAddr>"));
    EXPECT_FALSE(has(hostile, "evil"));
}

TEST_F(OnvifServices, ImagingSettingsAreTheControllersValuesMapped) {
    ASSERT_EQ(controller.setParameter(34, 63, true), 0);
    ASSERT_EQ(controller.setParameter(144, 2, true), 0);
    const Response r = imaging("GetImagingSettings");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r, "<tt:Brightness>63</tt:Brightness>")) << r.body;
    EXPECT_TRUE(has(r, "<tt:IrCutFilter>OFF</tt:IrCutFilter>"));
    EXPECT_TRUE(has(r, "<tt:BoundaryType>ToOn</tt:BoundaryType>"));
}

TEST_F(OnvifServices, SetImagingSettingsReachesTheIspAsKeysAndSavesWhenAsked) {
    const Response r = setSettings(schema("Brightness", "70") + schema("IrCutFilter", "OFF"),
                                   "<ForcePersistence>true</ForcePersistence>");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(ispSets(), (std::vector<std::pair<u32, s32>>{{34, 70}, {144, 2}}));
    EXPECT_EQ(valueOf(readKeyValFile(schemeFile(0)), 34), 70);

    platform_sim::clearIspCalls();
    ASSERT_EQ(setSettings(schema("Brightness", "20"), "<ForcePersistence>false</ForcePersistence>")
                  .status,
              200);
    EXPECT_EQ(ispSets(), (std::vector<std::pair<u32, s32>>{{34, 20}}));
    EXPECT_EQ(valueOf(readKeyValFile(schemeFile(0)), 34), 70);

    // A list element of the settings, told apart by its BoundaryType, and a level laid over
    // two keys.
    platform_sim::clearIspCalls();
    ASSERT_EQ(setSettings(schema("Extension",
                                 "<Extension><IrCutFilterAutoAdjustment><BoundaryType>ToOff"
                                 "</BoundaryType><BoundaryOffset>0.5</BoundaryOffset>"
                                 "<ResponseTime>PT10S</ResponseTime></IrCutFilterAutoAdjustment>"
                                 "<Extension><NoiseReduction><Level>1</Level></NoiseReduction>"
                                 "</Extension></Extension>"),
                          "<ForcePersistence>false</ForcePersistence>")
                  .status,
              200);
    EXPECT_EQ(ispSets(),
              (std::vector<std::pair<u32, s32>>{{145, 75}, {147, 10}, {2312, 100}, {2313, 100}}));
}

// The factory set takes no changes: any set is refused with words that say what to do, and
// nothing reaches the ISP or a file.
TEST_F(OnvifServices, SettingsAreRefusedWithWordsWhileTheFactorySetIsInForce) {
    ASSERT_TRUE(controller.setParamScheme(static_cast<int>(controller.m_stSysConf.nSchemeSum)));
    const std::vector<KeyVal> before = readKeyValFile(schemeFile(0));
    platform_sim::clearIspCalls();
    for (const char* persistence : {"<ForcePersistence>true</ForcePersistence>", "",
                                    "<ForcePersistence>false</ForcePersistence>"}) {
        SCOPED_TRACE(persistence);
        const Response r = setSettings(schema("Brightness", "70"), persistence);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_TRUE(has(r, "ter:SettingsInvalid")) << r.body;
        EXPECT_TRUE(has(r, "switch to a user scheme first")) << r.body;
        EXPECT_TRUE(ispSets().empty());
    }
    EXPECT_EQ(readKeyValFile(schemeFile(0)), before);
}

// A client that reads the settings, changes one field and sends them all back (what every
// management program does) changes that one key; sending back what it read changes nothing,
// also for modes whose value is one of several that read as the same token.
TEST_F(OnvifServices, ReadModifyWriteChangesExactlyTheFieldChanged) {
    for (const KeyVal pair : {KeyVal{16, 2}, KeyVal{144, 3}, KeyVal{768, 3}, KeyVal{1536, 2},
                              KeyVal{2368, 2}, KeyVal{34, 40}}) {
        ASSERT_EQ(controller.setParameter(pair.key, pair.value, true), 0) << pair.key;
    }
    ASSERT_EQ(controller.flush(), 0);
    const std::vector<KeyVal> saved = readKeyValFile(schemeFile(0));
    const auto read = [&] {
        const Response r = imaging("GetImagingSettings");
        const std::string open = "<timg:ImagingSettings>", close = "</timg:ImagingSettings>";
        const size_t from = r.body.find(open) + open.size();
        return r.body.substr(from, r.body.find(close) - from);
    };
    const std::string settings = read();
    ASSERT_TRUE(settings.find("<tt:Brightness>40</tt:Brightness>") != std::string::npos)
        << settings;
    for (const char* persistence : {"", "<ForcePersistence>true</ForcePersistence>"}) {
        platform_sim::clearIspCalls();
        const Response same = setSettings(settings, persistence);
        ASSERT_EQ(same.status, 200) << same.body;
        EXPECT_TRUE(ispSets().empty());
        EXPECT_EQ(readKeyValFile(schemeFile(0)), saved);
        EXPECT_EQ(read(), settings);
    }
    std::string changed = settings;
    const std::string brightness = "<tt:Brightness>40</tt:Brightness>";
    changed.replace(changed.find(brightness), brightness.size(),
                    "<tt:Brightness>41</tt:Brightness>");
    platform_sim::clearIspCalls();
    ASSERT_EQ(setSettings(changed).status, 200);
    EXPECT_EQ(ispSets(), (std::vector<std::pair<u32, s32>>{{34, 41}}));
    std::vector<KeyVal> expected = saved;
    for (KeyVal& pair : expected) {
        if (pair.key == 34) pair.value = 41;
    }
    EXPECT_EQ(readKeyValFile(schemeFile(0)), expected);
}

TEST_F(OnvifServices, SetImagingSettingsAppliesNothingWhenOneFieldIsOutOfRange) {
    const struct {
        std::string settings;
        const char* subcode;
    } cases[] = {
        {schema("Brightness", "70") + schema("Contrast", "101"), "ter:SettingsInvalid"},
        {schema("Brightness", "70") + schema("IrCutFilter", "SOMETIMES"), "ter:SettingsInvalid"},
        {schema("Brightness", "70") + schema("Exposure", schema("MinGain", "3")),
         "ter:SettingsInvalid"},
        {schema("Brightness", "70") + schema("Sharpness", "x"), "ter:SettingsInvalid"},
        // The two boundaries share the switch delay: two different delays cannot both hold.
        {schema("Brightness", "70") +
             schema("Extension",
                    "<Extension><IrCutFilterAutoAdjustment><BoundaryType>ToOn</BoundaryType>"
                    "<ResponseTime>PT5S</ResponseTime></IrCutFilterAutoAdjustment>"
                    "<IrCutFilterAutoAdjustment><BoundaryType>ToOff</BoundaryType>"
                    "<ResponseTime>PT9S</ResponseTime></IrCutFilterAutoAdjustment></Extension>"),
         "contradicts"},
    };
    for (const auto& c : cases) {
        const Response r = setSettings(c.settings);
        EXPECT_EQ(r.status, 400) << c.settings;
        EXPECT_TRUE(has(r, "ter:InvalidArgVal") && has(r, c.subcode)) << r.body;
        EXPECT_TRUE(ispSets().empty()) << c.settings;
    }
    int brightness = 0;
    controller.getParameter(34, brightness);
    EXPECT_EQ(brightness, 50);
}

TEST_F(OnvifServices, OptionsFollowTheDynamicStyle) {
    // The ISP offers only day and night: AUTO leaves the IR cut filter's options.
    platform_sim::setIspRange(0, 144, listRange(1, {1, 2}));
    const Response r = imaging("GetOptions");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r,
                    "<tt:IrCutFilterModes>ON</tt:IrCutFilterModes><tt:IrCutFilterModes>OFF"
                    "</tt:IrCutFilterModes><tt:Sharpness>"))
        << r.body;
    EXPECT_TRUE(has(r, "<tt:Brightness><tt:Min>0</tt:Min><tt:Max>100</tt:Max></tt:Brightness>"));
    const Response refused = setSettings(schema("IrCutFilter", "AUTO"));
    EXPECT_EQ(refused.status, 400);
}

// Every move lands on key 1552, so the lens position the status reports is the one the
// channel's settings hold (and the API and console show); a continuous move steps.
TEST_F(OnvifServices, FocusMovesSetTheFocusPositionKey) {
    const std::string f = std::string("<Focus ") + kImaging + ">";
    const auto move = [&](const char* kind, const char* element, const char* amount) {
        return imaging("Move", f + schema(kind, schema(element, amount)) + "</Focus>").status;
    };
    const struct {
        const char* kind;
        const char* element;
        const char* amount;
        int position;  // key 1552 after the move
    } moves[] = {
        {"Absolute", "Position", "1000", 1000},
        {"Relative", "Distance", "-200", 800},
        // A tenth of the range 0..65535 per unit of speed.
        {"Continuous", "Speed", "0.5", 800 + 3277},
        {"Continuous", "Speed", "-1", 0},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(std::string(m.kind) + " " + m.amount);
        ASSERT_EQ(move(m.kind, m.element, m.amount), 200);
        int key = -1;
        ASSERT_TRUE(controller.getParameter(KEY_MF_POSITION, key));
        EXPECT_EQ(key, m.position);
        const Response status = imaging("GetStatus");
        EXPECT_TRUE(has(status, "<tt:Position>" + std::to_string(m.position) + "</tt:Position>"))
            << status.body;
        EXPECT_EQ(ispSets().back(), (std::pair<u32, s32>{1552, m.position}));
    }
    ASSERT_EQ(imaging("Stop").status, 200);
    platform_sim::clearIspCalls();
    EXPECT_EQ(move("Absolute", "Position", "70000"), 400);
    EXPECT_EQ(move("Relative", "Distance", "-1"), 400);
    EXPECT_EQ(move("Continuous", "Speed", "2"), 400);
    EXPECT_TRUE(ispSets().empty());
}

TEST_F(OnvifServices, PresetsAreTheUserSchemes) {
    const Response presets = imaging("GetPresets");
    ASSERT_EQ(presets.status, 200) << presets.body;
    EXPECT_TRUE(has(presets, "token=\"Scheme3\""));
    EXPECT_FALSE(has(presets, "token=\"Scheme4\""));  // the factory set is no preset
    EXPECT_TRUE(has(presets, "<timg:Name>Scheme 0 08:00-20:00</timg:Name>")) << presets.body;
    ASSERT_EQ(imaging("SetCurrentPreset", "<PresetToken>Scheme2</PresetToken>").status, 200);
    int scheme = -1;
    controller.getParamScheme(scheme);
    EXPECT_EQ(scheme, 2);
    EXPECT_TRUE(has(imaging("GetCurrentPreset"), "token=\"Scheme2\""));
    const Response unknown = imaging("SetCurrentPreset", "<PresetToken>Scheme4</PresetToken>");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(has(unknown, "ter:InvalidArgVal"));
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A pull point reports every property once as Initialized, then what changes: day and night,
// the preset (scheme) in force, each imaging setting; a synchronization point starts afresh.
TEST_F(OnvifServices, PullPointsReportDayNightPresetAndSettingChanges) {
    const std::string events = "xmlns=\"http://www.onvif.org/ver10/events/wsdl\"";
    const Response created =
        call(kEventsPath, "<CreatePullPointSubscription " + events +
                              "><InitialTerminationTime>PT60S</InitialTerminationTime>"
                              "</CreatePullPointSubscription>");
    ASSERT_EQ(created.status, 200) << created.body;
    ASSERT_TRUE(
        has(created, "<wsa:Address>http://127.0.0.1:8080/onvif/subscription/1</wsa:Address>"))
        << created.body;
    const std::string pullPoint = std::string(kSubscriptionPath) + "1";
    const auto pull = [&](const char* timeout) {
        return call(pullPoint, "<PullMessages " + events + "><Timeout>" + timeout +
                                   "</Timeout><MessageLimit>100</MessageLimit></PullMessages>");
    };
    const std::string dayNight =
        "<wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/"
        "topicExpression/ConcreteSet\">tnssc:VideoSource/DayNight";
    Response r = pull("PT0S");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r, dayNight)) << r.body;
    EXPECT_TRUE(has(r, "PropertyOperation=\"Initialized\""));
    EXPECT_TRUE(has(r, "<tt:SimpleItem Name=\"State\" Value=\"Day\" />")) << r.body;
    EXPECT_TRUE(has(r, "<tt:SimpleItem Name=\"PresetToken\" Value=\"Scheme0\" />"));
    EXPECT_TRUE(has(r, "<tt:SimpleItem Name=\"Setting\" Value=\"Brightness\" />"));
    EXPECT_FALSE(has(pull("PT0S"), "NotificationMessage"));  // nothing new

    ASSERT_EQ(controller.setParameter(34, 61, true), 0);
    r = pull("PT1S");
    EXPECT_EQ(count(r.body, "<wsnt:NotificationMessage>"), 1u) << r.body;
    EXPECT_TRUE(has(r, "PropertyOperation=\"Changed\""));
    EXPECT_TRUE(has(r, "<tt:SimpleItem Name=\"Value\" Value=\"61\" />")) << r.body;

    platform_sim::setIspValue(0, 153, 1);  // the ISP says night
    r = pull("PT1S");
    EXPECT_TRUE(has(r, dayNight)) << r.body;
    EXPECT_TRUE(has(r, "<tt:SimpleItem Name=\"State\" Value=\"Night\" />")) << r.body;

    ASSERT_EQ(imaging("SetCurrentPreset", "<PresetToken>Scheme2</PresetToken>").status, 200);
    EXPECT_TRUE(has(pull("PT1S"), "<tt:SimpleItem Name=\"PresetToken\" Value=\"Scheme2\" />"));

    ASSERT_EQ(call(pullPoint, "<SetSynchronizationPoint " + events + "/>").status, 200);
    EXPECT_TRUE(has(pull("PT0S"), "PropertyOperation=\"Initialized\""));

    const std::string notification = "xmlns=\"http://docs.oasis-open.org/wsn/b-2\"";
    const Response renewed = call(
        pullPoint, "<Renew " + notification + "><TerminationTime>PT120S</TerminationTime></Renew>");
    EXPECT_TRUE(has(renewed, "<wsnt:TerminationTime>")) << renewed.body;
    ASSERT_EQ(call(pullPoint, "<Unsubscribe " + notification + "/>").status, 200);
    EXPECT_EQ(pull("PT0S").status, 400);
}

TEST_F(OnvifServices, NamesTheStandardsFaultsForBadRequests) {
    const std::string getTime = std::string("<GetSystemDateAndTime ") + kDevice + "/>";
    const struct {
        const char* path;
        std::string body;
        int status;
        const char* fault;
    } cases[] = {
        {kImagingPath, envelope("", "<GetImagingSettings"), 400, "ter:WellFormed"},
        {kImagingPath, "", 400, "ter:WellFormed"},
        {kImagingPath, std::string(100000, '<'), 400, "ter:WellFormed"},
        {kImagingPath, "<a>" + std::string(2000, ' ') + "</a>", 400, "ter:WellFormed"},
        {kImagingPath,
         "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body/></Envelope>", 500,
         "<env:Header><env:Upgrade><env:SupportedEnvelope qname=\"env:Envelope\" />"
         "</env:Upgrade></env:Header>"},
        {kImagingPath, envelope("", ""), 400, "ter:NoTag"},
        // The SOAP 1.2 rules: no document type declaration or processing instruction, one
        // root, one operation, and every header block that must be understood understood.
        {kDevicePath, "<!DOCTYPE x [<!ENTITY a \"b\">]>" + envelope("", getTime), 400,
         "ter:WellFormed"},
        {kDevicePath, "<?pi x?>" + envelope("", getTime), 400, "ter:WellFormed"},
        {kDevicePath, envelope("", getTime) + envelope("", getTime), 400, "ter:WellFormed"},
        {kDevicePath, envelope("", getTime + getTime), 400, "ter:InvalidArgs"},
        {kDevicePath, envelope("<x:Lock xmlns:x=\"urn:x\" s:mustUnderstand=\"true\"/>", getTime),
         500, "<env:Value>env:MustUnderstand</env:Value>"},
        {kDevicePath, envelope("<x:Lock xmlns:x=\"urn:x\" s:mustUnderstand=\"1\"/>", getTime), 500,
         "<env:NotUnderstood qname=\"nu:Lock\" xmlns:nu=\"urn:x\" />"},
        // Blocks that may be ignored are; WS-Addressing is understood.
        {kDevicePath, envelope("<x:Lock xmlns:x=\"urn:x\" s:mustUnderstand=\"false\"/>", getTime),
         200, "SystemDateAndTime"},
        {kDevicePath,
         envelope("<a:Action s:mustUnderstand=\"1\" xmlns:a=\"http://www.w3.org/2005/08/"
                  "addressing\">http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime"
                  "</a:Action>",
                  getTime),
         200, "SystemDateAndTime"},
        // Asked before a client can log in.
        {kImagingPath, envelope("", std::string("<GetServiceCapabilities ") + kImaging + "/>"), 200,
         "<timg:Capabilities"},
    };
    for (const auto& c : cases) {
        const Response r = services.handle({c.path, "h", "p", c.body});
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 80);
        EXPECT_TRUE(has(r, c.fault)) << r.body;
    }
    std::string deep;
    for (int i = 0; i < 500; ++i) deep += "<a>";
    EXPECT_TRUE(
        has(services.handle({kImagingPath, "h", "p", envelope("", deep)}), "ter:WellFormed"));
    // Known operations at the wrong service, and unknown ones, once authenticated.
    const Response elsewhere =
        call(kMediaPath, std::string("<GetImagingSettings ") + kImaging + "/>");
    EXPECT_EQ(elsewhere.status, 500);
    EXPECT_TRUE(has(elsewhere, "ter:ActionNotSupported"));
    EXPECT_TRUE(has(call(kImagingPath, std::string("<Frobnicate ") + kImaging + "/>"),
                    "ter:ActionNotSupported"));
    const Response noSource =
        call(kImagingPath, std::string("<GetImagingSettings ") + kImaging +
                               "><VideoSourceToken>X</VideoSourceToken></GetImagingSettings>");
    EXPECT_TRUE(has(noSource, "ter:NoSource"));
}

TEST_F(OnvifServices, MediaAnswersPlaceholderUrisOnTheAddressAsked) {
    const Response r =
        call(kMediaPath, std::string("<GetStreamUri ") + kMedia +
                             "><ProfileToken>Profile1</ProfileToken></GetStreamUri>");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r, "<tt:Uri>rtsp://127.0.0.1:8080/no-stream</tt:Uri>"));
    EXPECT_TRUE(has(call(kMediaPath, std::string("<GetProfiles ") + kMedia + "/>"),
                    "<tt:SourceToken>VideoSource1</tt:SourceToken>"));
}

}  // namespace
