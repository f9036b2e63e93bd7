/*
 * Fixes the JSON forms of the vocabulary records: entries as stored in the file, the sync request
 * and response, the sync time, and the items of a batch. Texts are read into records and checked
 * field by field or by their error, and records are written out and compared byte for byte. A
 * stored entry must have a known category, whereas sync and batch records take it as free text and
 * leave parsing to their users. Since existing files and the server depend on these forms, a
 * renamed, reordered or newly required field shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/clock.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "vocabulary/vocabulary_records.hpp"

namespace orvane::vocabulary {
namespace {

namespace json = core::json;

TEST(VocabularyRecords, EntryWithOnlyTermAndCategoryTakesDefaults) {
    // A missing creation time becomes the current time, so it can only be checked as lying between
    // two clock readings around the call.
    const auto before = core::unix_now_secs();
    // The category is given in its tagged form, an object with the name as key and null as value,
    // which reads the same as the plain text. A null display_as counts as absent, and the unknown
    // field is skipped with all it contains.
    auto r = json::read_text<std::vector<VocabularyEntry>>(
        R"([{"term":"Kubernetes","category":{"phrase":null},"display_as":null,"extra":[1,{"a":2}]}])");
    const auto after = core::unix_now_secs();
    ASSERT_TRUE(r.ok()) << r.error();
    const VocabularyEntry& e = r.value().at(0);
    EXPECT_FALSE(e.id);
    EXPECT_EQ(e.term, "Kubernetes");
    EXPECT_EQ(e.category, VocabularyCategory::Phrase);
    EXPECT_FALSE(e.display_as);
    EXPECT_FALSE(e.last_used_at);
    EXPECT_FALSE(e.note);
    EXPECT_EQ(e.usage_count, 0u);
    EXPECT_TRUE(e.enabled);
    EXPECT_GE(e.created_at, before);
    EXPECT_LE(e.created_at, after);
    // The two defaults must agree. Separate clock readings could differ when a second passes
    // between them.
    EXPECT_EQ(e.updated_at, e.created_at);
    // Written back: id null, the absent optionals left out, the tagged
    // category as its plain text.
    EXPECT_EQ(
        json::write_compact(e),
        R"({"id":null,"term":"Kubernetes","category":"phrase","usage_count":0,"enabled":true,"created_at":)" +
            std::to_string(e.created_at) + R"(,"updated_at":)" + std::to_string(e.updated_at) +
            "}");
}

TEST(VocabularyRecords, EntryRejections) {
    struct Case {
        const char* text;
        // Null means only that reading must fail; the text is then not compared.
        const char* error;
    };
    // Columns count from 1 and give the place where the reader noticed the problem. A missing
    // field is noticed at the closing brace, so the 19 characters of the first text give column
    // 19; a repeated field is noticed at the end of its second key, here column 18. 4294967296 is
    // one more than a u32 can hold.
    const Case cases[] = {
        {R"({"category":"term"})", "missing field `term` at line 1 column 19"},
        {R"({"term":"a"})", "missing field `category` at line 1 column 12"},
        {R"({"term":null,"category":"term"})",
         "invalid type: null, expected a string at line 1 column 12"},
        {R"({"term":"a","category":"Term"})",
         "unknown variant `Term`, expected one of `name`, `term`, `abbreviation`, `correction`, "
         "`phrase` at line 1 column 29"},
        {R"({"term":"a","category":null})", nullptr},
        {R"({"term":"a","category":{"term":1}})", nullptr},
        {R"({"term":"a","category":"term","enabled":null})",
         "invalid type: null, expected a boolean at line 1 column 44"},
        {R"({"term":"a","category":"term","usage_count":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 54"},
        {R"({"term":"a","category":"term","usage_count":null})", nullptr},
        {R"({"term":"a","category":"term","created_at":-1})", nullptr},
        {R"({"term":"a","category":"term","updated_at":1.5})", nullptr},
        {R"({"term":"a","category":"term","last_used_at":1e3})", nullptr},
        {R"({"term":"a","term":"b","category":"term"})",
         "duplicate field `term` at line 1 column 18"},
        {R"({"id":5,"term":"a","category":"term"})", nullptr},
    };
    for (const auto& c : cases) {
        auto r = json::read_text<VocabularyEntry>(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        if (c.error) {
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    // One bad element fails the whole list.
    EXPECT_FALSE(json::read_text<std::vector<VocabularyEntry>>(
                     R"([{"term":"a","category":"term"},{"term":"b","category":"Name"}])")
                     .ok());
}

TEST(VocabularyRecords, FullEntryRoundTripsInDeclarationOrder) {
    // The two large numbers are the greatest u32 and u64 values, so a detour through a signed or
    // floating-point type would change them. The keys stand in the order the writer uses, which
    // lets the same text serve as input and as expected output.
    const std::string text =
        R"({"id":"x-1","term":"PR","display_as":"pull request","category":"abbreviation","usage_count":4294967295,)"
        R"("last_used_at":18446744073709551615,"note":"","enabled":false,"created_at":1,"updated_at":2})";
    auto r = json::read_text<VocabularyEntry>(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().note, std::string());  // an empty note stays a note
    EXPECT_EQ(json::write_compact(r.value()), text);
}

TEST(VocabularyRecords, FileFormIsPrettyWithoutTrailingNewline) {
    VocabularyEntry e;
    e.id = "id-1";
    e.term = "张三";
    e.category = VocabularyCategory::Name;
    e.created_at = 10;
    e.updated_at = 11;
    // The three unset optionals give no lines at all, and the Chinese term is written as it is and
    // not as escapes.
    EXPECT_EQ(json::write_pretty(std::vector<VocabularyEntry>{e}),
              "[\n"
              "  {\n"
              "    \"id\": \"id-1\",\n"
              "    \"term\": \"张三\",\n"
              "    \"category\": \"name\",\n"
              "    \"usage_count\": 0,\n"
              "    \"enabled\": true,\n"
              "    \"created_at\": 10,\n"
              "    \"updated_at\": 11\n"
              "  }\n"
              "]");
    // An empty list has no line break inside; clearing the vocabulary leaves exactly these two
    // characters in the file.
    EXPECT_EQ(json::write_pretty(std::vector<VocabularyEntry>{}), "[]");
}

TEST(VocabularyRecords, NewEntryHasRandomIdAndEqualTimes) {
    const auto a = new_vocabulary_entry("abc", VocabularyCategory::Term);
    const auto b = new_vocabulary_entry("abc", VocabularyCategory::Term);
    ASSERT_TRUE(a.id);
    // The text form of a random (version 4) UUID: 36 characters with hyphens, and the version
    // digit at index 14, right after the second hyphen.
    EXPECT_EQ(a.id->size(), 36u);
    EXPECT_EQ((*a.id)[14], '4');
    // The id does not depend on the content, so equal terms in the same category still get
    // different ids.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.created_at, a.updated_at);
    EXPECT_EQ(a.usage_count, 0u);
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(a.display_as || a.note || a.last_used_at);
}

TEST(VocabularyRecords, WireFormCarriesNoLocalFigures) {
    // The usage figures and times get values other than their defaults, so any that slipped into
    // the request would show in the text below.
    VocabularyEntry with;
    with.id = "a";
    with.term = "t";
    with.display_as = "T";
    with.note = "n";
    with.category = VocabularyCategory::Correction;
    with.enabled = false;
    with.usage_count = 9;
    with.last_used_at = 5;
    with.created_at = 1;
    with.updated_at = 2;
    // Has no id, which the request leaves out, whereas the file form writes it as null.
    VocabularyEntry without;
    without.term = "u";
    VocabularySyncRequest request{
        vocabulary_entry_to_api(std::vector<VocabularyEntry>{with, without}), std::nullopt};
    EXPECT_EQ(
        json::write_compact(request),
        R"({"local_changes":[{"id":"a","term":"t","display_as":"T","category":"correction","note":"n","enabled":false},)"
        R"({"term":"u","category":"term","enabled":true}],"last_sync_time":null})");
    // With a time the field holds the text itself; without one, as above, it is still written, as
    // null.
    EXPECT_EQ(json::write_compact(VocabularySyncRequest{{}, std::string("s1")}),
              R"({"local_changes":[],"last_sync_time":"s1"})");
}

TEST(VocabularyRecords, SyncResponseReading) {
    // The unknown category passes, because reading only asks for text and the merge deals with its
    // meaning. Times from the server are text too, not numbers as in the file, and the unknown
    // fields "n" and "extra" are ignored.
    auto ok = json::read_text<VocabularySyncResponse>(
        R"({"server_changes":[{"id":null,"term":"x","category":"slang","enabled":true,"created_at":"2026","updated_at":null,"n":1}],)"
        R"("deleted_ids":["a"],"sync_time":"t","extra":{}})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value().server_changes.at(0).category, "slang");
    EXPECT_EQ(ok.value().server_changes.at(0).created_at, std::string("2026"));
    EXPECT_FALSE(ok.value().server_changes.at(0).id);
    EXPECT_EQ(ok.value().deleted_ids, std::vector<std::string>{"a"});

    // Each text spoils one thing in an otherwise good response. Note that enabled must be present
    // in a server change, while a stored entry without it counts as enabled.
    const char* failing[] = {
        R"({"server_changes":[],"sync_time":"t"})",
        R"({"server_changes":[],"deleted_ids":[],"sync_time":null})",
        R"({"server_changes":null,"deleted_ids":[],"sync_time":"t"})",
        R"({"server_changes":[{"term":"x","category":"term"}],"deleted_ids":[],"sync_time":"t"})",
        R"({"server_changes":[{"term":"x","category":"term","enabled":null}],"deleted_ids":[],"sync_time":"t"})",
        R"({"server_changes":[{"term":"x","category":5,"enabled":true}],"deleted_ids":[],"sync_time":"t"})",
        R"({"server_changes":[],"deleted_ids":[1],"sync_time":"t"})",
    };
    for (const char* text : failing)
        EXPECT_FALSE(json::read_text<VocabularySyncResponse>(text).ok()) << text;
    // The first text is 37 characters long, and the missing list is noticed at its closing brace.
    EXPECT_EQ(json::read_text<VocabularySyncResponse>(failing[0]).error(),
              "missing field `deleted_ids` at line 1 column 37");
}

TEST(VocabularyRecords, SyncTimeForms) {
    EXPECT_EQ(json::write_compact(SyncTime{std::string("2026-12-15T12:00:00Z")}),
              R"({"last_sync_at":"2026-12-15T12:00:00Z"})");
    // A missing field and a null one both read as no sync time, so neither is an error.
    for (const char* text : {"{}", R"({"last_sync_at":null})"}) {
        auto r = json::read_text<SyncTime>(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_FALSE(r.value().last_sync_at) << text;
    }
}

TEST(VocabularyRecords, BatchItemIsExactlyFourValues) {
    // Reads from an already parsed value and not from text, which is why the errors below carry no
    // line and column.
    auto ok = json::read_value<std::vector<VocabularyBatchItem>>(
        nlohmann::json::parse(R"([["abc","term",null,null],["x","Name","X","n"]])"));
    ASSERT_TRUE(ok.ok()) << ok.error();
    // The category stays "Name" as typed; batch_add_vocabulary parses it later, so one bad
    // category can't fail the reading of the whole list.
    EXPECT_EQ(ok.value().at(1),
              (VocabularyBatchItem{"x", "Name", std::string("X"), std::string("n")}));

    struct Case {
        const char* value;
        const char* error;
    };
    // Too few and too many values are worded differently. Term and category must be strings, so
    // null is refused there, while the display form and the note accept null but no other type
    // than a string.
    const Case cases[] = {
        {R"(["abc","term",null])", "invalid length 3, expected a tuple of size 4"},
        {R"(["abc","term",null,null,null])", "invalid length 5, expected fewer elements in array"},
        {R"({"term":"abc"})", "invalid type: map, expected a tuple of size 4"},
        {R"([1,"term",null,null])", "invalid type: integer `1`, expected a string"},
        {R"(["abc","term",2,null])", "invalid type: integer `2`, expected a string"},
        {R"(["abc",null,null,null])", "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = json::read_value<VocabularyBatchItem>(nlohmann::json::parse(c.value));
        ASSERT_FALSE(r.ok()) << c.value;
        EXPECT_EQ(r.error(), c.error) << c.value;
    }
}

}  // namespace
}  // namespace orvane::vocabulary
