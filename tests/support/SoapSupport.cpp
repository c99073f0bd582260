/*
 * Computes the credentials a test client sends, in two forms: an HTTP Digest header answering a
 * server's challenge, and a SOAP envelope signed with a username token. digestAuthorization picks
 * the challenge apart with challengeParameter and chains hexDigest results; signedEnvelope hashes
 * once and encodes with base64. Nothing is kept between calls, so the caller supplies the nonce,
 * or the challenge and the request count.
 */
#include "support/SoapSupport.h"

#include <openssl/evp.h>

#include <cstdio>
#include <ctime>

namespace sensor_test {

namespace {

std::string base64(const std::string& bytes) {
    // Four characters for each three bytes begun, plus one for the zero byte EVP_EncodeBlock
    // appends: 20 bytes give 7 * 4 + 1 = 29, and the resize to n leaves 28.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hexDigest(const EVP_MD* md, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string challengeParameter(const std::string& challenge, const std::string& name) {
    std::size_t at = 0;
    while ((at = challenge.find(name + "=", at)) != std::string::npos) {
        // A name counts only at the start or after a space or comma, so a search for nonce does
        // not stop inside cnonce=.
        const bool starts = at == 0 || challenge[at - 1] == ' ' || challenge[at - 1] == ',';
        at += name.size() + 1;
        if (!starts) continue;
        // A quoted value runs to the next quote and may hold commas, as in qop="auth,auth-int"; an
        // unquoted one ends at the next comma or with the text.
        if (at < challenge.size() && challenge[at] == '"') {
            return challenge.substr(at + 1, challenge.find('"', at + 1) - at - 1);
        }
        return challenge.substr(at, challenge.find(',', at) - at);
    }
    return "";
}

std::string digestAuthorization(const std::string& challenge, const std::string& user,
                                const std::string& password, const std::string& method,
                                const std::string& uri, unsigned count) {
    const std::string algorithm = challengeParameter(challenge, "algorithm");
    // Another algorithm, or none named, is answered with MD5.
    const bool sha256 = algorithm == "SHA-256" || algorithm == "sha-256";
    const EVP_MD* md = sha256 ? EVP_sha256() : EVP_md5();
    const std::string realm = challengeParameter(challenge, "realm");
    const std::string nonce = challengeParameter(challenge, "nonce");
    char nc[9];
    // The count becomes eight hex digits, 10 as 0000000a; the same text must enter both the hash
    // and the header, or the server computes another response.
    std::snprintf(nc, sizeof nc, "%08x", count);
    const std::string cnonce = "0a4f113b";
    const std::string ha1 = hexDigest(md, user + ":" + realm + ":" + password);
    const std::string ha2 = hexDigest(md, method + ":" + uri);
    const std::string response =
        hexDigest(md, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", algorithm=" + (sha256 ? "SHA-256" : "MD5") +
           ", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\", response=\"" + response +
           "\", opaque=\"" + challengeParameter(challenge, "opaque") + "\"";
}

std::string signedEnvelope(const std::string& password, const std::string& nonce,
                           const std::string& operation) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // The hash takes the raw nonce and the very text of created that is sent below, while the
    // envelope carries the nonce in base64 for the receiver to decode and repeat the hash. The
    // operation is inserted as it is, so it must be well-formed XML.
    const std::string input = nonce + created + password;
    unsigned char digest[20];
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr);
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header><Security "
           "xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><UsernameToken><Username>admin</"
           "Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           base64(std::string(reinterpret_cast<const char*>(digest), size)) + "</Password><Nonce>" +
           base64(nonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           created + "</Created></UsernameToken></Security></s:Header><s:Body>" + operation +
           "</s:Body></s:Envelope>";
}

}  // namespace sensor_test
