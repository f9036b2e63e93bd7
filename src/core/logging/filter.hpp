#pragma once

#include <spdlog/common.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvane::core::logging {

// The level filter from comma-separated directives, each `level` or
// `target=level` with level one of off, error, warn, info, debug, trace
// (any letter case). An invalid directive is skipped. A target directive applies
// to every target that starts with it; the longest matching one wins, else the
// last bare level. Without any valid directive the filter is warn. When only
// target directives are given, other targets are off.
class Filter {
  public:
    Filter();  // warn for everything
    static Filter parse(std::string_view directives);

    // The least severe level that passes for the target (spdlog::level::off = nothing).
    spdlog::level::level_enum level_for(std::string_view target) const;
    bool enabled(std::string_view target, spdlog::level::level_enum level) const;

  private:
    struct Directive {
        std::string target;
        spdlog::level::level_enum level;
    };
    spdlog::level::level_enum default_level_;
    std::vector<Directive> targets_;  // longest target first
};

}  // namespace orvane::core::logging
