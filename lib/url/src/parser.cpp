// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// NOTE: this library has no setters, so the parser takes neither a url to change nor a state
// override, and every "if state override is given" branch is left out. Encoding is always
// UTF-8. Validation errors are not reported: only failure is.
//
// The state machine runs over UTF-8 bytes rather than code points. That is exact here: the
// input is first decoded (invalid sequences become U+FFFD), every decision the machine takes
// looks at ASCII only, and a non-ASCII code point is only ever copied or percent-encoded,
// which for UTF-8 is the same byte by byte. "Code point length" then means byte length.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "host.h"
#include "record.h"
#include "text.h"

namespace url::detail {
namespace {

constexpr int kEof = -1;

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// What the parser needs to know of a scheme, found in one look at it.
struct SchemeFacts {
    bool special = false;  // https://url.spec.whatwg.org/#special-scheme
    bool file = false;
    int default_port = -1;  // https://url.spec.whatwg.org/#default-port; -1 for none
};

SchemeFacts scheme_facts(std::string_view scheme) {
    switch (scheme.size()) {
        case 2:
            if (scheme == "ws") return {true, false, 80};
            break;
        case 3:
            if (scheme == "wss") return {true, false, 443};
            if (scheme == "ftp") return {true, false, 21};
            break;
        case 4:
            if (scheme == "http") return {true, false, 80};
            if (scheme == "file") return {true, true, -1};
            break;
        case 5:
            if (scheme == "https") return {true, false, 443};
            break;
        default:
            break;
    }
    return {};
}

// https://url.spec.whatwg.org/#c0-control-or-space
constexpr bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
    // 1. Its length is greater than or equal to 2.
    // 2. Its first two code points are a Windows drive letter.
    // 3. Its length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or
    //    U+0023 (#).
    return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Record& url, bool is_file) {
    // 1. Assert: url does not have an opaque path.
    // 2. Let path be url's path.
    auto& path = url.path;
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows
    //    drive letter, then return.
    if (is_file && has_one_path_segment(path) && is_normalized_windows_drive_letter(first_path_segment(path))) return;
    // 4. Remove path's last item, if any.
    if (!path.empty()) path.resize(path.rfind('/'));
}

std::optional<std::string> copy(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Steps 1 to 3 of the basic URL parser, after first decoding the bytes as UTF-8 into the
// Standard's string of code points (a tab between two bytes of a broken sequence must not
// glue them together). Returns `bytes` itself, or a part of it, when only trimming is needed;
// otherwise the result is built in `storage`.
std::string_view preprocess(std::string_view bytes, std::string& storage) {
    // One look at every byte first: most input is ASCII without a tab or newline, and then
    // only the trimming below is left to do.
    const ByteKinds kinds = byte_kinds(bytes);
    std::string_view input = bytes;
    if (kinds.non_ascii && !is_valid_utf8(bytes)) {
        storage = utf8_decode_lossy(bytes);
        input = storage;
    }
    // 1.3. Remove any leading and trailing C0 control or space from input.
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
    // 3. Remove all ASCII tab or newline from input.
    if (!kinds.tab_or_newline) return input;
    std::string output;
    output.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') output.push_back(c);
    storage = std::move(output);
    return storage;
}

class Parser {
public:
    Parser(std::string_view input, const Url* base, Record& url) : input_(input), base_(base), url_(url) {}

    // False for failure; `url` is then unspecified.
    bool run();

private:
    [[nodiscard]] int c() const {
        return pointer_ >= 0 && static_cast<std::size_t>(pointer_) < input_.size()
                   ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                   : kEof;
    }
    // https://url.spec.whatwg.org/#remaining: the code points after c.
    [[nodiscard]] std::string_view remaining() const {
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? input_.substr(next) : std::string_view();
    }
    [[nodiscard]] std::string_view from_pointer() const {
        const auto here = static_cast<std::size_t>(pointer_);
        return here < input_.size() ? input_.substr(here) : std::string_view();
    }
    [[nodiscard]] bool is_special() const { return special_; }
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        const SchemeFacts facts = scheme_facts(url_.scheme);
        special_ = facts.special;
        file_ = facts.file;
        default_port_ = facts.default_port;
    }
    // The end of the run of bytes from the pointer on that are none of `stops` (nor '\\' in a
    // special URL when `backslash` is true). States use it to take a whole run in one step
    // where taking it code point by code point would only append each one.
    // The bytes from the pointer up to `end`, after which the pointer is left on the last of
    // them (the main loop then steps past it).
    [[nodiscard]] std::string_view take_run(std::size_t end) {
        const auto start = static_cast<std::size_t>(pointer_);
        pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        return input_.substr(start, end - start);
    }
    template <char... Stops>
    [[nodiscard]] std::size_t run_end(bool backslash) const {
        const bool stop_at_backslash = backslash && special_;
        auto i = static_cast<std::size_t>(pointer_);
        while (i < input_.size()) {
            const char ch = input_[i];
            if (((ch == Stops) || ...) || (stop_at_backslash && ch == '\\')) break;
            ++i;
        }
        return i;
    }

    // Each returns false for failure.
    bool scheme_start_state();
    bool scheme_state();
    bool no_scheme_state();
    void special_relative_or_authority_state();
    void path_or_authority_state();
    void relative_state();
    void relative_slash_state();
    void special_authority_slashes_state();
    void special_authority_ignore_slashes_state();
    bool authority_state();
    bool host_state();
    bool port_state();
    void file_state();
    void file_slash_state();
    bool file_host_state();
    void path_start_state();
    void path_state();
    void opaque_path_state();
    void query_state();
    void fragment_state();

    std::string_view input_;
    const Url* base_;
    Record& url_;
    State state_ = State::SchemeStart;
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    // Where the authority state's buffer starts in the input (see authority_state()).
    static constexpr std::size_t kNoStart = static_cast<std::size_t>(-1);
    std::size_t authority_start_ = kNoStart;
    std::ptrdiff_t pointer_ = 0;
    // Facts about url's scheme, kept as it is set.
    bool special_ = false;
    bool file_ = false;
    int default_port_ = -1;
};

bool Parser::run() {
    // 4. Let state be state override if given, or scheme start state otherwise.
    // 5. Set encoding to the result of getting an output encoding from encoding.
    // 6. Let buffer be the empty string.
    // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
    // 8. Let pointer be a pointer for input.
    // 9. Keep running the following state machine by switching on state. If after a run
    //    pointer points to the EOF code point, go to the next step. Otherwise, increase
    //    pointer by 1 and continue with the state machine.
    while (true) {
        bool ok = true;
        switch (state_) {
            case State::SchemeStart:
                ok = scheme_start_state();
                break;
            case State::Scheme:
                ok = scheme_state();
                break;
            case State::NoScheme:
                ok = no_scheme_state();
                break;
            case State::SpecialRelativeOrAuthority:
                special_relative_or_authority_state();
                break;
            case State::PathOrAuthority:
                path_or_authority_state();
                break;
            case State::Relative:
                relative_state();
                break;
            case State::RelativeSlash:
                relative_slash_state();
                break;
            case State::SpecialAuthoritySlashes:
                special_authority_slashes_state();
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                special_authority_ignore_slashes_state();
                break;
            case State::Authority:
                ok = authority_state();
                break;
            case State::Host:
                ok = host_state();
                break;
            case State::Port:
                ok = port_state();
                break;
            case State::File:
                file_state();
                break;
            case State::FileSlash:
                file_slash_state();
                break;
            case State::FileHost:
                ok = file_host_state();
                break;
            case State::PathStart:
                path_start_state();
                break;
            case State::Path:
                path_state();
                break;
            case State::OpaquePath:
                opaque_path_state();
                break;
            case State::Query:
                query_state();
                break;
            case State::Fragment:
                fragment_state();
                break;
        }
        if (!ok) return false;
        // NOTE: "points to the EOF code point" is checked as "at or past the end"; states
        // only ever move the pointer back from the end by a bounded amount before this
        // check, so a pointer past the end is the EOF the Standard means.
        if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
        ++pointer_;
    }
    // 10. Return url.
    return true;
}

// https://url.spec.whatwg.org/#scheme-start-state
bool Parser::scheme_start_state() {
    const int ch = c();
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
    //    state.
    // NOTE: the buffer of the scheme state is the input from its start (this state's c) up
    // to the pointer, lower-cased only when it becomes the scheme.
    if (ch != kEof && is_ascii_alpha(static_cast<char>(ch))) {
        state_ = State::Scheme;
        return true;
    }
    // 2. Otherwise, if state override is not given, set state to no scheme state and decrease
    //    pointer by 1.
    state_ = State::NoScheme;
    --pointer_;
    return true;
}

// https://url.spec.whatwg.org/#scheme-state
bool Parser::scheme_state() {
    const int ch = c();
    // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
    //    lowercased, to buffer.
    // (The whole run of such code points is taken in one step.)
    const auto is_scheme_code_point = [](char c) {
        return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
    };
    if (ch != kEof && is_scheme_code_point(static_cast<char>(ch))) {
        auto end = static_cast<std::size_t>(pointer_);
        while (end < input_.size() && is_scheme_code_point(input_[end])) ++end;
        (void)take_run(end);
        return true;
    }
    // 2. Otherwise, if c is U+003A (:), then:
    if (ch == ':') {
        // 2. Set url's scheme to buffer.
        std::string scheme(input_.substr(0, static_cast<std::size_t>(pointer_)));
        for (char& code_point : scheme) code_point = ascii_lower(code_point);
        set_scheme(std::move(scheme));
        // 4. Set buffer to the empty string.
        // 5. If url's scheme is "file", then: if remaining does not start with "//",
        //    special-scheme-missing-following-solidus validation error; set state to file
        //    state.
        if (file_) {
            state_ = State::File;
        } else if (is_special() && base_ != nullptr && base_->scheme() == url_.scheme) {
            // 6. Otherwise, if url is special, base is non-null, and base's scheme is url's
            //    scheme: assert: base is special (and therefore does not have an opaque
            //    path); set state to special relative or authority state.
            state_ = State::SpecialRelativeOrAuthority;
        } else if (is_special()) {
            // 7. Otherwise, if url is special, set state to special authority slashes state.
            state_ = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
            // 8. Otherwise, if remaining starts with an U+002F (/), set state to path or
            //    authority state and increase pointer by 1.
            state_ = State::PathOrAuthority;
            ++pointer_;
        } else {
            // 9. Otherwise, set url's path to the empty string and set state to opaque path
            //    state.
            url_.has_opaque_path = true;
            url_.path.clear();
            state_ = State::OpaquePath;
        }
        return true;
    }
    // 3. Otherwise, if state override is not given, set buffer to the empty string, state to
    //    no scheme state, and start over (from the first code point in input).
    state_ = State::NoScheme;
    // The main loop increases the pointer to 0 next.
    pointer_ = -1;
    return true;
}

// https://url.spec.whatwg.org/#no-scheme-state
bool Parser::no_scheme_state() {
    const int ch = c();
    // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
    //    missing-scheme-non-relative-URL validation error, return failure.
    if (base_ == nullptr || (base_->has_opaque_path() && ch != '#')) return false;
    // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to base's
    //    scheme, url's path to base's path, url's query to base's query, url's fragment to the
    //    empty string, and set state to fragment state.
    if (base_->has_opaque_path() && ch == '#') {
        set_scheme(std::string(base_->scheme()));
        url_.has_opaque_path = true;
        url_.path = base_->path();
        url_.query = copy(base_->query());
        url_.fragment = std::string();
        state_ = State::Fragment;
    } else if (base_->scheme() != "file") {
        // 3. Otherwise, if base's scheme is not "file", set state to relative state and
        //    decrease pointer by 1.
        state_ = State::Relative;
        --pointer_;
    } else {
        // 4. Otherwise, set state to file state and decrease pointer by 1.
        state_ = State::File;
        --pointer_;
    }
    return true;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
void Parser::special_relative_or_authority_state() {
    // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
    //    authority ignore slashes state and increase pointer by 1.
    if (c() == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
        return;
    }
    // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
    //    relative state and decrease pointer by 1.
    state_ = State::Relative;
    --pointer_;
}

// https://url.spec.whatwg.org/#path-or-authority-state
void Parser::path_or_authority_state() {
    // 1. If c is U+002F (/), then set state to authority state.
    if (c() == '/') {
        state_ = State::Authority;
        return;
    }
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::Path;
    --pointer_;
}

// https://url.spec.whatwg.org/#relative-state
void Parser::relative_state() {
    const int ch = c();
    // 1. Assert: base's scheme is not "file".
    // 2. Set url's scheme to base's scheme.
    set_scheme(std::string(base_->scheme()));
    // 3. If c is U+002F (/), then set state to relative slash state.
    // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus validation
    //    error, set state to relative slash state.
    if (ch == '/' || (is_special() && ch == '\\')) {
        state_ = State::RelativeSlash;
        return;
    }
    // 5. Otherwise:
    // 1. Set url's username to base's username, url's password to base's password, url's host
    //    to base's host, url's port to base's port, url's path to a clone of base's path, and
    //    url's query to base's query.
    url_.username = base_->username();
    url_.password = base_->password();
    url_.host = copy(base_->host());
    url_.port = base_->port();
    url_.path = base_->path();
    url_.query = copy(base_->query());
    if (ch == '?') {
        // 2. If c is U+003F (?), then set url's query to the empty string, and state to query
        //    state.
        url_.query = std::string();
        state_ = State::Query;
    } else if (ch == '#') {
        // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state
        //    to fragment state.
        url_.fragment = std::string();
        state_ = State::Fragment;
    } else if (ch != kEof) {
        // 4. Otherwise, if c is not the EOF code point: set url's query to null; shorten
        //    url's path; set state to path state and decrease pointer by 1.
        url_.query.reset();
        shorten_path(url_, file_);
        state_ = State::Path;
        --pointer_;
    }
}

// https://url.spec.whatwg.org/#relative-slash-state
void Parser::relative_slash_state() {
    const int ch = c();
    // 1. If url is special and c is U+002F (/) or U+005C (\), then: if c is U+005C (\),
    //    invalid-reverse-solidus validation error; set state to special authority ignore
    //    slashes state.
    if (is_special() && (ch == '/' || ch == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (ch == '/') {
        // 2. Otherwise, if c is U+002F (/), then set state to authority state.
        state_ = State::Authority;
    } else {
        // 3. Otherwise, set url's username to base's username, url's password to base's
        //    password, url's host to base's host, url's port to base's port, state to path
        //    state, and then, decrease pointer by 1.
        url_.username = base_->username();
        url_.password = base_->password();
        url_.host = copy(base_->host());
        url_.port = base_->port();
        state_ = State::Path;
        --pointer_;
    }
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
void Parser::special_authority_slashes_state() {
    // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
    //    authority ignore slashes state and increase pointer by 1.
    if (c() == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
        return;
    }
    // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
    //    special authority ignore slashes state and decrease pointer by 1.
    state_ = State::SpecialAuthorityIgnoreSlashes;
    --pointer_;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
void Parser::special_authority_ignore_slashes_state() {
    // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
    //    decrease pointer by 1.
    if (c() != '/' && c() != '\\') {
        state_ = State::Authority;
        --pointer_;
    }
    // 2. Otherwise, special-scheme-missing-following-solidus validation error.
}

// https://url.spec.whatwg.org/#authority-state
// NOTE: the buffer here is the input from authority_start_ up to the pointer: the state only
// ever appends c to it or empties it, so it is kept as where it starts.
bool Parser::authority_state() {
    const int ch = c();
    if (authority_start_ == kNoStart) authority_start_ = static_cast<std::size_t>(pointer_);
    const std::string_view buffer =
        input_.substr(authority_start_, std::min(static_cast<std::size_t>(pointer_), input_.size()) - authority_start_);
    // 1. If c is U+0040 (@), then:
    if (ch == '@') {
        // 1. Invalid-credentials validation error.
        // 2. If atSignSeen is true, then prepend "%40" to buffer.
        // (Its code points are neither U+003A (:) nor in the userinfo percent-encode set, so
        // step 4 appends them as they are to where the buffer's first code point would go.)
        if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
        // 3. Set atSignSeen to true.
        at_sign_seen_ = true;
        // 4. For each codePoint in buffer:
        for (char code_point : buffer) {
            // 1. If codePoint is U+003A (:) and passwordTokenSeen is false, then set
            //    passwordTokenSeen to true and continue.
            if (code_point == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            // 2. Let encodedCodePoints be the result of running UTF-8 percent-encode
            //    codePoint using the userinfo percent-encode set.
            // 3. If passwordTokenSeen is true, then append encodedCodePoints to url's
            //    password.
            // 4. Otherwise, append encodedCodePoints to url's username.
            percent_encode_append(password_token_seen_ ? url_.password : url_.username, code_point,
                                  EncodeSet::Userinfo);
        }
        // 5. Set buffer to the empty string.
        authority_start_ = static_cast<std::size_t>(pointer_) + 1;
        return true;
    }
    // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
    //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\), then:
    if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (is_special() && ch == '\\')) {
        // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
        //    error, return failure.
        if (at_sign_seen_ && buffer.empty()) return false;
        // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
        //    string, and set state to host state.
        pointer_ = static_cast<std::ptrdiff_t>(authority_start_) - 1;
        state_ = State::Host;
        return true;
    }
    // 3. Otherwise, append c to buffer.
    (void)take_run(run_end<'@', '/', '?', '#'>(true));
    return true;
}

// https://url.spec.whatwg.org/#host-state
bool Parser::host_state() {
    const int ch = c();
    // 1. If state override is given and url's scheme is "file", then decrease pointer by 1
    //    and set state to file host state.
    // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
    if (ch == ':' && !inside_brackets_) {
        // 1. If buffer is the empty string, host-missing validation error, return failure.
        if (buffer_.empty()) return false;
        // 3. Let host be the result of host parsing buffer with url is not special.
        // 4. If host is failure, then return failure.
        auto host = parse_host(buffer_, !is_special());
        if (!host) return false;
        // 5. Set url's host to host, buffer to the empty string, and state to port state.
        url_.host = std::move(host);
        buffer_.clear();
        state_ = State::Port;
        return true;
    }
    // 3. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
    //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\), then decrease pointer
    //    by 1, and then:
    if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (is_special() && ch == '\\')) {
        --pointer_;
        // 1. If url is special and buffer is the empty string, host-missing validation error,
        //    return failure.
        if (is_special() && buffer_.empty()) return false;
        // 3. Let host be the result of host parsing buffer with url is not special.
        // 4. If host is failure, then return failure.
        // NOTE: a non-special URL's empty buffer is the empty opaque host, parsed the same.
        auto host = parse_host(buffer_, !is_special());
        if (!host) return false;
        // 5. Set url's host to host, buffer to the empty string, and state to path start
        //    state.
        url_.host = std::move(host);
        buffer_.clear();
        state_ = State::PathStart;
        return true;
    }
    // 4. Otherwise: if c is U+005B ([), then set insideBrackets to true; if c is U+005D (]),
    //    then set insideBrackets to false; append c to buffer.
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(ch));
    ++pointer_;
    buffer_ += take_run(run_end<':', '/', '?', '#', '[', ']'>(true));
    return true;
}

// https://url.spec.whatwg.org/#port-state
bool Parser::port_state() {
    const int ch = c();
    // 1. If c is an ASCII digit, append c to buffer.
    if (ch != kEof && is_ascii_digit(static_cast<char>(ch))) {
        buffer_.push_back(static_cast<char>(ch));
        return true;
    }
    // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
    //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); or state override is
    //    given; then:
    if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (is_special() && ch == '\\')) {
        // 1. If buffer is not the empty string, then:
        if (!buffer_.empty()) {
            // 1. Let port be the mathematical integer value that is represented by buffer in
            //    radix-10 using ASCII digits for digits with values 0 through 9.
            // 2. If port is greater than 2^16 − 1, port-out-of-range validation error, return
            //    failure.
            long port = 0;
            for (char digit : buffer_) {
                port = port * 10 + (digit - '0');
                if (port > 0xFFFF) return false;
            }
            // 3. Set url's port to null, if port is url's scheme's default port; otherwise to
            //    port.
            if (port == default_port_)
                url_.port.reset();
            else
                url_.port = static_cast<std::uint16_t>(port);
            // 4. Set buffer to the empty string.
            buffer_.clear();
        }
        // 3. Set state to path start state and decrease pointer by 1.
        state_ = State::PathStart;
        --pointer_;
        return true;
    }
    // 3. Otherwise, port-invalid validation error, return failure.
    return false;
}

// https://url.spec.whatwg.org/#file-state
void Parser::file_state() {
    const int ch = c();
    // 1. Set url's scheme to "file".
    set_scheme("file");
    // 2. Set url's host to the empty string.
    url_.host = std::string();
    // 3. If c is U+002F (/) or U+005C (\), then: if c is U+005C (\), invalid-reverse-solidus
    //    validation error; set state to file slash state.
    if (ch == '/' || ch == '\\') {
        state_ = State::FileSlash;
        return;
    }
    // 4. Otherwise, if base is non-null and base's scheme is "file":
    if (base_ != nullptr && base_->scheme() == "file") {
        // 1. Set url's host to base's host, url's path to a clone of base's path, and url's
        //    query to base's query.
        url_.host = copy(base_->host());
        url_.path = base_->path();
        url_.query = copy(base_->query());
        if (ch == '?') {
            // 2. If c is U+003F (?), then set url's query to the empty string and state to
            //    query state.
            url_.query = std::string();
            state_ = State::Query;
        } else if (ch == '#') {
            // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and
            //    state to fragment state.
            url_.fragment = std::string();
            state_ = State::Fragment;
        } else if (ch != kEof) {
            // 4. Otherwise, if c is not the EOF code point:
            // 1. Set url's query to null.
            url_.query.reset();
            // 2. If the code point substring from pointer to the end of input does not start
            //    with a Windows drive letter, then shorten url's path.
            if (!starts_with_windows_drive_letter(from_pointer())) {
                shorten_path(url_, file_);
            } else {
                // 3. Otherwise: file-invalid-Windows-drive-letter validation error; set url's
                //    path to « ».
                url_.path.clear();
            }
            // 4. Set state to path state and decrease pointer by 1.
            state_ = State::Path;
            --pointer_;
        }
        return;
    }
    // 5. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::Path;
    --pointer_;
}

// https://url.spec.whatwg.org/#file-slash-state
void Parser::file_slash_state() {
    const int ch = c();
    // 1. If c is U+002F (/) or U+005C (\), then: if c is U+005C (\), invalid-reverse-solidus
    //    validation error; set state to file host state.
    if (ch == '/' || ch == '\\') {
        state_ = State::FileHost;
        return;
    }
    // 2. Otherwise:
    // 1. If base is non-null and base's scheme is "file", then:
    if (base_ != nullptr && base_->scheme() == "file") {
        // 1. Set url's host to base's host.
        url_.host = copy(base_->host());
        // 2. If the code point substring from pointer to the end of input does not start with
        //    a Windows drive letter and base's path[0] is a normalized Windows drive letter,
        //    then append base's path[0] to url's path.
        const std::string_view base_first = first_path_segment(base_->path());
        if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path().empty() &&
            is_normalized_windows_drive_letter(base_first)) {
            url_.path.push_back('/');
            url_.path += base_first;
        }
    }
    // 2. Set state to path state, and decrease pointer by 1.
    state_ = State::Path;
    --pointer_;
}

// https://url.spec.whatwg.org/#file-host-state
bool Parser::file_host_state() {
    const int ch = c();
    // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#), then
    //    decrease pointer by 1 and then:
    if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
            // 1. If state override is not given and buffer is a Windows drive letter,
            //    file-invalid-Windows-drive-letter-host validation error, set state to path
            //    state.
            // NOTE (from the Standard): buffer is not reset here and instead used in the
            // path state.
            state_ = State::Path;
        } else if (buffer_.empty()) {
            // 2. Otherwise, if buffer is the empty string, then: set url's host to the empty
            //    string; set state to path start state.
            url_.host = std::string();
            state_ = State::PathStart;
        } else {
            // 3. Otherwise, run these steps:
            // 1. Let host be the result of host parsing buffer with url is not special.
            // 2. If host is failure, then return failure.
            auto host = parse_host(buffer_, !is_special());
            if (!host) return false;
            // 3. If host is "localhost", then set host to the empty string.
            if (*host == "localhost") host->clear();
            // 4. Set url's host to host.
            url_.host = std::move(host);
            // 6. Set buffer to the empty string and state to path start state.
            buffer_.clear();
            state_ = State::PathStart;
        }
        return true;
    }
    // 2. Otherwise, append c to buffer.
    buffer_.push_back(static_cast<char>(ch));
    return true;
}

