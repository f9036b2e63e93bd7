/*
 * Checks the store that keeps power modes in memory and mirrors each change to a JSON file.
 * Changes go through the command functions or straight to the store, and the tests compare the
 * answer, the store and the file to see that the three agree. They cover the rules on names, the
 * default flag and deletion, and the order in which errors are reported. Two more tests load from
 * prepared folders to pin what happens with missing, damaged or unwritable files.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/power_mode.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orvane;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;
namespace cmd = orvane::commands::power_mode;
using orvane::power_mode::PowerModeConfig;
using orvane::power_mode::PowerModeStorage;

// dir is declared before store because the store is loaded from its path and must not outlive it.
class PowerModeStore : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<PowerModeStorage> store = PowerModeStorage::load(dir.path());

    // Returns a copy of the new mode as it was on creation, so a test can compare it with the
    // later state. Names must be unique within a test.
    PowerModeConfig make(const std::string& name) {
        auto created = store->create(name, "🙂", std::nullopt);
        EXPECT_TRUE(created.ok()) << created.error();
        return created.value();
    }
    // Parses the file afresh instead of asking the store, so it shows what the next start would
    // load.
    std::vector<PowerModeConfig> file_modes() const {
        auto read = core::json::read_text<std::vector<PowerModeConfig>>(
            read_file(dir / "power_modes.json"));
        EXPECT_TRUE(read.ok()) << read.error();
        return read.ok() ? read.value() : std::vector<PowerModeConfig>{};
    }
    std::string file() const { return read_file(dir / "power_modes.json"); }
};

// One mode exists already, so the new one can be seen to land at the end of the list.
TEST_F(PowerModeStore, CreateAnswersTheNewModeAndAppendsItToTheFile) {
    make("Home");
    auto answer = cmd::create_power_mode(store, "Work", "💼", std::string("briefcase"));
    ASSERT_TRUE(answer.ok());
    const auto created = core::json::read_text<PowerModeConfig>(answer.value()).value();
    // Identifiers are random version 4 UUIDs in lowercase: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        created.id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // Both times are the same on a new mode, so a later difference means that it was changed.
    EXPECT_EQ(created.created_at, created.updated_at);
    // The answer is compact JSON with every key, unset settings as null. It is built here from the
    // parsed id and times, as those vary from run to run.
    EXPECT_EQ(
        answer.value(),
        R"({"id":")" + created.id +
            R"(","name":"Work","emoji":"💼","icon":"briefcase","app_configs":[],"url_configs":[],)"
            R"("settings":{"asr_language":null,"auto_punctuation":null,"audio_encoding":null,)"
            R"("recording_mode":null,"input_device":null,"preferred_ai_provider":null,)"
            R"("preferred_ai_model":null,"preferred_asr_provider":null,"asr_hotwords":null,)"
            R"("asr_prompt":null,"prompt_preset":null,"prompt_template_id":null,)"
            R"("llm_system_prompt":null,"vocabulary":null},"is_enabled":true,"is_default":false,)"
            R"("created_at":)" +
            std::to_string(created.created_at) + R"(,"updated_at":)" +
            std::to_string(created.updated_at) + "}");
    auto stored = file_modes();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.back(), created);
    // The file is pretty-printed while the command answers are compact, both from the same list.
    EXPECT_EQ(file(), core::json::write_pretty(store->get_all()));
    EXPECT_EQ(cmd::get_power_modes(store), core::json::write_compact(store->get_all()));
    EXPECT_EQ(cmd::get_power_mode(store, created.id), answer.value());
    // An unknown id is answered with null and not with an error, unlike the commands that change a
    // mode.
    EXPECT_EQ(cmd::get_power_mode(store, "nope"), "null");
}

// Names are neither trimmed nor folded in case, and an empty name is allowed.
TEST_F(PowerModeStore, NamesAreUniqueByteForByte) {
    make("Work");
    auto again = cmd::create_power_mode(store, "Work", "x", std::nullopt);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "配置名称已存在: Work");
    EXPECT_TRUE(store->create("work", "x", std::nullopt).ok());
    EXPECT_TRUE(store->create(" Work", "x", std::nullopt).ok());
    EXPECT_TRUE(store->create("", "x", std::nullopt).ok());
    // "Work", "work", " Work" and "" make four; the refused duplicate added nothing.
    EXPECT_EQ(store->get_all().size(), 4u);
}

// An update replaces the stored mode as a whole, except for the default flag, which has a command
// of its own.
TEST_F(PowerModeStore, UpdateKeepsTheDefaultFlagAndTakesTheRest) {
    auto a = make("A");
    auto b = make("B");
    auto edited = a;
    edited.is_default = true;  // ignored
    edited.is_enabled = false;
    // The creation time is taken from the caller as it comes and is not protected.
    edited.created_at = 5;
    edited.url_configs = {{"u1", "example.com"}};
    auto answer = cmd::update_power_mode(store, edited);
    ASSERT_TRUE(answer.ok()) << answer.error();
    auto stored = store->get_by_id(a.id).value();
    EXPECT_FALSE(stored.is_default);
    EXPECT_FALSE(stored.is_enabled);
    EXPECT_EQ(stored.created_at, 5);
    EXPECT_EQ(stored.url_configs.size(), 1u);
    EXPECT_EQ(answer.value(), core::json::write_compact(stored));
    // The edited mode keeps its place in the list, here the front.
    EXPECT_EQ(file_modes().front(), stored);

    // A mode does not clash with its own name, so saving it again unchanged works.
    auto same_name = stored;
    EXPECT_TRUE(store->update(same_name).ok());

    auto clash = stored;
    clash.name = "B";
    EXPECT_EQ(store->update(clash).error(), "配置名称已存在: B");
    // With a free name the unknown id is what gets reported; with a taken name it is the name,
    // even though the id is wrong too.
    auto unknown = stored;
    unknown.id = "missing";
    unknown.name = "Fresh";
    EXPECT_EQ(store->update(unknown).error(), "未找到配置: missing");
    unknown.name = "B";  // the name check comes first
    EXPECT_EQ(store->update(unknown).error(), "配置名称已存在: B");
    // None of the failed updates touched the other mode.
    EXPECT_EQ(store->get_all()[1], b);
}

// At most one mode is the default. Having none is allowed, and the tests below pass through that
// state.
TEST_F(PowerModeStore, DeleteDefaultAndToggle) {
    auto only = make("Only");
    ASSERT_TRUE(cmd::set_default_power_mode(store, only.id).ok());
    // Refused because it is both the default and the only mode left; either one alone would not
    // stop the deletion.
    EXPECT_EQ(cmd::delete_power_mode(store, only.id).error(), "无法删除唯一的默认配置");
    EXPECT_EQ(cmd::delete_power_mode(store, "x").error(), "未找到配置: x");
    EXPECT_EQ(cmd::set_default_power_mode(store, "x").error(), "未找到配置: x");
    // A failed attempt to set the default must not clear the current one first.
    EXPECT_TRUE(store->get_by_id(only.id)->is_default);

    auto other = make("Other");
    ASSERT_TRUE(cmd::set_default_power_mode(store, other.id).ok());
    auto modes = file_modes();
    // Setting a new default takes the flag from the old one in the same save.
    EXPECT_FALSE(modes[0].is_default);
    EXPECT_TRUE(modes[1].is_default);
    // The default may go while others exist; none takes its place.
    ASSERT_TRUE(cmd::delete_power_mode(store, other.id).ok());
    ASSERT_EQ(store->get_all().size(), 1u);
    EXPECT_FALSE(store->get_all()[0].is_default);
    // The same mode that could not be deleted above may go now, because it lost the flag. The list
    // is then empty and the file holds "[]".
    ASSERT_TRUE(cmd::delete_power_mode(store, only.id).ok());
    EXPECT_EQ(file(), "[]");

    auto t = make("T");
    // The answer is the new state as JSON text. New modes start enabled, so the first toggle gives
    // "false".
    EXPECT_EQ(cmd::toggle_power_mode_enabled(store, t.id).value(), "false");
    EXPECT_TRUE(store->enabled_configs().empty());
    EXPECT_EQ(cmd::toggle_power_mode_enabled(store, t.id).value(), "true");
    // Toggling is not an edit: the time of the last update stays as it was.
    EXPECT_EQ(store->get_by_id(t.id)->updated_at, t.updated_at);
    EXPECT_EQ(cmd::toggle_power_mode_enabled(store, "x").error(), "未找到配置: x");

    core::logging::CaptureLog capture;
    // The file is removed so that its return proves a write took place.
    std::filesystem::remove(dir / "power_modes.json");
    ASSERT_TRUE(cmd::clear_default_power_mode(store).ok());
    EXPECT_TRUE(
        std::filesystem::exists(dir / "power_modes.json"));  // rewritten even with no default
    EXPECT_TRUE(capture.contains(spdlog::level::info, "Cleared default power mode"));
}

// The active mode is looked up by the session's id at each call. The session is not ended here;
// removing its mode is enough to get null.
TEST_F(PowerModeStore, ActiveModeFollowsTheSession) {
    EXPECT_EQ(cmd::get_active_power_mode(store), "null");
    auto a = make("A");
    store->begin_session(a.id, {});
    EXPECT_EQ(cmd::get_active_power_mode(store), core::json::write_compact(a));
    ASSERT_TRUE(store->remove(a.id).ok());
    EXPECT_EQ(cmd::get_active_power_mode(store), "null");
}

// Three starts on the same folder: no files, a readable list with a leftover session, and a list
// that fails to parse. Each block ends its store and log capture before the next begins.
TEST(PowerModeStoreLoad, FilesAtStartUp) {
    TempDir dir;
    {
        core::logging::CaptureLog capture;
        auto store = PowerModeStorage::load(dir.path());
        EXPECT_TRUE(store->get_all().empty());
        // A first start is a normal case, so nothing is logged and no empty file is written.
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "power_modes.json"));
    }
    // Two modes of one name load as they are; a third of that name is refused.
    write_file(dir / "power_modes.json",
               R"([{"id":"1","name":"X","emoji":"a"},{"id":"2","name":"X","emoji":"b"}])");
    // The leftover session is removed without being read, so unreadable content makes no
    // difference.
    write_file(dir / "power_mode_session.json", "not even json");
    {
        core::logging::CaptureLog capture;
        auto store = PowerModeStorage::load(dir.path());
        EXPECT_EQ(store->get_all().size(), 2u);
        EXPECT_TRUE(capture.contains(spdlog::level::info, "Loaded 2 power mode configurations"));
        EXPECT_TRUE(capture.contains(spdlog::level::info,
                                     "Found abandoned power mode session, clearing..."));
        EXPECT_FALSE(std::filesystem::exists(dir / "power_mode_session.json"));
        EXPECT_FALSE(store->current_session().has_value());
        // Uniqueness is checked on changes and not on loading, so both modes named X stay but no
        // new one can join them.
        EXPECT_EQ(store->create("X", "c", std::nullopt).error(), "配置名称已存在: X");
    }
    // One bad trigger fails the whole file; the file stays until the next change.
    const std::string bad = R"([{"id":"1","name":"X","emoji":"a","app_configs":[{"id":"t"}]}])";
    write_file(dir / "power_modes.json", bad);
    {
        core::logging::CaptureLog capture;
        auto store = PowerModeStorage::load(dir.path());
        // The mode itself is complete and only its trigger lacks a field, yet no part of the file
        // is taken over.
        EXPECT_TRUE(store->get_all().empty());
        EXPECT_TRUE(capture.contains(
            spdlog::level::err,
            "Failed to parse power modes file: missing field `bundle_identifier` at line 1"));
        // Loading does not overwrite the damaged file, so its content can still be rescued by
        // hand.
        EXPECT_EQ(read_file(dir / "power_modes.json"), bad);
    }
}

// Contrasts a folder that is merely absent, which saving creates, with one that cannot be created.
TEST(PowerModeStoreLoad, SaveCreatesTheFolderAndAFailedWriteKeepsTheChange) {
    TempDir dir;
    // Loading does not need the folder; both missing levels are made when the first mode is saved.
    auto store = PowerModeStorage::load(dir / "nested/deeper");
    ASSERT_TRUE(store->create("A", "a", std::nullopt).ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "nested/deeper/power_modes.json"));

    // A plain file where the data folder goes: the folder cannot be made.
    write_file(dir / "blocked", "");
    // A path cannot continue below a plain file, so creating "blocked/inner" fails on each save.
    auto blocked = PowerModeStorage::load(dir / "blocked/inner");
    core::logging::CaptureLog capture;
    // The call still succeeds: the mode is kept in memory and the failure goes only to the log, so
    // it would be gone after a restart.
    ASSERT_TRUE(blocked->create("B", "b", std::nullopt).ok());
    EXPECT_EQ(blocked->get_all().size(), 1u);
    EXPECT_TRUE(capture.contains(spdlog::level::err, "Failed to create storage directory: "));
}

}  // namespace
