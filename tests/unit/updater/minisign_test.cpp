// Signatures made by the minisign tool, checked by the updater's verifier:
// both algorithms pass, and every forgery the format allows is refused.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>

#include "support/minisign_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvane::updater {
namespace {

using testing::base64;
using testing::minisign_sign;
using testing::MinisignKey;

Blake2b512 hash_of(const std::string& bytes) {
    // The digest length passed on is the array's own size, and no key is used, so this is the
    // plain hash that a prehashed signature covers.
    Blake2b512 out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    // The span only points into the string, which must outlive it.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The signature file with line `index` (0-based) replaced.
std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
    // Text is collected up to each newline, so anything after the last newline is dropped. The
    // signature text must therefore end in a newline to keep its last line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = sig.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(sig.substr(start, at - start));
    // An index beyond the last line throws here instead of leaving the signature unchanged.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Returns the line without its newline; the index is 0-based and must name a line that exists.
std::string line_of(const std::string& sig, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = sig.find('\n', start) + 1;
    return sig.substr(start, sig.find('\n', start) - start);
}

class MinisignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        key = MinisignKey::create(dir.path(), "release");
        other = MinisignKey::create(dir.path(), "other");
        file = dir / "package";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool reads it for signing.
        std::ofstream(file, std::ios::binary) << content;
        auto parsed = parse_public_key(key.pubkey_setting());
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        pubkey = parsed.value();
    }
    // Takes the signature file as plain text and encodes it first, because the parser expects the
    // whole file in base64. The verifier gets both the hash and the bytes of the same data, as a
    // prehashed signature covers the former and a legacy one the latter. A parse error is passed
    // on as the result.
    core::Result<void> check(const std::string& signature_file, const std::string& data) {
        auto sig = parse_signature(base64(signature_file));
        if (!sig.ok()) return core::fail(sig.error());
        return verify(pubkey, sig.value(), hash_of(data), bytes_of(data));
    }

    testing::TempDir dir;
    MinisignKey key, other;
    std::filesystem::path file;
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // escape. The 19 is 1 byte for the escape plus 18 for the text.
    std::string content = std::string(
                              "\x7f"
                              "ELF package bytes\n",
                              19) +
                          std::string(5000, 'x');
    PublicKey pubkey;
};

TEST_F(MinisignTest, BothAlgorithmsOfTheToolVerify) {
    EXPECT_EQ(key_id_text(pubkey.key_id), key.key_id());
    const auto prehashed = minisign_sign(key, file, "timestamp:1 file:package hashed");
    EXPECT_EQ(parse_signature(base64(prehashed)).value().algorithm, SignatureAlgorithm::Prehashed);
    EXPECT_TRUE(check(prehashed, content).ok()) << check(prehashed, content).error();
    // The last argument asks the tool for the legacy form, which signs the bytes themselves.
    const auto legacy = minisign_sign(key, file, "timestamp:1 file:package", true);
    EXPECT_EQ(parse_signature(base64(legacy)).value().algorithm, SignatureAlgorithm::Legacy);
    EXPECT_TRUE(check(legacy, content).ok()) << check(legacy, content).error();
    // The bare key line is a key too.
    const auto line = line_of(testing::read_file(key.public_key), 1);
    EXPECT_TRUE(parse_public_key(line).ok());
}

TEST_F(MinisignTest, ForgeriesAreRefused) {
    const auto good = minisign_sign(key, file, "timestamp:1 file:package hashed");
    const auto legacy = minisign_sign(key, file, "timestamp:1 file:package", true);
    std::string tampered = content;
    // Index 100 lies in the run of "x", so one bit turns an "x" into a "y" and the length stays
    // the same.
    tampered[100] ^= 1;

    EXPECT_FALSE(check(good, tampered).ok());
    EXPECT_FALSE(check(legacy, tampered).ok());
    // Another key: its id differs.
    const auto by_other = minisign_sign(other, file, "timestamp:1 file:package hashed");
    const auto refused = check(by_other, content);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("another key"), std::string::npos) << refused.error();
    // Another key that claims our key id still fails on the signature.
    std::string claimed;
    {
        // A decoded signature line has 74 bytes: 2 for the algorithm, 8 for the key id and 64 for
        // the signature.
        std::vector<std::uint8_t> raw(74);
        size_t len = 0;
        const auto l = line_of(by_other, 1);
        ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), l.data(), l.size(), nullptr, &len,
                                    nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        // Only the id is replaced. The signature bytes remain those of the other key, so the id
        // comparison passes and the signature check has to refuse.
        std::memcpy(raw.data() + 2, pubkey.key_id.data(), 8);
        claimed = base64(std::string(raw.begin(), raw.end()));
    }
    EXPECT_FALSE(check(with_line(by_other, 1, claimed), content).ok());
    // An edited trusted comment breaks the global signature.
    const auto edited = with_line(good, 2, "trusted comment: timestamp:2 file:package hashed");
    const auto edit_refused = check(edited, content);
    ASSERT_FALSE(edit_refused.ok());
    EXPECT_NE(edit_refused.error().find("trusted comment"), std::string::npos);
    // An algorithm other than the two.
    {
        std::vector<std::uint8_t> raw(74);
        size_t len = 0;
        const auto l = line_of(good, 1);
        ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), l.data(), l.size(), nullptr, &len,
                                    nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        // Changes the second algorithm byte and leaves the id and signature alone. Parsing alone
        // must refuse this, before a key is involved.
        raw[1] = 'X';
        const auto unknown = with_line(good, 1, base64(std::string(raw.begin(), raw.end())));
        const auto parsed = parse_signature(base64(unknown));
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error().find("unsupported algorithm"), std::string::npos);
    }
    // Not a signature file at all.
    EXPECT_FALSE(parse_signature(base64("untrusted comment: x\n")).ok());
    EXPECT_FALSE(parse_signature("%%%").ok());
    // The key line is valid base64 but holds only two bytes, far too few for a key.
    EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\nRWQ=\n")).ok());
}

}  // namespace
}  // namespace orvane::updater
