/*
 * Turns the fetched manifest text into a Manifest and fills the placeholders of the endpoint it is
 * fetched from. Parsing runs from the required `version` through the optional texts to the
 * package, and the first problem ends it with an error. A manifest without a package for this
 * platform still parses, with `url` and `signature` both empty.
 */
#include "updater/manifest.hpp"

#include "core/json/bounded_parse.hpp"

namespace orvane::updater {
namespace {

// `from` must not be empty, since an empty text is found at every position and the loop would not
// end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again. In
    // "a/{{arch}}/b" the match is at 2, "x86_64" goes in, and the next search starts at 8.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

core::Result<std::optional<std::string>> optional_string(const nlohmann::json& object,
                                                         const char* key) {
    const auto found = object.find(key);
    // A JSON null counts as absent, while a number or an object is an error.
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string())
        return core::fail(std::string("the update manifest's `") + key + "` is not a text");
    return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

std::string expand_endpoint(std::string_view endpoint) {
    return replace_all(replace_all(std::string(endpoint), "{{target}}", target_name), "{{arch}}",
                       arch_name);
}

core::Result<Manifest> parse_manifest(std::string_view body) {
    Manifest m;
    auto parsed_body = core::json::parse_bounded(body);
    if (!parsed_body.ok())
        return core::fail("the update manifest is not valid JSON: " + parsed_body.error());
    m.raw = std::move(parsed_body).value();
    if (!m.raw.is_object()) return core::fail("the update manifest is not a JSON object");
    const auto version = m.raw.find("version");
    if (version == m.raw.end() || !version->is_string())
        return core::fail("the update manifest has no `version`");
    m.version_text = version->get<std::string>();
    auto parsed = parse_semver(m.version_text);
    if (!parsed) return core::fail("the update manifest's version is invalid: " + m.version_text);
    m.version = std::move(*parsed);

    auto notes = optional_string(m.raw, "notes");
    if (!notes.ok()) return core::fail(notes.error());
    m.notes = notes.value().value_or("");
    auto date = optional_string(m.raw, "pub_date");
    if (!date.ok()) return core::fail(date.error());
    m.pub_date = std::move(date).value();

    // Points into m.raw, so m.raw must not change while `entry` is in use. Without `platforms` the
    // package is read from the top level.
    const nlohmann::json* entry = &m.raw;
    if (const auto platforms = m.raw.find("platforms"); platforms != m.raw.end()) {
        if (!platforms->is_object())
            return core::fail("the update manifest's `platforms` is not an object");
        const auto mine = platforms->find(std::string(platform_key));
        // Success, not an error: the version and notes are still usable.
        if (mine == platforms->end()) return m;
        if (!mine->is_object())
            return core::fail("the update manifest's platform entry is not an object");
        entry = &*mine;
    }
    auto url = optional_string(*entry, "url");
    if (!url.ok()) return core::fail(url.error());
    auto signature = optional_string(*entry, "signature");
    if (!signature.ok()) return core::fail(signature.error());
    // Presence is tested, not content, so a `url` of "" enters this branch and fails the https
    // test.
    if (url.value() && signature.value()) {
        // The install fetches only over TLS; a package it would refuse is no
        // update to offer.
        if (!url.value()->starts_with("https://"))
            return core::fail("the update manifest's package URL is not https: " + *url.value());
        m.url = std::move(url).value();
        m.signature = std::move(signature).value();
    } else if (url.value() || signature.value()) {
        return core::fail("the update manifest's package needs both `url` and `signature`");
    }
    return m;
}

}  // namespace orvane::updater
