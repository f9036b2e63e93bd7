/*
 * Looks for a newer release and puts it in place of the running executable. A check fetches the
 * manifest, compares versions and tests the release signature, then hands back an Update;
 * installing takes such an Update, repeats those tests, streams the package into a file next to
 * the executable, verifies it and only then replaces the program. Both paths share one transport
 * and the settings given at construction.
 */
#include "updater/updater.hpp"

#include "api_client/curl_transport.hpp"
#include "core/logging/logging.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/package_file.hpp"
#include "updater/release_signature.hpp"

namespace orvane::updater {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::updater::updater");
    return logger;
}

// The body limit here is the manifest's. The package has its own, max_package_bytes, which the
// callbacks in download_and_install enforce.
api_client::TransportOptions transport_options(const UpdaterSettings& settings) {
    api_client::TransportOptions options;
    options.connect_timeout = settings.connect_timeout;
    options.max_body_bytes = settings.max_manifest_bytes;
    options.ca_file = settings.ca_file;
    options.https_only = true;
    return options;
}

// Without a response the transport's error tells the reason; once a response has begun, the body's
// error does.
std::string failure_text(const api_client::TransportResult& result) {
    if (!result.responded) return result.transport_error;
    return result.body_error;
}

}  // namespace

// The transport's options are read from settings_, not from the parameter, which has been moved
// from by then. This needs settings_ to stay declared before transport_ in the class, since
// members are initialised in declaration order.
Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)),
      transport_(std::make_unique<api_client::CurlTransport>(transport_options(settings_))) {}

// Defined here because the header only forward-declares CurlTransport, and unique_ptr needs the
// complete type to delete it.
Updater::~Updater() = default;

core::Result<std::optional<Update>> Updater::check(const std::atomic<bool>* cancelled) {
    // A program that cannot replace its own executable is offered nothing it
    // could only fail to install. Every check says so; the log, once a run.
    if (auto writable = check_folder_writable(settings_.executable); !writable.ok()) {
        // exchange sets the flag and returns the old value in one step, so of several checks
        // running at once only one logs.
        if (!told_unwritable_.exchange(true))
            log()->warn("Update check failed: {}", writable.error());
        return core::fail(writable.error());
    }
    auto result = find_update(cancelled);
    if (!result.ok()) log()->warn("Update check failed: {}", result.error());
    return result;
}

core::Result<std::optional<Update>> Updater::find_update(const std::atomic<bool>* cancelled) {
    const auto current = parse_semver(settings_.current_version);
    if (!current) return core::fail("the running version is invalid: " + settings_.current_version);
    const std::string url = expand_endpoint(settings_.endpoint);
    // rfind with position 0 is a prefix test. It runs on the expanded URL, the one really
    // requested, and is case-sensitive.
    if (url.rfind("https://", 0) != 0) return core::fail("the update endpoint is not https");
    auto key = parse_public_key(settings_.pubkey);
    if (!key.ok()) return core::fail("the configured update key is invalid: " + key.error());

    api_client::TransportRequest request;
    request.method = "GET";
    request.url = url;
    request.total_timeout = settings_.check_timeout;
    request.cancelled = cancelled;
    const auto result = transport_->perform(request);
    if (!result.responded) return core::fail(failure_text(result));
    // Must come before the range test below: 204 lies within 200 to 299, and its empty body would
    // go on to the manifest parser.
    if (result.status == 204) {
        log()->info("No update available (204)");
        return std::optional<Update>();
    }
    if (result.status < 200 || result.status >= 300) {
        return core::fail("the server answered HTTP status " + std::to_string(result.status));
    }
    // Tested after the status, so an error status is reported as such even when its body was cut
    // short.
    if (!result.body_complete) return core::fail(failure_text(result));
    auto manifest = parse_manifest(result.body);
    if (!manifest.ok()) return core::fail(manifest.error());
    auto& m = manifest.value();
    // Builds do not count: 1.2.3+7 offered to a running 1.2.3 compares equal and is no update.
    if (compare(m.version, *current) <= 0) {
        log()->info("No update available: {} is not newer than {}", m.version_text,
                    settings_.current_version);
        return std::optional<Update>();
    }
    if (!m.url || !m.signature) {
        log()->info("Update {} has no package for this platform", m.version_text);
        return std::optional<Update>();
    }
    // The manifest's version is only as good as its host; the signed one is
    // what counts, and the signature travels in the manifest.
    if (auto signed_for = check_release_signature(key.value(), *m.signature, m.version_text);
        !signed_for.ok()) {
        // A refused signature is answered as "no update" with a warning, whereas
        // download_and_install treats the same refusal as a failure.
        log()->warn("Update {} refused: {}", m.version_text, signed_for.error());
        return std::optional<Update>();
    }
    log()->info("Update available: {} (running {})", m.version_text, settings_.current_version);
    Update update;
    update.current_version = settings_.current_version;
    update.version = m.version_text;
    update.date = m.pub_date;
    update.body = m.notes;
    update.raw = std::move(m.raw);
    update.url = *m.url;
    update.signature = *m.signature;
    return std::optional<Update>(std::move(update));
}

