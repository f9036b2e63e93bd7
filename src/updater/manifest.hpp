#pragma once

// The update manifest, fetched from the configured endpoint:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// or with `url` and `signature` at the top level instead of `platforms`.
// `signature` is the base64 of the whole minisign signature file of the
// package, which is the program's executable itself.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "updater/semver.hpp"

namespace orvane::updater {

// This build's entry in `platforms`, and what {{target}} and {{arch}} stand for.
inline constexpr std::string_view target_name = "linux";
inline constexpr std::string_view arch_name = "x86_64";
inline constexpr std::string_view platform_key = "linux-x86_64";

struct Manifest {
    SemVer version;
    std::string version_text;  // as the manifest wrote it
    std::string notes;
    std::optional<std::string> pub_date;
    // This platform's package; absent when the manifest has none for it.
    std::optional<std::string> url;
    std::optional<std::string> signature;
    nlohmann::json raw;
};

// Fails on text that is not JSON, a missing or invalid `version`, and fields
// of the wrong type.
core::Result<Manifest> parse_manifest(std::string_view body);

// The endpoint with {{target}} and {{arch}} replaced.
std::string expand_endpoint(std::string_view endpoint);

}  // namespace orvane::updater
