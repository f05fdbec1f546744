#pragma once

#include "config/embedded/PerfectHashMap.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config
{

// A content-security-policy source expression, e.g. 'sha256-<base64>'.
struct PolicyHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string_view text;
};

using FileBytes = std::span<const std::uint8_t>;

// The interface's build output, compiled into the program: request path -> brotli stream.
struct EmbeddedFiles {
    PerfectHashMap<FileBytes> files;
    std::span<const PolicyHash> scriptHashes;
    PerfectHashMap<std::span<const PolicyHash>> pageHashes;
};

// The table generated from the interface build at compile time.
const EmbeddedFiles &embeddedFiles();

// The decompressed file stored under `path` (with its leading "/"), or nothing when the path is
// not in the table or its stream does not decode. Safe to call from any thread.
std::optional<std::vector<std::uint8_t>> getFile(const EmbeddedFiles &table, std::string_view path);

struct ServedFile {
    std::vector<std::uint8_t> body;
    std::string mimeType;
};

// Answers a request of the interface scheme. `requestPath` is the URL's path as requested, still
// percent-encoded. Paths not in the table are answered with the page, so the body is empty only
// for a table without /index.html.
ServedFile serveRequest(const EmbeddedFiles &table, std::string_view requestPath);

// Drops one trailing "/", percent-decodes and replaces invalid UTF-8 with U+FFFD.
std::string decodeRequestPath(std::string_view requestPath);

std::optional<std::vector<std::uint8_t>> brotliDecompress(std::span<const std::uint8_t> compressed);

} // namespace config
