/*
 * Classifies processes and window titles for the meeting scan. An executable's ASCII-lowered
 * basename is looked up in a fixed table, and one shared SDK executable is resolved by which
 * single sibling client file sits next to it. Browsers are recognised by name. A browser title
 * counts only when the whole title matches one regex that is compiled once. Callers can also pass
 * a map from absolute program paths to app names, compared case-insensitively in ASCII only, so
 * non-ASCII characters must match exactly.
 */
#include "meeting_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>

namespace murlex::audio {

namespace {

// Only A–Z are lowered. Bytes of UTF-8 sequences pass through unchanged.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::wstring utf8_to_wide(const std::string& text) {
    // Invalid sequences become U+FFFD so a stray byte in a title cannot stop the scan.
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        // The lead keeps its payload bits and each continuation adds 6 bits. Example: C3 A9 gives
        // (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = text[i + k];
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // On a bad continuation byte, only one byte is consumed, so the next byte is retried as a
        // lead.
        if (!ok) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(wchar_t(cp));
        i += len;
    }
    return out;
}

// The meeting service's web host shown in a browser title that displays the meeting address.
constexpr const char* kMeetWebHost = "meet.google.com";

}  // namespace

std::string exe_name_lower(const std::string& imagePath) {
    // The basename follows the last "/" or "\", then is lowered. Example: "/usr/bin/Foo" gives
    // "foo".
    size_t cut = imagePath.find_last_of("/\\");
    return ascii_lower(cut == std::string::npos ? imagePath : imagePath.substr(cut + 1));
}

