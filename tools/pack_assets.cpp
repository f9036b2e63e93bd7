// Packs a web build's output folder into a C++ source: every file Brotli-
// compressed (quality 11, 4 MiB window) under its absolute path, its content
// type, the sha256 source of every script file under assets/, and the sha256
// source of each page's inline <script> element.
//
//   pack_assets <dist-folder> <output.cpp> <namespace> <function>
//
// A build tool: it runs at build time and fails loudly on any problem.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// 'sha256-<base64>' as a policy source.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) {
        throw std::runtime_error("sha256 failed");
    }
    std::string b64(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, length);
    b64.resize(static_cast<std::size_t>(n));
    return "'sha256-" + b64 + "'";
}

std::string content_type(const fs::path& p) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".ico", "image/vnd.microsoft.icon"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
        {".webp", "image/webp"},
    };
    const auto found = types.find(p.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

// The texts of the page's classic inline scripts: <script> elements written
// without attributes, byte for byte between the tags.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    const std::string open = "<script>";
    const std::string close = "</script>";
    std::size_t at = 0;
    while ((at = html.find(open, at)) != std::string::npos) {
        const std::size_t start = at + open.size();
        const std::size_t end = html.find(close, start);
        if (end == std::string::npos) throw std::runtime_error("unterminated inline script");
        out.push_back(html.substr(start, end - start));
        at = end + close.size();
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pack_assets <dist> <output.cpp> <namespace> <function>\n");
        return 2;
    }
    try {
        const fs::path dist = argv[1];
        if (!fs::exists(dist / "index.html"))
            throw std::runtime_error("no index.html in " + dist.string());
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());

        std::ostringstream data;
        std::ostringstream table;
        std::vector<std::string> script_hashes;
        std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;
        int index = 0;
        for (const auto& file : files) {
            const std::string rel = "/" + fs::relative(file, dist).generic_string();
            const std::string bytes = read_all(file);
            const std::string packed = compress(bytes);
            data << "const unsigned char asset_" << index << "[] = {";
            for (std::size_t i = 0; i < packed.size(); ++i) {
                if (i % 24 == 0) data << "\n    ";
                data << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ",";
            }
            data << "\n};\n";
            table << "            {" << quoted(rel) << ", {asset_" << index << ", " << packed.size()
                  << "}, " << bytes.size() << ", " << quoted(content_type(file)) << "},\n";
            const std::string ext = file.extension().string();
            if ((ext == ".js" || ext == ".mjs") && rel.rfind("/assets/", 0) == 0) {
                script_hashes.push_back(sha256_source(bytes));
            }
            if (ext == ".html") {
                std::vector<std::string> hashes;
                for (const auto& script : inline_scripts(bytes))
                    hashes.push_back(sha256_source(script));
                page_hashes.emplace_back(rel, std::move(hashes));
            }
            ++index;
        }

        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << "// Generated by pack_assets from " << dist.generic_string() << "; do not edit.\n"
            << "#include \"platform/embedded_assets.hpp\"\n\n"
            << "namespace " << argv[3] << " {\nnamespace {\n"
            << data.str() << "}  // namespace\n\n"
            << "const orvane::platform::EmbeddedAssetSet& " << argv[4] << "() {\n"
            << "    static const orvane::platform::EmbeddedAssetSet set{\n        {\n"
            << table.str() << "        },\n        {";
        for (const auto& h : script_hashes) out << quoted(h) << ", ";
        out << "},\n        {\n";
        for (const auto& [page, hashes] : page_hashes) {
            out << "            {" << quoted(page) << ", {";
            for (const auto& h : hashes) out << quoted(h) << ", ";
            out << "}},\n";
        }
        out << "        },\n    };\n    return set;\n}\n\n}  // namespace " << argv[3] << "\n";
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pack_assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