core::Result<void> Updater::download_and_install(const Update& update, const DownloadEvents& events,
                                                 const std::atomic<bool>* cancelled) {
    // Checked again here, whatever hands in the update: its version must be
    // strictly newer and be the one its signature's trusted comment names,
    // so a rollback or a reinstall of the running version is not one.
    const auto current = parse_semver(settings_.current_version);
    // An Update carries its version as text, so it is parsed anew; text that is no version ends in
    // the same refusal as an old one.
    const auto offered = parse_semver(update.version);
    if (!current || !offered || compare(*offered, *current) <= 0) {
        return core::fail("the update " + update.version + " is not newer than the running " +
                          settings_.current_version);
    }
    if (update.url.rfind("https://", 0) != 0) return core::fail("the package URL is not https");
    auto key = parse_public_key(settings_.pubkey);
    if (!key.ok()) return core::fail("the configured update key is invalid: " + key.error());
    // Done before any file is created or byte fetched, so a wrong release costs no download. The
    // parsed signature is kept for verifying the package's content further down.
    auto signature = check_release_signature(key.value(), update.signature, update.version);
    if (!signature.ok()) {
        log()->error("Update {} refused: {}", update.version, signature.error());
        return core::fail(signature.error());
    }

    // The file sits beside the executable because a rename can only replace a file within the same
    // file system.
    auto file = PackageFile::create_next_to(settings_.executable);
    if (!file.ok()) return core::fail(file.error());
    auto& package = file.value();

    // The callbacks can only answer true or false, so they leave the reason for a stop here. They
    // capture local variables by reference and must not outlive this call.
    std::string refusal;
    const std::string too_large =
        "the package is larger than " + std::to_string(settings_.max_package_bytes) + " bytes";
    api_client::TransportRequest request;
    request.method = "GET";
    request.url = update.url;
    request.total_timeout = settings_.download_timeout;
    request.stall_timeout = settings_.stall_timeout;
    request.cancelled = cancelled;
    request.on_head = [&](long status, std::optional<std::uint64_t> length) {
        // Stricter than the manifest check: only 200 is taken, so a 206 with part of a file is
        // refused.
        if (status != 200) {
            refusal = "the package download answered HTTP status " + std::to_string(status);
            return false;
        }
        // An early way out only. The length may be absent, so on_chunk counts the real bytes as
        // well.
        if (length && *length > settings_.max_package_bytes) {
            refusal = too_large;
            return false;
        }
        if (events.started) events.started(length);
        return true;
    };
    request.on_chunk = [&](std::string_view chunk) {
        // Tested before writing, so the file never grows past the limit. With a limit of 100 and
        // 90 bytes written, a chunk of 10 is accepted and one of 11 refused.
        if (package.size() + chunk.size() > settings_.max_package_bytes) {
            refusal = too_large;
            return false;
        }
        if (auto written = package.write(chunk); !written.ok()) {
            refusal = written.error();
            return false;
        }
        if (events.progress) events.progress(chunk.size());
        return true;
    };
    log()->info("Downloading update {}", update.version);
    const auto result = transport_->perform(request);
    // The order picks the most telling message: a refusal by a callback first, then a
    // cancellation, then the transport's own error. The cancel flag is last read here; once
    // verification begins, setting it no longer stops the installation.
    if (!refusal.empty()) return core::fail(refusal);
    if (cancelled && cancelled->load()) return core::fail("the download was cancelled");
    if (!result.responded || !result.body_complete)
        return core::fail("the package download failed: " + failure_text(result));
    if (events.finished) events.finished();

    const Blake2b512 hash = package.finish_hash();
    std::vector<std::uint8_t> whole;
    // A legacy minisign signature covers the file's bytes themselves, so the package is read back
    // into memory for it. Otherwise the hash is enough and whole stays empty.
    if (signature.value().algorithm == SignatureAlgorithm::Legacy) {
        auto bytes = package.read_all();
        if (!bytes.ok()) return core::fail(bytes.error());
        whole = std::move(bytes).value();
    }
    if (auto verified = verify(key.value(), signature.value(), hash, whole); !verified.ok()) {
        log()->error("Update {} refused: {}", update.version, verified.error());
        return core::fail(verified.error());
    }
    if (!package.is_elf_executable()) {
        log()->error("Update {} refused: not an x86-64 executable", update.version);
        return core::fail("the package is not an executable for this machine");
    }
    // The last step, reached only after the signature and the executable format have passed; each
    // earlier failure returns with the running program untouched.
    if (auto installed = package.install_over(settings_.executable); !installed.ok()) {
        log()->error("Update {} not installed: {}", update.version, installed.error());
        return core::fail(installed.error());
    }
    log()->info("Update {} installed over {}", update.version, settings_.executable.string());
    return {};
}

}  // namespace orvane::updater
