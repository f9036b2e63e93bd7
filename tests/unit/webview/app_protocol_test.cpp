/*
 * Serves stub assets through AppProtocol under the program's own policy, and checks path lookup,
 * the style nonce shared by page and header, and the script hashes. The header is parsed back into
 * source lists, so these tests compare sources and not header text. Expected hashes are computed
 * here from the script bytes, independently of those stored in the asset set. The
 * ContentPolicyTest cases call policy completion and percent decoding directly, without a protocol
 * object.
 */
#include "platform/app_protocol.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <set>

#include "app_config/app_context.hpp"
#include "platform/content_policy.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
const platform::EmbeddedAssetSet& stub_ui_assets();
}

namespace orvane::platform {
namespace {

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // A 32-byte digest encodes to 44 characters plus a terminating NUL, which fits in 64.
    // EVP_EncodeBlock returns the length without the NUL, so resize cuts it off.
    std::string b64(64, '\0');
    b64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, length)));
    return "'sha256-" + b64 + "'";
}

// Gives the sources of the first directive with this name. A missing directive and one without
// sources both give an empty list.
std::vector<std::string> sources_of(const std::string& header, const std::string& directive) {
    for (const auto& d : parse_content_policy(header)) {
        if (d.name == directive) return d.sources;
    }
    return {};
}

class AppProtocolTest : public ::testing::Test {
  protected:
    // Must stay declared before protocol: members are initialised in declaration order, and the
    // initialiser of protocol reads assets.
    const EmbeddedAssetSet& assets = orvane::testing::stub_ui_assets();
    // The program's own configured policy, completed by the real protocol.
    AppProtocol protocol{assets, app_config::build_app_context(assets)->content_policy};
};

TEST_F(AppProtocolTest, EachServeCarriesItsOwnStyleNonceMatchingThePage) {
    std::set<std::string> nonces;
    for (int serve = 0; serve < 2; ++serve) {
        const ServedAsset page = protocol.serve("/index.html");
        ASSERT_TRUE(page.found);
        ASSERT_TRUE(page.content_policy.has_value());
        EXPECT_EQ(page.bytes.find(style_nonce_placeholder), std::string::npos);
        // The match holds iterators into page.bytes, so the page has to stay alive and unchanged
        // while in_page is read.
        std::smatch in_page;
        ASSERT_TRUE(
            std::regex_search(page.bytes, in_page, std::regex("<style nonce=\"([0-9]+)\">")));
        const auto style = sources_of(*page.content_policy, "style-src");
        // Comparing the whole list also fixes the order and shows that exactly one nonce was
        // added.
        EXPECT_EQ(style, (std::vector<std::string>{"'self'", "'unsafe-inline'",
                                                   "'nonce-" + in_page[1].str() + "'"}));
        nonces.insert(in_page[1].str());
    }
    // A nonce reused for the second serve would leave one entry in the set.
    EXPECT_EQ(nonces.size(), 2u);
}

TEST_F(AppProtocolTest, ScriptSourcesAreExactlyTheHashesOfTheBuiltScripts) {
    const ServedAsset page = protocol.serve("/index.html");
    ASSERT_TRUE(page.content_policy.has_value());
    // Expected hashes computed here from the unpacked files and the page's inline script.
    std::set<std::string> expected;
    for (const auto& asset : assets.assets) {
        const std::string path(asset.path);
        if (path.rfind("/assets/", 0) == 0 && path.size() > 3 &&
            path.substr(path.size() - 3) == ".js") {
            // The hash is taken over the unpacked bytes, since a policy hash covers the script
            // text and not its Brotli form.
            expected.insert(sha256_source(*brotli_unpack(asset)));
        }
    }
    const auto open = page.bytes.find("<script>");
    const auto close = page.bytes.find("</script>", open);
    ASSERT_NE(open, std::string::npos);
    // "<script>" is 8 characters long. With open at 100 and close at 130 the text starts at 108
    // and has 22 bytes. Whitespace next to the tags counts too, because the hash covers every byte
    // between them.
    expected.insert(sha256_source(page.bytes.substr(open + 8, close - open - 8)));
    // Two script files and one inline script. Equal scripts would collapse in the set and fail
    // here.
    ASSERT_EQ(expected.size(), 3u);

    const auto script = sources_of(*page.content_policy, "script-src");
    std::set<std::string> hashes;
    for (const auto& s : script) {
        // Nonces belong to style-src only; scripts are admitted by hash.
        EXPECT_EQ(s.find("'nonce-"), std::string::npos) << s;
        if (s.rfind("'sha256-", 0) == 0) {
            // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing
            // quote.
            EXPECT_EQ(s.size(), 53u);
            hashes.insert(s);
        }
    }
    EXPECT_EQ(script.front(), "'self'");
    // 'self' and the three hashes, which leaves no room for a further source such as
    // 'unsafe-inline' or for a repeated hash.
    EXPECT_EQ(script.size(), 4u);
    EXPECT_EQ(hashes, expected);
    // The rest of the policy goes out as configured.
    EXPECT_EQ(sources_of(*page.content_policy, "default-src"), std::vector<std::string>{"'self'"});
    EXPECT_EQ(sources_of(*page.content_policy, "img-src"),
              (std::vector<std::string>{"'self'", "data:", "asset:", "http://asset.localhost"}));
}

