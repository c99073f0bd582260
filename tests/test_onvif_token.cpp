// WS-Security UsernameToken with PasswordDigest: the digest of nonce, created time and
// password, the time window of five minutes either side, each nonce once, constant-time
// comparisons.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "UsernameToken.h"

using namespace onvif;
using Clock = UsernameTokenCheck::Clock;

namespace {

constexpr const char* kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#"
    "PasswordDigest";

Clock::time_point at(const std::string& text) {
    Clock::time_point t;
    EXPECT_TRUE(parseDateTime(text, t)) << text;
    return t;
}

// A token as a client makes it, for the nonce bytes and the created text.
UsernameToken token(const std::string& user, const std::string& password, const std::string& nonce,
                    const std::string& created) {
    return {
        true,   user, kDigestType, passwordDigest(nonce, created, password), encodeBase64(nonce),
        created};
}

TEST(OnvifToken, DigestIsBase64OfSha1OverNonceCreatedAndPassword) {
    // Worked out independently (Python hashlib) for these three texts.
    EXPECT_EQ(passwordDigest("0123456789abcdef", "2026-12-23T17:40:00Z", "secret"),
              "QKTR3unlZWEDDMV+RkAzfzJZ/GA=");
    EXPECT_EQ(encodeBase64("0123456789abcdef"), "MDEyMzQ1Njc4OWFiY2RlZg==");
    std::string bytes;
    EXPECT_TRUE(decodeBase64("MDEyMzQ1Njc4OWFiY2RlZg==", bytes));
    EXPECT_EQ(bytes, "0123456789abcdef");
    for (const char* bad : {"", "abc", "ab=c", "a===", "ab c", "MDEy\n"}) {
        EXPECT_FALSE(decodeBase64(bad, bytes)) << bad;
    }
}

TEST(OnvifToken, AcceptsAGoodTokenOnceAndRefusesEveryOtherKind) {
    const Clock::time_point now = at("2026-12-23T17:40:00Z");
    UsernameTokenCheck check("admin", "secret", [now] { return now; });
    const std::string nonce = "nonce-0001-bytes";
    UsernameToken text = token("admin", "secret", "nonce-0005-bytes", "2026-12-23T17:40:00Z");
    text.passwordType =
        "http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-username-token-profile-1.0#PasswordText";
    UsernameToken badNonce = token("admin", "secret", nonce, "2026-12-23T17:40:00Z");
    badNonce.nonce = "not base64!";

    const struct {
        const char* what;
        UsernameToken token;
        TokenResult result;
    } cases[] = {
        {"good digest", token("admin", "secret", nonce, "2026-12-23T17:40:00Z"), TokenResult::ok},
        {"the same nonce again", token("admin", "secret", nonce, "2026-12-23T17:40:00Z"),
         TokenResult::replayed},
        {"wrong password", token("admin", "Secret", "nonce-0002-bytes", "2026-12-23T17:40:00Z"),
         TokenResult::refused},
        {"wrong user", token("admin2", "secret", "nonce-0003-bytes", "2026-12-23T17:40:00Z"),
         TokenResult::refused},
        {"created 5 min 1 s ago",
         token("admin", "secret", "nonce-0004-bytes", "2026-12-23T17:34:59Z"), TokenResult::stale},
        {"created 5 min 1 s ahead",
         token("admin", "secret", "nonce-0006-bytes", "2026-12-23T17:45:01Z"), TokenResult::stale},
        {"created 4 min 59 s ago",
         token("admin", "secret", "nonce-0007-bytes", "2026-12-23T17:35:01Z"), TokenResult::ok},
        {"created in another zone",
         token("admin", "secret", "nonce-0008-bytes", "2026-12-23T18:40:00.250+01:00"),
         TokenResult::ok},
        {"created without a zone",
         token("admin", "secret", "nonce-0009-bytes", "2026-12-23T17:40:00"),
         TokenResult::malformed},
        {"clear-text password", text, TokenResult::malformed},
        {"nonce not base64", badNonce, TokenResult::malformed},
        {"short nonce", token("admin", "secret", "abc", "2026-12-23T17:40:00Z"),
         TokenResult::malformed},
        {"missing token", UsernameToken{}, TokenResult::missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check.check(c.token), c.result) << c.what;
    }
}

TEST(OnvifToken, ForgetsNoncesOnlyOnceTheirTimeCanNoLongerPass) {
    Clock::time_point now = at("2026-12-23T17:40:00Z");
    UsernameTokenCheck check("admin", "secret", [&now] { return now; });
    const UsernameToken ahead =
        token("admin", "secret", "nonce-ahead-0001", "2026-12-23T17:44:00Z");
    ASSERT_EQ(check.check(ahead), TokenResult::ok);
    now += std::chrono::minutes(8);  // 17:48: created 17:44 is still within the window
    EXPECT_EQ(check.check(ahead), TokenResult::replayed);
    now += std::chrono::minutes(2);  // 17:50: outside, refused as stale whatever the cache says
    EXPECT_EQ(check.check(ahead), TokenResult::stale);
}

TEST(OnvifToken, AFullReplayCacheAnswersBusyForGoodTokensAndRefusesWrongOnesAsBefore) {
    Clock::time_point now = at("2026-12-23T17:40:00Z");
    UsernameTokenCheck check("admin", "secret", [&now] { return now; });
    const std::string created = "2026-12-23T17:40:00Z";
    for (std::size_t i = 0; i < UsernameTokenCheck::kMaxNonces; ++i) {
        ASSERT_EQ(
            check.check(token("admin", "secret", "nonce-number-" + std::to_string(i), created)),
            TokenResult::ok)
            << i;
    }
    EXPECT_EQ(check.check(token("admin", "secret", "nonce-one-more", created)), TokenResult::busy);
    EXPECT_EQ(check.check(token("admin", "wrong", "nonce-one-more", created)),
              TokenResult::refused);
    EXPECT_EQ(check.check(token("admin", "secret", "nonce-number-0", created)),
              TokenResult::replayed);
    // Once their created time can no longer pass, the nonces make room again.
    now += std::chrono::minutes(6);
    EXPECT_EQ(check.check(token("admin", "secret", "nonce-one-more", "2026-12-23T17:46:00Z")),
              TokenResult::ok);
}

}  // namespace
