// The SOAP request handling of the ONVIF services on the sample camera. The first byte picks
// the service path, the rest is the body; every "@TOKEN@" in it becomes a valid Security header
// (a fresh nonce each), so the inputs reach the operations behind the login as well as the
// token parser. Checked: every answer is a SOAP envelope that parses, with a status the SOAP
// binding names.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "ISensorController.h"
#include "Services.h"
#include "technic/QxXmlDocument.h"

namespace {

onvif::Services* g_services = nullptr;
unsigned g_nonce = 0;

std::string securityHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &parts);
    const std::string nonce = "fuzz-nonce-" + std::to_string(++g_nonce);
    return "<Security xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><UsernameToken><Username>admin</"
           "Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           onvif::passwordDigest(nonce, created, "secret") + "</Password><Nonce>" +
           onvif::encodeBase64(nonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           created + "</Created></UsernameToken></Security>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareDevice(true);
    static ISensorController controller;
    fuzz_support::startController(controller, "(max_scheme=4)(isInfrared=1)(lensType=motor)");
    if (controller.m_nKeyValSum == 0) abort();
    static onvif::UsernameTokenCheck tokens("admin", "secret");
    static onvif::Services services(controller, tokens);
    g_services = &services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kPaths[] = {onvif::kDevicePath, onvif::kMediaPath, onvif::kImagingPath,
                                         onvif::kEventsPath, "/onvif/other"};
    onvif::Request request;
    request.path = kPaths[data[0] % 5];
    request.host = "127.0.0.1:8080";
    request.peer = "127.0.0.1";
    request.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t at = 0; (at = request.body.find("@TOKEN@", at)) != std::string::npos;) {
        const std::string header = securityHeader();
        request.body.replace(at, 7, header);
        at += header.size();
    }
    const onvif::Response response = g_services->handle(request);
    // Answered, a sender's or the receiver's fault, no login (with its challenge) or busy.
    static constexpr int kStatuses[] = {200, 400, 401, 500, 503};
    if (std::find(std::begin(kStatuses), std::end(kStatuses), response.status) ==
        std::end(kStatuses)) {
        abort();
    }
    QxXmlDocument answer;
    if (!answer.LoadMem(response.body.c_str(), TIXML_ENCODING_UTF8) ||
        answer.RootElement() == nullptr || answer.RootElement()->ValueStr() != "env:Envelope") {
        abort();
    }
    return 0;
}
