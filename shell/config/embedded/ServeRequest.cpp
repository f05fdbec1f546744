/*
 * Answers requests for the embedded interface. decodeRequestPath() drops one trailing slash,
 * percent-decodes and repairs the UTF-8. serveRequest() tries the path, then its .html and
 * /index.html variants, then falls back to /index.html. mimeTypeFor() picks the type from a .svg
 * extension first, then from the bytes' signatures, then from other extensions. The type follows
 * the requested path rather than the file actually served, so content sniffing is what gives a
 * fallback page text/html.
 */
#include "config/embedded/EmbeddedFiles.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace config
{

namespace
{

constexpr std::string_view kPage = "/index.html";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 must be a valid index, so a '%' too close to the end is kept as it is: "/a%2"
        // stays "/a%2".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Allowed range of the second byte of a sequence, by lead byte; later bytes are always 80..BF.
struct Lead {
    int length;
    std::uint8_t secondLow;
    std::uint8_t secondHigh;
};

// The narrowed second-byte ranges exclude overlong forms (E0, F0), surrogates (ED) and code points
// above U+10FFFF (F4); C0, C1, continuation bytes and F5 and above are never leads.
Lead leadOf(std::uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return { 2, 0x80, 0xBF };
    if (b == 0xE0)
        return { 3, 0xA0, 0xBF };
    if (b == 0xED)
        return { 3, 0x80, 0x9F };
    if (b >= 0xE1 && b <= 0xEF)
        return { 3, 0x80, 0xBF };
    if (b == 0xF0)
        return { 4, 0x90, 0xBF };
    if (b >= 0xF1 && b <= 0xF3)
        return { 4, 0x80, 0xBF };
    if (b == 0xF4)
        return { 4, 0x80, 0x8F };
    return { 0, 0, 0 };
}

// Replaces each maximal invalid subpart with one U+FFFD, as lossy UTF-8 decoders do.
std::string toValidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        const Lead lead = leadOf(b);
        // valid counts the lead plus the continuation bytes accepted so far; it also stops at the
        // end of the input, so a sequence that is cut short yields one replacement.
        std::size_t valid = lead.length == 0 ? 0 : 1;
        while (valid > 0 && valid < static_cast<std::size_t>(lead.length) && i + valid < bytes.size()) {
            const auto next = static_cast<std::uint8_t>(bytes[i + valid]);
            const bool ok
                = valid == 1 ? (next >= lead.secondLow && next <= lead.secondHigh) : (next >= 0x80 && next <= 0xBF);
            if (!ok)
                break;
            ++valid;
        }
        if (lead.length != 0 && valid == static_cast<std::size_t>(lead.length)) {
            out.append(bytes.substr(i, valid));
            i += valid;
        } else {
            out.append(kReplacement);
            // Example: in ED A0 80, A0 is outside ED's 80..9F, so ED alone becomes one U+FFFD,
            // then A0 and 80, which are not leads, each become another, three in all; E2 82
            // followed by 'x' gives one U+FFFD for the two bytes, then 'x'.
            i += std::max<std::size_t>(valid, 1);
        }
    }
    return out;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic)
{
    return bytes.size() >= magic.size()
        && std::equal(magic.begin(), magic.end(), bytes.begin(),
            [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// HTML signatures of the web's content sniffing rules: after leading white space, one of these
// tags (case-insensitive) followed by a space or '>'.
bool looksLikeHtml(std::span<const std::uint8_t> bytes)
{
    static constexpr std::array<std::string_view, 17> kTags = { "<!doctype html", "<html", "<head", "<script",
        "<iframe", "<h1", "<div", "<font", "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--" };
    std::size_t start = 0;
    while (start < bytes.size()
        && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' || bytes[start] == '\r'
            || bytes[start] == '\f'))
        ++start;
    const auto rest = bytes.subspan(start);
    for (std::string_view tag : kTags) {
        // A byte must follow the tag, so a body that ends right after it does not count; tolower
        // is applied only to the body's bytes because the tags are already lower case.
        if (rest.size() <= tag.size())
            continue;
        bool match = true;
        for (std::size_t i = 0; i < tag.size() && match; ++i)
            match = std::tolower(rest[i]) == tag[i];
        if (match && (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
            return true;
    }
    return false;
}

std::optional<std::string_view> sniff(std::span<const std::uint8_t> bytes)
{
    // Font signatures are checked before HTML, and any match here overrides the extension checks
    // that follow.
    if (starts_with(bytes, "wOFF"))
        return "font/woff";
    if (starts_with(bytes, "wOF2"))
        return "font/woff2";
    if (starts_with(bytes, "OTTO"))
        return "font/otf";
    if (starts_with(bytes, std::string_view("\x00\x01\x00\x00", 4)))
        return "font/ttf";
    if (looksLikeHtml(bytes))
        return "text/html";
    return std::nullopt;
}

std::string mimeTypeFor(std::string_view requestedPath, std::span<const std::uint8_t> body)
{
    // The wordmark and favicon must reach <img> as SVG whatever their first bytes look like.
    if (requestedPath.ends_with(".svg"))
        return "image/svg+xml";
    if (const auto sniffed = sniff(body))
        return std::string(*sniffed);
    if (requestedPath.ends_with(".js"))
        return "text/javascript";
    if (requestedPath.ends_with(".css"))
        return "text/css";
    if (requestedPath.ends_with(".html"))
        return "text/html";
    return "application/octet-stream";
}

} // namespace

std::string decodeRequestPath(std::string_view requestPath)
{
    if (!requestPath.empty() && requestPath.back() == '/')
        requestPath.remove_suffix(1);
    return toValidUtf8(percentDecode(requestPath));
}

ServedFile serveRequest(const EmbeddedFiles &table, std::string_view requestPath)
{
    std::string path = decodeRequestPath(requestPath);
    // A request without a leading slash, such as "index.html", is looked up as "/index.html".
    if (!path.empty() && path.front() != '/')
        path.insert(path.begin(), '/');

    std::optional<std::vector<std::uint8_t>> body;
    // An empty path here comes from "" or "/"; "//" keeps one slash, goes through the candidates
    // and ends at the page.
    if (path.empty()) {
        body = getFile(table, kPage);
    } else {
        for (const std::string &candidate : { path, path + ".html", path + "/index.html", std::string(kPage) }) {
            if ((body = getFile(table, candidate)))
                break;
        }
    }

    ServedFile served;
    if (body)
        served.body = std::move(*body);
    // There is no body at all only when /index.html itself is absent or does not decode; the
    // response is then empty text/html.
    served.mimeType = body ? mimeTypeFor(path, served.body) : "text/html";
    return served;
}

} // namespace config
