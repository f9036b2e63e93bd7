/*
 * Walks the application folders, reads each bundle's Info.plist through libplist and turns the
 * usable ones into InstalledApp records. scan_installed_apps passes one shared vector to
 * scan_folder for folder after folder, so duplicates are dropped across folders, and it sorts
 * last. File and directory errors end in an error_code or an empty result, so an unreadable bundle
 * is skipped and the scan goes on. The plist nodes passed between the helpers are borrowed from
 * the tree that a PlistPtr owns and must not outlive it.
 */
#include "active_window/installed_apps.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "core/logging/logging.hpp"
#include "core/unicode.hpp"

namespace orvane::active_window {
namespace {

namespace fs = std::filesystem;

// Frees a whole tree from its root. Only a root may go into a PlistPtr: nodes from
// plist_dict_get_item and plist_array_get_item still belong to their tree, and freeing one would
// leave a dangling entry there.
struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// A string value of the dictionary, trimmed; absent when missing, of another
// type, or empty after trimming.
std::optional<std::string> trimmed_string(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) return std::nullopt;
    auto trimmed = core::unicode::trim(std::string_view(text, length));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> dict_string(plist_t dict, const char* key) {
    return trimmed_string(plist_dict_get_item(dict, key));
}

// A null dict gives null back, so primary_icon_file can chain its three lookups and test only the
// last one.
plist_t dict_item_of_type(plist_t dict, const char* key, plist_type type) {
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
    plist_t item = plist_dict_get_item(dict, key);
    return item != nullptr && plist_get_node_type(item) == type ? item : nullptr;
}

// CFBundleIcons / CFBundlePrimaryIcon / CFBundleIconFiles: the last string.
std::optional<std::string> primary_icon_file(plist_t info) {
    plist_t icons = dict_item_of_type(info, "CFBundleIcons", PLIST_DICT);
    plist_t primary = dict_item_of_type(icons, "CFBundlePrimaryIcon", PLIST_DICT);
    plist_t files = dict_item_of_type(primary, "CFBundleIconFiles", PLIST_ARRAY);
    if (files == nullptr) return std::nullopt;
    // Goes from the end, so the first string met is the last in the array: for ["A", "B", 3] index
    // 2 is skipped and "B" is returned. The text may be empty after trimming, which
    // find_bundle_icon checks for.
    for (std::uint32_t i = plist_array_get_size(files); i > 0; --i) {
        plist_t item = plist_array_get_item(files, i - 1);
        if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) continue;
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(item, &length);
        if (text == nullptr) continue;
        return core::unicode::trim(std::string_view(text, length));
    }
    return std::nullopt;
}

// The icon name comes from a file we do not control: only a plain file name
// inside the resources folder is taken, never a path that leads out of it.
bool is_plain_file_name(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// The error_code overload does not throw on a path that cannot be examined; the answer is then
// false.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

PlistPtr read_plist(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // plist_from_memory takes a 32-bit length, so a larger file is refused rather than cut short
    // by the cast. When parsing fails, root stays null and the returned pointer is empty.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return text.find(p) != std::string::npos; });
}

void scan_folder(const fs::path& folder, std::vector<InstalledApp>& apps) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        if (entry.extension() != ".app") continue;
        const fs::path plist_path = entry / "Contents/Info.plist";
        std::error_code meta;
        (void)fs::status(plist_path, meta);
        if (meta || !path_exists(plist_path)) continue;
        PlistPtr info = read_plist(plist_path);
        // The lookups below need a dictionary, while a property list may also have an array or a
        // single value as its root.
        if (!info || plist_get_node_type(info.get()) != PLIST_DICT) continue;

        auto bundle_id = dict_string(info.get(), "CFBundleIdentifier");
        if (!bundle_id) continue;
        std::optional<std::string> name;
        for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleExecutable"}) {
            if ((name = dict_string(info.get(), key))) break;
        }
        // Without a usable name under those keys the folder name stands in: "Notes.app" gives
        // "Notes".
        std::string shown = name ? *name : core::unicode::trim(entry.stem().string());
        if (shown.empty()) continue;
        auto icon = find_bundle_icon(entry, info.get());

        // The words match anywhere in the identifier, the prefix only at its start:
        // "com.example.helper" and "com.apple.mail" are both left out.
        if (contains_any(*bundle_id, {"helper", "plugin", "extension"}) ||
            bundle_id->starts_with("com.apple."))
            continue;
        // apps already holds what earlier folders added, so the first bundle with an identifier
        // wins and the folder order in scan_installed_apps decides between copies.
        const bool seen = std::any_of(apps.begin(), apps.end(), [&](const InstalledApp& a) {
            return a.bundle_identifier == *bundle_id;
        });
        if (seen) continue;
        apps.push_back(InstalledApp{std::move(*bundle_id), std::move(shown), std::move(icon)});
    }
}

}  // namespace

std::optional<std::string> find_bundle_icon(const fs::path& bundle, plist_t info) {
    const fs::path resources = bundle / "Contents/Resources";
    std::optional<std::string> icon_name = dict_string(info, "CFBundleIconFile");
    if (!icon_name) icon_name = dict_string(info, "CFBundleIconName");
    if (!icon_name) icon_name = primary_icon_file(info);

    // A missing or refused name is no error: control falls through to the directory search below,
    // as it does when no candidate exists.
    if (icon_name && !icon_name->empty() && is_plain_file_name(*icon_name)) {
        const fs::path name(*icon_name);
        std::vector<std::string> candidates;
        // "AppIcon.icns" is tried as it stands; "AppIcon" is tried as "AppIcon.icns" and then
        // "AppIcon.png".
        if (name.has_extension()) {
            candidates.push_back(*icon_name);
        } else {
            candidates.push_back(*icon_name + ".icns");
            candidates.push_back(*icon_name + ".png");
        }
        for (const auto& c : candidates) {
            if (path_exists(resources / c)) return (resources / c).string();
        }
    }

    std::error_code ec;
    fs::directory_iterator it(resources, ec);
    if (ec) return std::nullopt;
    // Directory order is unspecified, so with several icon files present the choice may differ
    // between file systems.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        const auto ext = p.extension();
        if ((ext == ".icns" || ext == ".png") && !p.filename().string().starts_with("."))
            return p.string();
    }
    return std::nullopt;
}

std::vector<InstalledApp> scan_installed_apps() {
    static const auto log = core::logging::logger("orvane::active_window");
    const char* home_env = std::getenv("HOME");
    // The home path becomes part of icon_path and so of JSON text, which has to be UTF-8.
    std::string home =
        home_env != nullptr && core::unicode::is_valid_utf8(home_env) ? home_env : "";

    std::vector<InstalledApp> apps;
    for (const fs::path& folder : {fs::path("/Applications"), fs::path("/System/Applications"),
                                   fs::path(home + "/Applications")}) {
        scan_folder(folder, apps);
    }
    // Stable, so applications of the same name keep their scan order. Comparing bytes puts "Zebra"
    // before "apple".
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.name < b.name; });
    log->debug("Found {} installed apps", apps.size());
    return apps;
}

}  // namespace orvane::active_window
