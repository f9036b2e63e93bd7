/*
 * Builds a small certificate authority by running the openssl command line: first a self-signed
 * root, then two server certificates signed by it, one for the local host and one for a name that
 * does not match it. The root must come first, because signing each leaf reads its certificate and
 * key from the same folder. A failed command throws at once, so files made by earlier steps stay
 * behind.
 */
#include "support/test_ca.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/run_command.hpp"

namespace orvane::testing {
namespace {

// Output is discarded, so the command text in the exception is the only clue to a failure.
void run(const std::string& command) {
    const std::string full = command + " >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) {
        throw std::runtime_error("openssl failed: " + command);
    }
}

// EC keys keep generation well under a second.
const char* const kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// `name` goes into the shell command unquoted and also names the request and extension files, so
// it must be a plain word such as other.invalid.
void make_leaf(const TestCa& ca, const std::string& name, const std::string& san,
               const std::filesystem::path& cert, const std::filesystem::path& key) {
    const auto csr = ca.dir / (name + ".csr");
    const auto ext = ca.dir / (name + ".ext");
    {
        // The inner block closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream out(ext);
        out << "subjectAltName=" << san << "\n"
            << "basicConstraints=CA:FALSE\n"
            << "keyUsage=critical,digitalSignature,keyEncipherment\n"
            << "extendedKeyUsage=serverAuth\n";
    }
    run("openssl req " + std::string(kNewKey) + " -keyout " + shell_quoted(key) + " -out " +
        shell_quoted(csr) + " -subj /CN=" + name);
    // The first leaf creates the CA's serial file and the second continues from it.
    run("openssl x509 -req -in " + shell_quoted(csr) + " -CA " + shell_quoted(ca.ca_cert) +
        " -CAkey " + shell_quoted(ca.dir / "ca.key") + " -CAcreateserial -days 2 -out " +
        shell_quoted(cert) + " -extfile " + shell_quoted(ext));
}

}  // namespace

TestCa TestCa::create(const std::filesystem::path& dir) {
    TestCa ca;
    ca.dir = dir;
    ca.ca_cert = dir / "ca.pem";
    ca.server_cert = dir / "server.pem";
    ca.server_key = dir / "server.key";
    ca.other_cert = dir / "other.pem";
    ca.other_key = dir / "other.key";
    run("openssl req -x509 " + std::string(kNewKey) + " -keyout " + shell_quoted(dir / "ca.key") +
        " -out " + shell_quoted(ca.ca_cert) + " -days 2 -subj '/CN=Orvane Test CA'" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    make_leaf(ca, "localhost", "DNS:localhost,IP:127.0.0.1", ca.server_cert, ca.server_key);
    make_leaf(ca, "other.invalid", "DNS:other.invalid", ca.other_cert, ca.other_key);
    return ca;
}

}  // namespace orvane::testing
