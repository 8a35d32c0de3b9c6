// Build-time tool: packs page files into a brotli-compressed table with a gperf perfect-hash
// lookup, and embeds the shell's page primitives script with its CSP hash source.
//   embed assets <gperf> <staging-dir> <out.cpp> <lookup-function> [relative-path...]
//   embed script <script.js> <out.cpp>
#include <brotli/encode.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Ends the tool with status 1, so the helpers need no error results; main relies on its not
// returning.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "embed: " << message << "\n";
    std::exit(1);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream bytes;
    // Inserting an empty file's buffer sets the fail bit on bytes, but str() still gives the right
    // empty text.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings out buffered write errors before the check.
    if (!out.flush()) fail("cannot write " + path.string());
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    // Goes in as the room in out and comes back as the bytes written, to which out is then cut.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        fail("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// Writes the bytes as decimals, 24 to a line: "Hi" becomes 72,105,0. The closing 0 keeps the array
// from being empty and is not counted in the packed size that pack_assets records.
std::string byte_array(const std::string& name, const std::string& bytes) {
    std::string text = "static const unsigned char " + name + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) text += "\n";
        // char may be signed; without the cast byte 255 would come out as -1.
        text += std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
    }
    return text + "0};\n";
}

// A gperf keyword is a C string; the paths are ours, but refuse what would need escaping.
std::string keyword(const std::string& path) {
    for (char c : path) {
        // The cast keeps the bytes of UTF-8 names, negative where char is signed, from being taken
        // for control characters.
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) fail("unsupported page file name " + path);
    }
    return "\"" + path + "\"";
}

void run_gperf(const std::string& gperf, const std::filesystem::path& input, const std::filesystem::path& output) {
    const std::string output_option = "--output-file=" + output.string();
    const std::string input_text = input.string();
    // The pointers lead into strings that live until the child has been waited for. posix_spawn
    // takes char* but does not write through it.
    char* arguments[] = {const_cast<char*>(gperf.c_str()), const_cast<char*>(output_option.c_str()),
                         const_cast<char*>(input_text.c_str()), nullptr};
    pid_t child = -1;
    // posix_spawn does not search PATH, so gperf must be given as a path.
    if (posix_spawn(&child, gperf.c_str(), nullptr, nullptr, arguments, environ) != 0) fail("cannot start " + gperf);
    int status = 0;
    // Death by a signal counts as failure, like a nonzero code.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("gperf failed on " + input_text);
    }
}

int pack_assets(int argc, char** argv) {
    if (argc < 6) fail("usage: embed assets <gperf> <staging-dir> <out.cpp> <lookup-function> [path...]");
    const std::string gperf = argv[2];
    const std::filesystem::path staging = argv[3];
    const std::filesystem::path output = argv[4];
    const std::string function = argv[5];
    // Ends at the parameter list, as the two branches below add different bodies to the same
    // signature.
    const std::string prologue =
        "#include \"config/asset_table.hpp\"\n#include <cstring>\nnamespace tavrel::desktop::config {\n"
        "const AssetSlot* " + function + "(const char* path, std::size_t length)";

    std::string arrays, keywords;
    for (int i = 6; i < argc; ++i) {
        const std::string relative = argv[i];
        const std::string bytes = read_file(staging / relative);
        const std::string packed = compress(bytes);
        const std::string name = "asset_" + std::to_string(i - 6);
        arrays += byte_array(name, packed);
        // A row holds the key, the array's name, the packed size and the original size: index.html
        // of 3000 bytes packed to 900, given first, gives "/index.html", asset_0, 900, 3000.
        keywords += keyword("/" + relative) + ", " + name + ", " + std::to_string(packed.size()) + ", " +
                    std::to_string(bytes.size()) + "\n";
    }
    if (keywords.empty()) {
        // gperf refuses an empty keyword set; an empty table finds nothing.
        write_file(output, prologue + " {\n    (void)path;\n    (void)length;\n    return nullptr;\n}\n}\n");
        return 0;
    }
    const std::string table_class = function + "_hash";
    // gperf copies the %{ %} block to the top, so the arrays exist before the table names them,
    // and copies what follows the last %% to the end, where the lookup function can call the
    // generated class. The using line is there because the table stands outside the namespace.
    const std::string input = "%{\n#include \"config/asset_table.hpp\"\n#include <cstring>\n"
                              "using tavrel::desktop::config::AssetSlot;\n" + arrays +
                              "%}\n%language=C++\n%struct-type\n%omit-struct-type\n%readonly-tables\n"
                              "%define class-name " + table_class + "\n%define lookup-function-name find\n"
                              "struct AssetSlot;\n%%\n" + keywords + "%%\n" + prologue +
                              " {\n    return " + table_class + "::find(path, length);\n}\n}\n";
    const std::filesystem::path gperf_input = output.string() + ".gperf";
    write_file(gperf_input, input);
    run_gperf(gperf, gperf_input, output);
    return 0;
}

// The CSP hash source of a script: 'sha256-' and the base64 of its SHA-256 digest.
std::string hash_source(const std::string& text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    // Holds the buffer size on the way in and the digest length, 32, on the way out; 32 bytes give
    // 44 base64 characters.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string source = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return source;
}

int embed_script(int argc, char** argv) {
    if (argc != 4) fail("usage: embed script <script.js> <out.cpp>");
    const std::string script = read_file(argv[2]);
    const std::string delimiter = "tavrel_script";
    // A raw string ends at the first )tavrel_script", so a script holding that text would be cut
    // short.
    if (script.find(")" + delimiter + "\"") != std::string::npos) fail("script contains the raw-string delimiter");
    // Script and hash come from the same unchanged bytes, since a browser compares the hash with
    // the exact text.
    write_file(argv[3], "#include \"config/page_primitives.hpp\"\nnamespace tavrel::desktop::config {\n"
                        "const std::string_view page_primitives_script = R\"" + delimiter + "(" + script + ")" +
                            delimiter + "\";\nconst std::string_view page_primitives_hash = \"" +
                            hash_source(script) + "\";\n}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "assets") return pack_assets(argc, argv);
    if (mode == "script") return embed_script(argc, argv);
    fail("usage: embed assets|script ...");
}
