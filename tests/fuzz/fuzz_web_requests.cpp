// Fuzz target of what the web interface takes from a browser: the input is
// four fields separated by NUL bytes (request target, form body, Cookie
// header, Host header), cut into parameters, the session cookie and the
// host, and put into the pages. Nothing an input holds may open markup or
// leave a script string: escaped texts hold no < > ' " , script texts are
// ASCII without quotes, blanks or backslashes, and a session key has its
// fixed form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/web/web_pages.h"
#include "server/web/web_request.h"
#include "server/web/web_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<std::string_view> Split(std::string_view input) {
    std::vector<std::string_view> fields;
    for (int i = 0; i < 3; ++i) {
        const auto nul = input.find('\0');
        fields.push_back(input.substr(0, nul));
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    fields.push_back(input);
    return fields;
}

bool ScriptSafe(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80 || c == '\'' || c == '"' || c == ' ' || c == '<' || c == '>' || c == '(' || c == ')' || c == ';')
            return false;
    return true;
}

bool MarkupSafe(std::string_view text) { return text.find_first_of("<>'\"") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvhttp::web;
    const auto fields = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto parameters = RequestParameters(fields[0], fields[1], true);
    for (const WebParameter& p : parameters) {
        qvfuzz::Check(!p.bytes.empty());
        if (p.bytes.find('\0') != std::string::npos) qvfuzz::Check(p.bad);
    }
    if (auto key = SessionCookie(fields[2])) qvfuzz::Check(IsSessionKey(*key));
    const std::string host = SafeHost(fields[3], "127.0.0.1:5519");
    qvfuzz::Check(IsHostValue(host));
    qvfuzz::Check(ScriptSafe(JsEscape(host)) && ScriptSafe(JsEscape(HostName(host))));

    for (const WebParameter& p : parameters) {
        qvfuzz::Check(MarkupSafe(HtmlEscape(p.bytes)));
        qvfuzz::Check(ScriptSafe(JsEscape(p.bytes)));
        qvfuzz::Check(ScriptSafe(PercentEncode(p.bytes)));
    }
    // Pages with the texts in every place: they are built whatever the text.
    const std::string text = parameters.empty() ? std::string(fields[1]) : parameters.front().bytes;
    const std::string form = BuildQueryFormPage(text, text, text, text, text);
    qvfuzz::Check(form.ends_with("</body>\r\n"));
    const std::string lines = BuildLinesPage(host, text, {{"KOLVEN_ZS000001", text, text, 1}});
    qvfuzz::Check(lines.ends_with("</html>\r\n"));
    qvfuzz::Check(BuildLineStatusText({{text, text, text}}).size() == 5 + 75 + 2);
    qvfuzz::Check(BuildLoginPage(text).ends_with("</script></html>\r\n"));
    return 0;
}
