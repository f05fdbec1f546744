/*
 * Checks the embedded-file code against the fixture table from fixtureFiles() and the files under
 * FIXTURE_DIR. Every file must be found with its bytes and in its hashed slot, and near-miss paths
 * must not be found. Serving rules and path decoding must behave as listed. Brotli streams must
 * round-trip, and damaged ones must be refused. An undecodable entry must fall back to the page,
 * and the program's own table must match the interface build under INTERFACE_DIST_DIR.
 */
#include "config/embedded/EmbeddedFiles.h"
#include "config/embedded/PerfectHashGenerator.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace config
{
const EmbeddedFiles &fixtureFiles();
}

using namespace config;
namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const fs::path &root, std::string_view path)
{
    // The path's bytes are taken as UTF-8 through u8string, so names such as "café menu.txt"
    // resolve; relative_path() drops the leading "/", because appending an absolute path would
    // replace root.
    std::ifstream in(root / fs::path(std::u8string(path.begin(), path.end())).relative_path(), std::ios::binary);
    // A missing file fails the test but still returns empty bytes.
    EXPECT_TRUE(in) << path;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

Bytes readFixture(std::string_view path)
{
    return readFile(FIXTURE_DIR, path);
}

// Request path -> bytes of every file under `root`.
std::map<std::string, Bytes> filesOnDisk(const fs::path &root)
{
    std::map<std::string, Bytes> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        // generic_u8string uses '/' separators on every platform, so the keys match request paths.
        const std::u8string relative = entry.path().lexically_relative(root).generic_u8string();
        const std::string path = "/" + std::string(relative.begin(), relative.end());
        files[path] = readFile(root, path);
    }
    return files;
}

std::map<std::string, Bytes> fixturesOnDisk()
{
    return filesOnDisk(FIXTURE_DIR);
}

Bytes compress(const Bytes &data)
{
    Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(), &size, out.data()));
    out.resize(size);
    return out;
}

} // namespace

