// Semantic-version order and the update manifest's forms.
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include "updater/semver.hpp"

namespace orvane::updater {
namespace {

// Only neighbours are compared, so a new entry must go in at its sorted place. The chain covers
// the less obvious rules: "alpha" is below "alpha.1" because fewer identifiers rank lower,
// "alpha.1" is below "alpha.beta" because numbers rank below words, and "beta.2" is below
// "beta.11", just as 0.2.0 is below 0.10.0, because numbers compare by value and not as text.
TEST(SemVer, OrdersReleasesAndPreReleases) {
    // Each version is strictly lower than the next one.
    const char* ascending[] = {"0.1.0",      "0.1.1-alpha",  "0.1.1-alpha.1", "0.1.1-alpha.beta",
                               "0.1.1-beta", "0.1.1-beta.2", "0.1.1-beta.11", "0.1.1-rc.1",
                               "0.1.1",      "0.1.2",        "0.2.0",         "0.10.0",
                               "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto a = parse_semver(ascending[i]);
        const auto b = parse_semver(ascending[i + 1]);
        // An assertion that ends the test, since the lines below dereference both results.
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(compare(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        // The reversed call catches a comparison that answers "lower" whichever way round its
        // arguments come.
        EXPECT_TRUE(compare(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // The build part plays no role.
    EXPECT_TRUE(compare(*parse_semver("1.2.3+build.5"), *parse_semver("1.2.3")) == 0);
    // The build part is ignored by the order but must survive parsing and printing.
    EXPECT_EQ(parse_semver("1.2.3-rc.1+b")->to_string(), "1.2.3-rc.1+b");
}

// Among the less obvious entries, "01.2.3" and "1.2.3-01" have a leading zero in a number,
// "1.2.3-" and "1.2.3+" announce a part that is empty, "a..b" holds an empty identifier, and "_"
// is not allowed in one.
TEST(SemVer, RefusesWhatIsNoVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3+", "v1.2.3", "1.2.x", " 1.2.3", "1.2.3-a_b"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
}

TEST(Manifest, ReadsThePlatformEntryOrTheTopLevelPackage) {
    const auto with_platforms = parse_manifest(R"({"version":"0.2.0","notes":"Fixes","pub_date":
        "2026-01-31T12:00:00Z","platforms":{"windows-x86_64":{"url":"https://x/w","signature":"w"},
        "linux-x86_64":{"url":"https://x/l","signature":"c2ln"}}})");
    ASSERT_TRUE(with_platforms.ok()) << with_platforms.error();
    EXPECT_EQ(with_platforms.value().version_text, "0.2.0");
    EXPECT_EQ(with_platforms.value().notes, "Fixes");
    EXPECT_EQ(with_platforms.value().pub_date, "2026-01-31T12:00:00Z");
    // Both platforms have an entry, so this proves that the linux-x86_64 one was picked and not
    // simply the first.
    EXPECT_EQ(with_platforms.value().url, "https://x/l");
    EXPECT_EQ(with_platforms.value().signature, "c2ln");

    const auto top = parse_manifest(R"({"version":"0.2.0","url":"https://x/t","signature":"s"})");
    ASSERT_TRUE(top.ok()) << top.error();
    EXPECT_EQ(top.value().url, "https://x/t");
    EXPECT_EQ(top.value().notes, "");
    // Missing notes read as an empty text, while a missing date stays an absent value.
    EXPECT_FALSE(top.value().pub_date);

    // Another platform's entry only: no package for this one, and no error.
    const auto other = parse_manifest(
        R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"s"}}})");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other.value().url);
}

// The valid JSON bodies each break one rule: no version, a version that is a number or no semantic
// version, notes that are no text, platforms that are no object, and a URL without its signature.
TEST(Manifest, RefusesBrokenManifests) {
    for (const char* body :
         {"", "not json", "[]", R"({"notes":"x"})", R"({"version":2})", R"({"version":"two"})",
          R"({"version":"1.0.0","notes":5})", R"({"version":"1.0.0","platforms":[]})",
          R"({"version":"1.0.0","url":"https://x"})"}) {
        EXPECT_FALSE(parse_manifest(body).ok()) << body;
    }
}

// The install fetches packages over TLS only; a manifest offering anything
// else would be offered after every start and refused at every install.
TEST(Manifest, APackageURLThatIsNotHttpsIsRefusedWhenTheManifestIsRead) {
    for (const char* url : {"http://x/p", "file:///tmp/p", "ftp://x/p", "//x/p", "p"}) {
        SCOPED_TRACE(url);
        // Each URL is tried at the top level and in the platform entry, as both places can supply
        // the package.
        for (const std::string& body :
             {R"({"version":"9.0.0","url":")" + std::string(url) + R"(","signature":"s"})",
              R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":")" + std::string(url) +
                  R"(","signature":"s"}}})"}) {
            const auto m = parse_manifest(body);
            ASSERT_FALSE(m.ok());
            EXPECT_EQ(m.error(),
                      "the update manifest's package URL is not https: " + std::string(url));
        }
    }
    // Another platform's entry is not this program's business.
    EXPECT_TRUE(parse_manifest(R"({"version":"9.0.0","platforms":{"windows-x86_64":)"
                               R"({"url":"http://x/p","signature":"s"}}})")
                    .ok());
}

TEST(Manifest, EndpointPlaceholdersAreReplaced) {
    EXPECT_EQ(expand_endpoint("https://h/api/desktop/updates/{{target}}-{{arch}}.json"),
              "https://h/api/desktop/updates/linux-x86_64.json");
    // A placeholder may occur more than once and in any order.
    EXPECT_EQ(expand_endpoint("https://h/{{arch}}/{{target}}/{{arch}}"),
              "https://h/x86_64/linux/x86_64");
}

}  // namespace
}  // namespace orvane::updater