bool sibling_file_exists(const std::string& imagePath, const std::string& fileName) {
    size_t cut = imagePath.find_last_of("/\\");
    if (cut == std::string::npos) return false;
    // Repeated separators before the basename are skipped. "/app" gives folder "/", and "a//b"
    // gives "a/".
    size_t end = imagePath.find_last_not_of("/\\", cut);
    std::string folder = end == std::string::npos ? std::string("/") : imagePath.substr(0, end + 1);
    if (folder.back() != '/') folder += '/';
    struct stat st {};
    // Only a regular file counts. stat follows symlinks, so a link to a file also counts.
    return ::stat((folder + fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> meeting_app_for_exe(const std::string& lowerName, const std::string& imagePath) {
    // Windows executables and, beside them, the Linux clients of the same products.
    static const std::map<std::string, std::string> table = {
        {"zoom.exe", "Zoom"}, {"caphost.exe", "Zoom"}, {"zoom", "Zoom"},
        {"wemeetapp.exe", "Tencent Meeting"}, {"wemeet.exe", "Tencent Meeting"},
        {"wemeetapp", "Tencent Meeting"},
        {"discord.exe", "Discord"}, {"discordptb.exe", "Discord"}, {"discordcanary.exe", "Discord"},
        {"discord", "Discord"}, {"discordptb", "Discord"}, {"discordcanary", "Discord"},
        {"teams.exe", "Microsoft Teams"}, {"ms-teams.exe", "Microsoft Teams"},
        {"teams", "Microsoft Teams"}, {"teams-for-linux", "Microsoft Teams"},
        {"webex.exe", "Webex"}, {"webexmta.exe", "Webex"}, {"webex", "Webex"},
        {"ciscocollabhost", "Webex"},
        {"iflymeeting.exe", "讯飞会议"},
        {"iflychat.exe", "i讯飞"}, {"i讯飞.exe", "i讯飞"},
        {"feishu.exe", "飞书"}, {"feishu", "飞书"},
        {"lark.exe", "Lark"}, {"lark", "Lark"},
        {"dingtalk.exe", "钉钉"}, {"dingtalk", "钉钉"},
        {"wxwork.exe", "企业微信"}, {"wwmapp.exe", "企业微信"},
        {"slack.exe", "Slack"}, {"slack", "Slack"},
        {"huaweimeeting.exe", "华为云会议"},
    };
    auto it = table.find(lowerName);
    // An exact table hit wins before the shared SDK name is considered.
    if (it != table.end()) return it->second;

    if (lowerName == "video_conference_sdk.exe" || lowerName == "video_conference_sdk") {
        // A bare name without a directory has no siblings to inspect.
        if (imagePath.find_first_of("/\\") == std::string::npos) return std::nullopt;
        const bool windows = lowerName == "video_conference_sdk.exe";
        bool feishu = sibling_file_exists(imagePath, windows ? "Feishu.exe" : "feishu");
        bool lark = sibling_file_exists(imagePath, windows ? "Lark.exe" : "lark");
        bool ifly = windows ? sibling_file_exists(imagePath, "iflychat.exe") || sibling_file_exists(imagePath, "i讯飞.exe")
                            : sibling_file_exists(imagePath, "iflychat") || sibling_file_exists(imagePath, "i讯飞");
        // Exactly one sibling client must exist. With none or several, the app stays unknown.
        if (int(feishu) + int(lark) + int(ifly) != 1) return std::nullopt;
        return feishu ? "飞书" : lark ? "Lark" : "i讯飞";
    }
    return std::nullopt;
}

bool is_browser_exe(const std::string& lowerName) {
    static const char* const browsers[] = {
        "chrome.exe", "msedge.exe", "firefox.exe", "brave.exe",
        "chrome", "chromium", "msedge", "firefox", "firefox-esr", "firefox-bin", "brave",
    };
    return std::find(std::begin(browsers), std::end(browsers), lowerName) != std::end(browsers);
}

// Three whole-title forms: the meet label, a separator, then the code; the code, a separator, then
// the label; or the host link followed by the code. Each may end with a separator and a browser
// name. The code is letters grouped 3-4-3, like "abc-defg-hij", and a separator is a hyphen, en
// dash or em dash with optional spaces.
std::wstring build_meet_title_pattern() {
    const std::wstring code = L"[a-z]{3}-[a-z]{4}-[a-z]{3}";
    const std::wstring sep = L"\\s*[-\u2013\u2014]\\s*";
    const std::wstring meet = L"(?:google )?meet";
    std::wstring host;
    for (char c : std::string(kMeetWebHost)) {
        // Dots are escaped so the host matches them literally.
        if (c == '.') host += L"\\";
        host += wchar_t(c);
    }
    const std::wstring link = L"(?:https://)?" + host + L"/";
    const std::wstring browser = L"(?:google chrome|microsoft edge|mozilla firefox|brave|safari)";
    return L"^\\s*(?:" + meet + sep + code + L"|" + code + sep + meet + L"|" + link + code + L")(?:" + sep +
           browser + L")?\\s*$";
}

bool matches_meet_title(const std::string& utf8Title) {
    // Compiled once on first use. icase makes the labels, code and browser names match in any
    // case.
    static const std::wregex pattern(build_meet_title_pattern(),
                                     std::regex_constants::ECMAScript | std::regex_constants::icase);
    std::wstring title = utf8_to_wide(utf8Title);
    // Longer titles are cut to 511 wide characters before the full match, so only their first 511
    // characters are judged.
    if (title.size() > 511) title.resize(511);
    return std::regex_match(title, pattern);
}

std::optional<std::string> app_from_caller_map(const nlohmann::json& apps, const std::string& imagePath) {
    // A non-object value, or the default empty object, gives no match.
    if (imagePath.empty() || !apps.is_object()) return std::nullopt;
    const std::string wanted = ascii_lower(imagePath);
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        const std::string& key = it.key();
        if (key.empty() || key[0] != '/') continue;  // only absolute paths name a program
        // Keys are compared lowered. When several keys differ only in case, the first in the map's
        // key order wins.
        if (ascii_lower(key) != wanted) continue;
        // get_ref throws type_error when a matching key's value is not a string.
        return it.value().get_ref<const std::string&>();
    }
    return std::nullopt;
}

}  // namespace murlex::audio