TEST(EmbeddedFiles, EveryFileIsFoundUnderItsOwnPathWithItsBytes)
{
    const auto onDisk = fixturesOnDisk();
    const EmbeddedFiles &table = fixtureFiles();
    ASSERT_EQ(table.files.entries.size(), onDisk.size());
    // One displacement pair per five keys, rounded up, as the generator builds them.
    EXPECT_EQ(table.files.displacements.size(), (onDisk.size() + 4) / 5);

    for (const auto &[path, bytes] : onDisk) {
        const auto served = getFile(table, path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(*served, bytes) << path;
    }
    // Each stored entry sits in the slot its own path hashes to.
    for (std::size_t slot = 0; slot < table.files.entries.size(); ++slot) {
        const std::string_view key = table.files.entries[slot].key;
        // This holds only if the entries were laid out in the generator's slotOrder.
        EXPECT_EQ(slotOf(hashParts(table.files.key, key), table.files.displacements, table.files.entries.size()), slot)
            << key;
    }
}

TEST(EmbeddedFiles, NoOtherPathIsFound)
{
    const EmbeddedFiles &table = fixtureFiles();
    for (const auto &[path, bytes] : fixturesOnDisk()) {
        std::string upper = path;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The variants are: no leading slash, a trailing slash, one extra or one fewer character,
        // a doubled leading slash, upper case, and a trailing NUL, which string comparison counts
        // as a character.
        for (const std::string &other : { path.substr(1), path + "/", path + "x", path.substr(0, path.size() - 1),
                 "/" + path, upper, path + std::string(1, '\0') }) {
            // Upper-casing a path with no lower-case letters leaves it unchanged, and this guard
            // skips that case.
            if (other != path) {
                EXPECT_FALSE(getFile(table, other)) << other;
            }
        }
    }
    // getFile() does no fallback or normalising; that happens in serveRequest().
    for (std::string_view other : { "", "/", "/assets", "/assets/", "/docs", "/index", "/missing.js" })
        EXPECT_FALSE(getFile(table, other)) << other;
}

TEST(EmbeddedFiles, ScriptHashIsTheCspDigestOfTheScriptModule)
{
    const EmbeddedFiles &table = fixtureFiles();
    ASSERT_EQ(table.scriptHashes.size(), 1u);
    EXPECT_EQ(table.scriptHashes[0].kind, PolicyHash::Kind::Script);
    // sha256 of fixtures/dist/assets/index-Fx7Qa2Lm.js, computed with Python's hashlib.
    EXPECT_EQ(table.scriptHashes[0].text, "'sha256-FZ7DPyh5Wtb0E13iYkbDgSmXcb3+L+iDo7ofYkBdx3M='");
    // The fixture has no per-page hashes, so find() returns null at its empty-displacement check
    // before indexing anything.
    EXPECT_TRUE(table.pageHashes.displacements.empty());
    EXPECT_TRUE(table.pageHashes.entries.empty());
    EXPECT_EQ(table.pageHashes.key, table.files.key);
    EXPECT_EQ(find(table.pageHashes, "/index.html"), nullptr);
}

TEST(EmbeddedFiles, ServingRules)
{
    struct Case {
        std::string_view request;
        std::string_view servedFile;
        std::string_view type;
    };
    // Fallback pages such as "/assets/missing.js" expect text/html because sniffing runs before
    // the .js check; "/names/empty.txt" has an empty body, so nothing is sniffed, and .txt is not
    // a known extension.
    const Case cases[] = {
        { "", "/index.html", "text/html" },
        { "/", "/index.html", "text/html" },
        { "/index.html", "/index.html", "text/html" },
        { "/index.html/", "/index.html", "text/html" },
        { "index.html", "/index.html", "text/html" },
        { "/%69ndex.html", "/index.html", "text/html" },
        { "/index", "/index.html", "text/html" }, // ".html" appended
        { "/docs", "/docs/index.html", "text/html" }, // "/index.html" appended
        { "/docs/", "/docs/index.html", "text/html" },
        { "/assets/missing.js", "/index.html", "text/html" }, // not in the table: the page
        { "/assets/", "/index.html", "text/html" },
        { "/INDEX.HTML", "/index.html", "text/html" }, // paths are case-sensitive
        { "/assets/%zz.js", "/index.html", "text/html" },
        { "//", "/index.html", "text/html" },
        // favicon.svg starts with "<!--", which content sniffing would call HTML.
        { "/favicon.svg", "/favicon.svg", "image/svg+xml" },
        { "/assets/wordmark-compact-dark-bg-Tq5Hn1Yx.svg", "/assets/wordmark-compact-dark-bg-Tq5Hn1Yx.svg",
            "image/svg+xml" },
        { "/assets/index-Fx7Qa2Lm.js", "/assets/index-Fx7Qa2Lm.js", "text/javascript" },
        { "/assets/index-Kp3Zr8Vw.css", "/assets/index-Kp3Zr8Vw.css", "text/css" },
        { "/assets/plex-sans-latin-400-normal-Bv6Jm2Pq.woff2", "/assets/plex-sans-latin-400-normal-Bv6Jm2Pq.woff2",
            "font/woff2" },
        { "/assets/plex-sans-latin-400-normal-Wd4Ls9Ke.woff", "/assets/plex-sans-latin-400-normal-Wd4Ls9Ke.woff",
            "font/woff" },
        { "/names/caf%C3%A9%20menu.txt", "/names/café menu.txt", "application/octet-stream" },
        { "/names/bad-%FF.txt", "/names/bad-\xEF\xBF\xBD.txt", "application/octet-stream" }, // replaced, not refused
        { "/names/bad-%EF%BF%BD.txt", "/names/bad-\xEF\xBF\xBD.txt", "application/octet-stream" },
        { "/names/empty.txt", "/names/empty.txt", "application/octet-stream" },
    };
    for (const Case &c : cases) {
        const ServedFile served = serveRequest(fixtureFiles(), c.request);
        EXPECT_EQ(served.body, readFixture(c.servedFile)) << "request '" << c.request << "'";
        EXPECT_EQ(served.mimeType, c.type) << "request '" << c.request << "'";
    }
}

TEST(EmbeddedFiles, RequestPathDecoding)
{
    // Only one trailing slash is removed, and before decoding, so "/%2F" keeps both slashes;
    // escapes with non-hex digits or too few characters stay literal.
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "/a%20b", "/a b" }, { "/a/", "/a" }, { "/a//", "/a/" }, { "/%2F", "//" }, { "/a%2", "/a%2" },
        { "/%zz%4", "/%zz%4" }, { "/%E2%82%AC", "/\xE2\x82\xAC" }, { "/%F0%9F%98%80", "/\xF0\x9F\x98\x80" },
        { "/%FF", "/\xEF\xBF\xBD" }, { "/%E2%82x", "/\xEF\xBF\xBDx" }, // truncated sequence: one replacement
        { "/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD" }, // overlong form
        { "/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate
        { "/%F4%90%80%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // beyond U+10FFFF
    };
    for (const auto &[request, decoded] : cases)
        EXPECT_EQ(decodeRequestPath(request), decoded) << request;
}

TEST(EmbeddedFiles, BrotliRoundTripAcrossManyChunks)
{
    std::mt19937 random(1);
    Bytes data;
    // Every third byte is random, and seed 1 makes the data the same on every run; 50000 bytes
    // forces several input and output chunks.
    for (int i = 0; i < 50000; ++i) // compressible and incompressible runs, well over 4 KiB each way
        data.push_back(i % 3 == 0 ? std::uint8_t(random()) : std::uint8_t('a' + i % 26));
    const Bytes compressed = compress(data);
    EXPECT_EQ(brotliDecompress(compressed), data);
    // An empty file compresses to a non-empty stream, which must decode to an empty vector, not to
    // nothing.
    EXPECT_EQ(brotliDecompress(compress({})), Bytes {});
}

TEST(EmbeddedFiles, DamagedStreamsGiveNothing)
{
    Bytes data(20000, 'x');
    const Bytes compressed = compress(data);

    // Dropping the last byte leaves the decoder wanting input with none left; a trailing zero
    // makes it finish before all the input is consumed.
    Bytes truncated(compressed.begin(), compressed.end() - 1);
    EXPECT_FALSE(brotliDecompress(truncated));
    Bytes trailing = compressed;
    trailing.push_back(0);
    EXPECT_FALSE(brotliDecompress(trailing));
    EXPECT_FALSE(brotliDecompress(Bytes { 0xff, 0xff, 0xff, 0xff }));
    EXPECT_FALSE(brotliDecompress(Bytes {}));
}

TEST(EmbeddedFiles, UndecodableEntryIsAbsentAndFallsBackToThePage)
{
    const std::string page = "<!doctype html><p>page</p>";
    const Bytes pageStream = compress(Bytes(page.begin(), page.end()));
    const Bytes broken = { 0x1b, 0x2a, 0x00, 0xf0, 0x00 }; // starts like a stream, does not decode

    const std::vector<std::string> paths = { "/index.html", "/assets/app.js" };
    const PerfectHashLayout layout = generatePerfectHash(paths);
    std::vector<MapEntry<FileBytes>> entries;
    // Entries are stored in slotOrder, so each path sits in its hashed slot; index 0, /index.html,
    // gets the valid page.
    for (std::size_t index : layout.slotOrder)
        entries.push_back({ paths[index], index == 0 ? FileBytes(pageStream) : FileBytes(broken) });
    const EmbeddedFiles table { { layout.key, layout.displacements, entries }, {}, { layout.key, {}, {} } };

    EXPECT_FALSE(getFile(table, "/assets/app.js"));
    // Every candidate for /assets/app.js is either missing or fails to decode, so the page is
    // served; its "<!doctype html" followed by '>' is sniffed as HTML despite the .js path.
    const ServedFile served = serveRequest(table, "/assets/app.js");
    EXPECT_EQ(served.body, Bytes(page.begin(), page.end()));
    EXPECT_EQ(served.mimeType, "text/html");
}

// The table compiled into the program holds exactly the interface build output.
TEST(EmbeddedFiles, ProgramTableMatchesTheInterfaceBuild)
{
    const auto onDisk = filesOnDisk(INTERFACE_DIST_DIR);
    // An empty directory would make the comparison below pass without checking anything, so it is
    // refused first.
    ASSERT_FALSE(onDisk.empty());
    ASSERT_EQ(embeddedFiles().files.entries.size(), onDisk.size());
    for (const auto &[path, bytes] : onDisk) {
        const auto served = getFile(embeddedFiles(), path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(*served, bytes) << path;
    }
    const ServedFile page = serveRequest(embeddedFiles(), "/");
    EXPECT_EQ(page.body, onDisk.at("/index.html"));
    EXPECT_EQ(page.mimeType, "text/html");
    EXPECT_EQ(serveRequest(embeddedFiles(), "/favicon.svg").mimeType, "image/svg+xml");
    EXPECT_EQ(embeddedFiles().scriptHashes.size(), 1u);
}