// https://url.spec.whatwg.org/#path-start-state
void Parser::path_start_state() {
    const int ch = c();
    // 1. If url is special, then: set state to path state; if c is neither U+002F (/) nor
    //    U+005C (\), then decrease pointer by 1.
    if (is_special()) {
        state_ = State::Path;
        if (ch != '/' && ch != '\\') --pointer_;
    } else if (ch == '?') {
        // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to
        //    the empty string and state to query state.
        url_.query = std::string();
        state_ = State::Query;
    } else if (ch == '#') {
        // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's
        //    fragment to the empty string and state to fragment state.
        url_.fragment = std::string();
        state_ = State::Fragment;
    } else if (ch != kEof) {
        // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not
        //    U+002F (/), then decrease pointer by 1.
        state_ = State::Path;
        if (ch != '/') --pointer_;
    }
}

// https://url.spec.whatwg.org/#path-state
void Parser::path_state() {
    const int ch = c();
    const bool slash = ch == '/' || (is_special() && ch == '\\');
    // 1. If one of the following is true: c is the EOF code point or U+002F (/); url is
    //    special and c is U+005C (\); state override is not given and c is U+003F (?) or
    //    U+0023 (#); then:
    if (ch == kEof || slash || ch == '?' || ch == '#') {
        // 1. If url is special and c is U+005C (\), invalid-reverse-solidus validation error.
        if (is_double_dot_segment(buffer_)) {
            // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if
            //    neither c is U+002F (/), nor url is special and c is U+005C (\), append the
            //    empty string to url's path.
            shorten_path(url_, file_);
            if (!slash) url_.path.push_back('/');
        } else if (is_single_dot_segment(buffer_)) {
            // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is
            //    U+002F (/), nor url is special and c is U+005C (\), append the empty string
            //    to url's path.
            if (!slash) url_.path.push_back('/');
        } else {
            // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
            // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
            //    letter, then replace the second code point in buffer with U+003A (:).
            // NOTE (from the Standard): this is a (platform-independent) Windows drive letter
            // quirk.
            if (file_ && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            // 2. Append buffer to url's path.
            url_.path.push_back('/');
            url_.path += buffer_;
        }
        // 5. Set buffer to the empty string.
        buffer_.clear();
        if (ch == '?') {
            // 6. If c is U+003F (?), then set url's query to the empty string and state to
            //    query state.
            url_.query = std::string();
            state_ = State::Query;
        } else if (ch == '#') {
            // 7. If c is U+0023 (#), then set url's fragment to the empty string and state to
            //    fragment state.
            url_.fragment = std::string();
            state_ = State::Fragment;
        }
        return;
    }
    // 2. Otherwise, run these steps:
    // 1. If c is not a URL code point and not U+0025 (%), invalid-URL-unit validation error.
    // 2. If c is U+0025 (%) and remaining does not start with two ASCII hex digits,
    //    invalid-URL-unit validation error.
    // 3. UTF-8 percent-encode c using the path percent-encode set and append the result to
    //    buffer.
    percent_encode_append(buffer_, take_run(run_end<'/', '?', '#'>(true)), EncodeSet::Path);
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
void Parser::opaque_path_state() {
    const int ch = c();
    if (ch == '?') {
        // 1. If c is U+003F (?), then set url's query to the empty string and state to query
        //    state.
        url_.query = std::string();
        state_ = State::Query;
    } else if (ch == '#') {
        // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and
        //    state to fragment state.
        url_.fragment = std::string();
        state_ = State::Fragment;
    } else if (ch == ' ') {
        // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or
        //    U+0023 (#), then append "%20" to url's path; otherwise, append U+0020 SPACE to
        //    url's path.
        const std::string_view rest = remaining();
        if (rest.starts_with('?') || rest.starts_with('#'))
            url_.path += "%20";
        else
            url_.path.push_back(' ');
    } else if (ch != kEof) {
        // 4. Otherwise, if c is not the EOF code point: (validation errors only, then)
        //    UTF-8 percent-encode c using the C0 control percent-encode set and append the
        //    result to url's path.
        percent_encode_append(url_.path, take_run(run_end<'?', '#', ' '>(false)), EncodeSet::C0Control);
    }
}

// https://url.spec.whatwg.org/#query-state
void Parser::query_state() {
    const int ch = c();
    // 1. If encoding is not UTF-8 and one of the following is true: url is not special; url's
    //    scheme is "ws" or "wss", then set encoding to UTF-8.
    // 2. If one of the following is true: state override is not given and c is U+0023 (#);
    //    c is the EOF code point, then:
    if (ch == '#' || ch == kEof) {
        // 1. Let queryPercentEncodeSet be the special-query percent-encode set if url is
        //    special; otherwise the query percent-encode set.
        // 2. Percent-encode after encoding, with encoding, buffer, and queryPercentEncodeSet,
        //    and append the result to url's query.
        percent_encode_append(*url_.query, buffer_, is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        // 3. Set buffer to the empty string.
        buffer_.clear();
        // 4. If c is U+0023 (#), then set url's fragment to the empty string and state to
        //    fragment state.
        if (ch == '#') {
            url_.fragment = std::string();
            state_ = State::Fragment;
        }
        return;
    }
    // 3. Otherwise, if c is not the EOF code point: (validation errors only, then) append c
    //    to buffer.
    // NOTE: the buffer is only ever percent-encoded whole into the query (step 2), so the run
    // goes there directly, saving a copy.
    percent_encode_append(*url_.query, take_run(run_end<'#'>(false)),
                          is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
}

// https://url.spec.whatwg.org/#fragment-state
void Parser::fragment_state() {
    const int ch = c();
    // 1. If c is not the EOF code point: (validation errors only, then) UTF-8 percent-encode
    //    c using the fragment percent-encode set and append the result to url's fragment.
    // Everything up to the end belongs to the fragment, so it is taken in one step.
    if (ch != kEof) percent_encode_append(*url_.fragment, take_run(input_.size()), EncodeSet::Fragment);
}

}  // namespace

bool basic_parse(std::string_view input, const Url* base, Record& url) {
    // 1. If url is not given: set url to a new URL; (validation error only, then) remove any
    //    leading and trailing C0 control or space from input.
    // 2. If input contains any ASCII tab or newline, invalid-URL-unit validation error.
    // 3. Remove all ASCII tab or newline from input.
    std::string storage;
    Parser parser(preprocess(input, storage), base, url);
    return parser.run();
}

}  // namespace url::detail