TEST_F(AppProtocolTest, LookupAndFallbacks) {
    struct Case {
        const char* request;
        const char* served;
        const char* type;
        bool policy;
    };
    // An unknown path gets the index page, even if it looks like a script name. Percent escapes
    // are decoded and a trailing slash is ignored in the lookup, so "%2D" finds the file with "-".
    // In this table only the HTML page carries a policy.
    const Case cases[] = {
        {"/", "/index.html", "text/html", true},
        {"", "/index.html", "text/html", true},
        {"/index.html", "/index.html", "text/html", true},
        {"/settings", "/index.html", "text/html", true},
        {"/settings/", "/index.html", "text/html", true},
        {"/assets/missing-0000.js", "/index.html", "text/html", true},
        {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon", false},
        {"/assets/index-stub0001.css", "/assets/index-stub0001.css", "text/css", false},
        {"/assets/index%2Dstub0001.js", "/assets/index-stub0001.js", "text/javascript", false},
        {"/assets/window-stub0001.js/", "/assets/window-stub0001.js", "text/javascript", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const ServedAsset served = protocol.serve(c.request);
        ASSERT_TRUE(served.found);
        EXPECT_EQ(served.path, c.served);
        EXPECT_EQ(served.content_type, c.type);
        EXPECT_EQ(served.content_policy.has_value(), c.policy);
        if (c.policy) {
            // Pages carry their fresh nonce, so only their content is compared.
            EXPECT_NE(served.bytes.find("<div id=\"app\"></div>"), std::string::npos);
        } else {
            // The size in the asset table is the unpacked one, so it equals the number of bytes
            // served.
            EXPECT_EQ(served.bytes.size(), assets.find(c.served)->size);
        }
    }
}

TEST(ContentPolicyTest, NoncesAreDecimal64BitNumbersOnePerPlaceholder) {
    // The largest 64-bit value shows that nonces are printed as unsigned decimals: a signed
    // conversion would give -1.
    std::uint64_t next = 18446744073709551615ull;
    // Returns the current value and then counts down, so the first placeholder gets the number
    // ending in 615 and the second the one ending in 614.
    const NonceSource counting = [&] { return next--; };
    std::string page =
        "<style nonce=\"__ORVANE_STYLE_NONCE__\"></style><style nonce=\"__ORVANE_STYLE_NONCE__\">";
    // Rewrites page in place and returns the header. With an empty third argument script-src goes
    // out as it came, while style-src gains 'self' in front and the nonces, in page order, at the
    // end.
    const auto header = complete_content_policy(
        parse_content_policy("style-src 'unsafe-inline'; script-src;"), page, {}, counting);
    EXPECT_EQ(
        page,
        "<style nonce=\"18446744073709551615\"></style><style nonce=\"18446744073709551614\">");
    EXPECT_EQ(header,
              "style-src 'self' 'unsafe-inline' 'nonce-18446744073709551615' "
              "'nonce-18446744073709551614'; "
              "script-src;");
}

TEST(ContentPolicyTest, PercentDecodingRepairsInvalidUtf8) {
    EXPECT_EQ(percent_decode_lossy("/a%20b/%E4%BD%A0"), "/a b/\xE4\xBD\xA0");
    // The byte FF is never valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. "%zz" is not a hex
    // escape and stays as written.
    EXPECT_EQ(percent_decode_lossy("/%FF%zz"), "/\xEF\xBF\xBD%zz");
    // The byte variant does no such repair: FF comes through unchanged.
    EXPECT_EQ(percent_decode_bytes("%2Fhome%2F%FF"), "/home/\xFF");
}

}  // namespace
}  // namespace orvane::platform
