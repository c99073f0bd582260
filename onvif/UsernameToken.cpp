#include "UsernameToken.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace onvif {

namespace {

constexpr const char* kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#"
    "PasswordDigest";

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool decodeBase64(const std::string& text, std::string& bytes) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const bool pad = ch == '=' && i >= text.size() - 2 &&
                         (i == text.size() - 1 || text[text.size() - 1] == '=');
        if (!std::isalnum(ch) && ch != '+' && ch != '/' && !pad) return false;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    bytes = out;
    return true;
}

std::string encodeBase64(const std::string& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string passwordDigest(const std::string& nonce, const std::string& created,
                           const std::string& password) {
    const std::string input = nonce + created + password;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    return encodeBase64(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool parseDateTime(const std::string& text, UsernameTokenCheck::Clock::time_point& at) {
    int year = 0, month = 0, day = 0, used = 0;
    long long hour = 0, minute = 0, second = 0;
    if (text.size() > 64 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2lld:%2lld:%2lld%n", &year, &month, &day, &hour,
                    &minute, &second, &used) != 6 ||
        used != 19) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    size_t rest = 19;
    long long nanos = 0;
    if (rest < text.size() && text[rest] == '.') {
        long long scale = 100000000;
        for (++rest; rest < text.size() && std::isdigit(static_cast<unsigned char>(text[rest]));
             ++rest) {
            nanos += (text[rest] - '0') * scale;
            scale /= 10;
        }
    }
    long long offset = 0;  // seconds east of UTC
    const std::string zone = text.substr(rest);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
               std::isdigit(static_cast<unsigned char>(zone[1])) &&
               std::isdigit(static_cast<unsigned char>(zone[2])) &&
               std::isdigit(static_cast<unsigned char>(zone[4])) &&
               std::isdigit(static_cast<unsigned char>(zone[5]))) {
        offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 +
                 ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
        if (zone[0] == '-') offset = -offset;
    } else {
        return false;  // a time without a zone names no moment
    }
    const long long seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offset;
    at = UsernameTokenCheck::Clock::time_point(
        std::chrono::duration_cast<UsernameTokenCheck::Clock::duration>(
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
    return true;
}

UsernameTokenCheck::UsernameTokenCheck(std::string user, std::string password,
                                       std::function<Clock::time_point()> now)
    : m_user(std::move(user)), m_password(std::move(password)), m_now(std::move(now)) {
    unsigned char salt[sizeof m_salt] = {};
    RAND_bytes(salt, sizeof salt);
    std::memcpy(&m_salt, salt, sizeof m_salt);
}

// The first 64 bits of SHA-256 over the process's salt and the nonce: as wide on a 32-bit camera
// as on a PC (std::hash gives 32 bits there, and a full cache of 2^18 nonces would then hold
// colliding ones, refusing good tokens as replays), and not to be aimed at by a client.
std::uint64_t UsernameTokenCheck::nonceHash(const std::string& nonce) const {
    std::string salted(reinterpret_cast<const char*>(&m_salt), sizeof m_salt);
    salted += nonce;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(salted.data()), salted.size(), digest);
    std::uint64_t hash = 0;
    std::memcpy(&hash, digest, sizeof hash);
    return hash;
}

TokenResult UsernameTokenCheck::check(const UsernameToken& token) {
    if (!token.present) return TokenResult::missing;
    std::string nonce, given;
    Clock::time_point created;
    if (token.passwordType != kDigestType || !decodeBase64(token.nonce, nonce) ||
        nonce.size() < 8 || !decodeBase64(token.password, given) ||
        !parseDateTime(token.created, created)) {
        return TokenResult::malformed;
    }
    std::string expected;
    decodeBase64(passwordDigest(nonce, token.created, m_password), expected);
    // Both comparisons are made whatever the first one gave, each in constant time.
    const bool userMatches = sameText(token.user, m_user);
    const bool digestMatches = sameText(given, expected);
    if (!(userMatches && digestMatches)) return TokenResult::refused;

    const Clock::time_point now = m_now();
    if (created < now - kWindow || created > now + kWindow) return TokenResult::stale;

    const auto second = [](Clock::time_point t) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nonces older than the window can no longer pass the time check: forget them.
    while (!m_bySecond.empty() && m_bySecond.begin()->first < second(now - kWindow) - 1) {
        for (const std::uint64_t h : m_bySecond.begin()->second) m_nonces.erase(h);
        m_bySecond.erase(m_bySecond.begin());
    }
    const std::uint64_t hash = nonceHash(nonce);
    if (m_nonces.count(hash) != 0) return TokenResult::replayed;
    // A full cache refuses rather than forgets (a forgotten nonce could be replayed), and says
    // it is busy: the token itself was good.
    if (m_nonces.size() >= kMaxNonces) return TokenResult::busy;
    m_nonces.insert(hash);
    m_bySecond[second(created)].push_back(hash);
    return TokenResult::ok;
}

}  // namespace onvif
