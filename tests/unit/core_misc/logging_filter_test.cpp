#include <gtest/gtest.h>

#include "core/logging/filter.hpp"

using orvane::core::logging::Filter;
namespace level = spdlog::level;

namespace {

struct Case {
    const char* directives;
    const char* target;
    level::level_enum expected;
};

TEST(LogFilter, DirectiveTable) {
    const Case cases[] = {
        // No valid directive: warn for everything.
        {"", "orvane::settings", level::warn},
        {"bogus", "orvane::settings", level::warn},
        {"orvane::audio=loud", "orvane::audio", level::warn},
        {"=debug", "orvane", level::warn},
        {" , ,", "orvane", level::warn},
        // A bare level applies to every target; letter case does not matter.
        {"info", "orvane::settings", level::info},
        {"DEBUG", "anything", level::debug},
        {"off", "orvane", level::off},
        {"error", "orvane", level::err},
        {"trace", "orvane", level::trace},
        {"info,debug", "orvane", level::debug},  // the last bare level wins
        // Invalid directives are skipped, the valid ones still apply.
        {"bogus,info", "orvane", level::info},
        {"info,orvane::x=nope,verbose", "orvane::x", level::info},
        // Target directives: the longest matching prefix wins, order does not matter.
        {"warn,orvane::audio=debug", "orvane::audio::recorder", level::debug},
        {"warn,orvane::audio=debug", "orvane::settings", level::warn},
        {"orvane=info,orvane::audio=trace", "orvane::audio", level::trace},
        {"orvane::audio=trace,orvane=info", "orvane::audio", level::trace},
        {"orvane::audio=trace,orvane=info", "orvane::network", level::info},
        {" warn , orvane::audio = debug ", "orvane::audio", level::debug},
        {"orvane=info,orvane=error", "orvane::x", level::err},  // same target: the later one
        // Only target directives: other targets get nothing.
        {"orvane::audio=debug", "orvane::settings", level::off},
        {"orvane::audio=debug", "orvane::audio", level::debug},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Filter::parse(c.directives).level_for(c.target), c.expected)
            << "directives \"" << c.directives << "\", target " << c.target;
    }
}

TEST(LogFilter, EnabledComparesSeverity) {
    const Filter def;
    EXPECT_TRUE(def.enabled("orvane", level::err));
    EXPECT_TRUE(def.enabled("orvane", level::warn));
    EXPECT_FALSE(def.enabled("orvane", level::info));
    EXPECT_FALSE(def.enabled("orvane", level::debug));

    const auto off = Filter::parse("off");
    EXPECT_FALSE(off.enabled("orvane", level::critical));
    EXPECT_FALSE(off.enabled("orvane", level::err));

    const auto trace = Filter::parse("trace");
    EXPECT_TRUE(trace.enabled("orvane", level::trace));
}

}  // namespace
