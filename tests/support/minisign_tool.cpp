/*
 * Runs the minisign command line tool through the shell and reads back the files it leaves.
 * Creating a key yields just the two paths; the settings text, the key id and each signature come
 * from reading or using those files again at every call. The key files must therefore stay in
 * place as long as the key is in use.
 */
#include "support/minisign_tool.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/run_command.hpp"

namespace orvane::testing {
namespace {

// Standard input is empty, so a prompt meets end of input instead of waiting. The tool's output is
// dropped; the exception carries just the command.
void run(const std::string& command) {
    const std::string full = command + " </dev/null >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) throw std::runtime_error("minisign failed: " + command);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string base64(const std::string& bytes) {
    // The length counts a terminating zero: 3 bytes give 5, cut to 4 below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::string MinisignKey::pubkey_setting() const { return base64(slurp(public_key)); }

std::string MinisignKey::key_id() const {
    const std::string text = slurp(public_key);
    const std::string marker = "minisign public key ";
    const auto at = text.find(marker);
    if (at == std::string::npos) return {};
    // The tool writes the id without its leading zeros.
    const auto begin = at + marker.size();
    const auto end = text.find_first_not_of("0123456789ABCDEFabcdef", begin);
    std::string id = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // An id printed with 14 digits gets two zeros in front.
    if (id.size() < 16) id.insert(0, 16 - id.size(), '0');
    return id;
}

MinisignKey MinisignKey::create(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
    run("minisign -G -W -p " + shell_quoted(key.public_key.string()) + " -s " +
        shell_quoted(key.secret_key.string()));
    return key;
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                          const std::string& trusted_comment, bool legacy) {
    const auto sig = file.string() + ".minisig";
    // An earlier signature goes first, so the text returned below cannot be a stale one.
    std::filesystem::remove(sig);
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
        shell_quoted(key.secret_key.string()) + " -m " + shell_quoted(file.string()) + " -x " +
        shell_quoted(sig) + " -t " + shell_quoted(trusted_comment));
    return slurp(sig);
}

}  // namespace orvane::testing
