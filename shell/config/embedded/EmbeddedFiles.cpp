/*
 * Turns an embedded entry back into its file bytes: getFile() finds the brotli stream for a path
 * in the perfect-hash table, and brotliDecompress() decodes it. A missing path, a damaged or
 * truncated stream and trailing bytes all give no file. Each call creates its own decoder, so
 * calls share no state.
 */
#include "config/embedded/EmbeddedFiles.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace config
{

namespace
{

constexpr std::size_t kChunk = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState *state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::optional<std::vector<std::uint8_t>> brotliDecompress(std::span<const std::uint8_t> compressed)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> out;
    // The compressed size is only a first guess at the output size; the vector grows as needed.
    out.reserve(compressed.size());
    std::size_t consumed = 0;
    std::uint8_t buffer[kChunk];
    for (;;) {
        // Input is fed at most 4096 bytes per call and output is drained through a 4096-byte
        // buffer, so the loop runs until the decoder reports success or an error; empty input
        // reaches the truncated-stream case on the first pass.
        const std::size_t piece = std::min(kChunk, compressed.size() - consumed);
        std::size_t availableIn = piece;
        const std::uint8_t *nextIn = compressed.data() + consumed;
        std::size_t availableOut = sizeof buffer;
        std::uint8_t *nextOut = buffer;
        const BrotliDecoderResult result
            = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        consumed += piece - availableIn;
        out.insert(out.end(), buffer, nextOut);

        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Trailing bytes after the end of the stream mean the entry is not what was stored.
            if (consumed != compressed.size())
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            if (consumed == compressed.size())
                return std::nullopt; // truncated stream
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> getFile(const EmbeddedFiles &table, std::string_view path)
{
    const FileBytes *compressed = find(table.files, path);
    if (!compressed)
        return std::nullopt;
    return brotliDecompress(*compressed);
}

} // namespace config
