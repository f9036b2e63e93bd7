// Texts nested 100,000 levels deep (a few hundred kilobytes, well under any
// size cap) on every road by which outside text reaches a parser in the
// program: each is refused with a clear error, and nothing overflows the
// stack. The store files at start-up and the hand-over socket have tests of
// their own with the real program and the real socket.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/json/bounded_parse.hpp"
#include "core/json/reader.hpp"
#include "core/logging/capture.hpp"
#include "network/message_records.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "records/account_records.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "updater/manifest.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane {
namespace {

constexpr int kDepth = 100'000;

std::string deep_arrays() { return std::string(kDepth, '[') + std::string(kDepth, ']'); }

std::string deep_objects() {
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += "{\"a\":";
    text += "0";
    text.append(kDepth, '}');
    return text;
}

// The deep value as one member of an object that is otherwise what the road expects.
std::string inside(std::string_view head, const std::string& deep) {
    return std::string(head) + "\"deep\":" + deep + "}";
}

// Each road answers its error text, or "" when it accepted the text.
struct Road {
    const char* name;
    std::function<std::string(const std::string& deep)> read;
    const char* expected;  // in the error text
};

std::string error_of(const auto& result) { return result.ok() ? "" : result.error(); }

TEST(DeepTexts, EveryOutsideRoadRefusesA100000LevelText) {
    const Road roads[] = {
        {"a REST answer",
         [](const std::string& deep) {
             return error_of(core::json::read_text<records::LoginResponse>(
                 inside(R"({"access_token":"a","refresh_token":"r",)", deep)));
         },
         "recursion limit exceeded at line 1 column"},
        {"a message of the speech service",
         [](const std::string& deep) {
             return error_of(network::decode_json_message(inside(R"({"type":"x",)", deep)));
         },
         "recursion limit exceeded at line 1 column"},
        {"the update manifest",
         [](const std::string& deep) {
             return error_of(updater::parse_manifest(
                 inside(R"({"version":"9.0.0","url":"https://x/p","signature":"s",)", deep)));
         },
         "the update manifest is not valid JSON: nested deeper than 127 levels"},
        // What the page bridge and the single-instance socket parse with.
        {"a message of the page, a hand-over line",
         [](const std::string& deep) {
             return error_of(core::json::parse_bounded(inside(R"({"command":"x",)", deep)));
         },
         "nested deeper than 127 levels"},
        {"the credential store's secret",
         [](const std::string& deep) {
             testing::TempDir tmp;
             auto credentials = std::make_shared<platform::headless::MemoryCredentialStore>();
             credentials->put(token_storage::kKeyringService, token_storage::kKeyringUser,
                              inside(R"({"access_token":"a",)", deep),
                              token_storage::keyring_folder(tmp.path()));
             core::logging::CaptureLog log;
             token_storage::TokenStorage store(tmp.path(), credentials);
             if (store.has_token()) return std::string();
             for (const auto& line : log.lines()) {
                 if (line.message.starts_with("Failed to parse keyring data: "))
                     return line.message;
             }
             return std::string("no token and no error");
         },
         "Failed to parse keyring data: recursion limit exceeded at line 1 column"},
        {"vocabulary_sync.json",
         [](const std::string& deep) {
             testing::TempDir tmp;
             testing::write_file(tmp.path() / "vocabulary_sync.json",
                                 inside(R"({"last_sync_at":"2026-01-01T00:00:00Z",)", deep));
             vocabulary::VocabularyStorage store(tmp.path() / "vocabulary.json",
                                                 tmp.path() / "vocabulary_sync.json", {});
             // The mark is optional: a damaged one is as none.
             return store.load_sync_time() ? std::string() : std::string("no sync time");
         },
         "no sync time"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        for (const auto& deep : {deep_arrays(), deep_objects()}) {
            const auto error = road.read(deep);
            EXPECT_NE(error.find(road.expected), std::string::npos) << error;
        }
    }
}

TEST(DeepTexts, BoundedParseTakesTheReadersDepthAndKeepsNlohmannsErrors) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    ASSERT_TRUE(core::json::parse_bounded(nested(core::json::max_depth)).ok());
    EXPECT_EQ(core::json::parse_bounded(nested(core::json::max_depth + 1)).error(),
              "nested deeper than 127 levels");
    // Siblings do not add up.
    EXPECT_TRUE(core::json::parse_bounded("[" + nested(100) + "," + nested(100) + "]").ok());
    const auto broken = core::json::parse_bounded("{\"a\":");
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with("parse error at line 1, column 6")) << broken.error();
}

}  // namespace
}  // namespace orvane
