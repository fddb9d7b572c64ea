// BuildRecordsPage: one page of a web session's query result as the bytes of
// the records page (Windows-1251, every line ended by CR LF): the head with
// the player's style sheet and scripts, the banner and menu, a table of the
// page's rows, each with a play image whose click hands the row's recording
// address to rec.js's `pl`, the links to other pages and the jPlayer block.
//
// Page P of R rows a page shows the rows (P - 1) × R to P × R - 1 that exist;
// a P below 1 or beyond the last page shows none, its links still drawn by
// the same rules. Every text from outside (fields, user name) is HTML-escaped;
// the addresses are made of percent-encoded parts only (the Host value and
// the recording's stored name: StoredRecordingName of the row's CO and time),
// so nothing a caller number or line name holds can leave its cell or its
// address. The page is built in memory: each request gets its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "server/web/records/web_record_query.h"

namespace qvhttp {

inline constexpr std::size_t kRecordsPerPage = 50;

// The outside files the page loads, as addresses on this server (served from
// the `res` folder, so the page plays offline).
struct RecordsPageSettings {
    std::string styleSheet = "/jplayer.pink.flag.css";
    std::string jquery = "/jquery.min.js";
    std::string jplayer = "/jquery.jplayer.min.js";
};

// The page number of a "/records/N" request: a decimal integer with an
// optional sign that a 32-bit integer holds; an error names the text.
qv::Result<std::int32_t> ParseRecordsPageNumber(std::string_view text);

// `text` with & < > " ' written as character references.
std::string HtmlEscaped(std::string_view text);

// Every byte outside letters, digits and "-._~" as %XX (upper-case hex);
// with `host` also ':' and the brackets of an IPv6 address kept.
std::string PercentEncoded(std::string_view text, bool host = false);

// The document of a row's recording: "/" + yyyymmdd + "/" + the percent-encoded
// stored name; nullopt when the row's date or time is not well formed or its
// line name makes no stored name.
std::optional<std::string> RecordingDocument(const RecData& row);

// The page links (item lines) for page `page` of `pages`; none for 0 pages.
std::vector<std::string> PageLinkLines(std::int64_t page, std::int64_t pages);

// The whole page as text lines (UTF-8) / as the bytes to send.
std::vector<std::string> RecordsPageLines(std::string_view host, std::int64_t page, std::size_t rowsPerPage,
                                          std::string_view userName, const WebQueryResult& result,
                                          const RecordsPageSettings& settings = {});
std::string BuildRecordsPage(std::string_view host, std::int64_t page, std::size_t rowsPerPage,
                             std::string_view userName, const WebQueryResult& result,
                             const RecordsPageSettings& settings = {});

}  // namespace qvhttp
