#include "launcher/class_path.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/messages.h"
#include "launcher/runtime_search.h"
#include "os/dirs.h"

namespace {

bool ends_with_no_case(const std::string& name, const char* suffix) {
    std::size_t n = std::strlen(suffix);
    if (name.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool is_archive_name(const std::string& name) {
    return ends_with_no_case(name, ".jar") || ends_with_no_case(name, ".zip");
}

void append_span(string_builder* builder, const char* begin, const char* end) {
    if (end > begin) string_builder_append_span(builder, begin, static_cast<std::size_t>(end - begin));
}

void append_variable(string_builder* builder, const std::string& name) {
    if (name == "JAVA_HOME") {
        // The Java home of the registry search, never the environment's.
        string_builder_append(builder, registry_java_home);
    } else if (!name.empty()) {
        append_unquoted(builder, std::getenv(name.c_str()));
    }
}

enum class identity_state : unsigned char { not_asked, known, unavailable };

// One directory level of the scan; its listing is open once `opened`.
struct scan_level {
    std::string directory;
    // Reached through a link: the level itself is one, or lies below one.
    // Only then can it be a directory already on the way down.
    bool linked = false;
    os::handle listing = nullptr;
    bool opened = false;
    identity_state identity_asked = identity_state::not_asked;
    os::directory_identity identity;
};

bool identity_known(scan_level& level) {
    if (level.identity_asked == identity_state::not_asked)
        level.identity_asked = os::identify_directory(level.directory.c_str(), &level.identity) > 0
                                   ? identity_state::known
                                   : identity_state::unavailable;
    return level.identity_asked == identity_state::known;
}

// Whether the scan enters `below`, a level reached through a link: not
// when it is a directory already on the way down, which ends every loop of
// links, and not when it leads nowhere (a link whose target is gone), which
// the JVM would pass over as any missing entry. A directory whose identity
// cannot be asked is entered: its listing then says what is wrong.
bool enters_linked(std::vector<scan_level>& levels, scan_level& below) {
    int asked = os::identify_directory(below.directory.c_str(), &below.identity);
    if (asked == 0) return false;
    if (asked < 0) {
        below.identity_asked = identity_state::unavailable;
        return true;
    }
    below.identity_asked = identity_state::known;
    for (scan_level& above : levels)
        if (identity_known(above) && above.identity == below.identity) return false;
    return true;
}

}  // namespace

void append_unquoted(string_builder* builder, const char* value) {
    if (value == nullptr) return;
    const char* start = value;
    std::size_t n = std::strlen(value);
    if (n > 0 && start[0] == '"') {
        ++start;
        --n;
    }
    if (n > 0 && start[n - 1] == '"') --n;
    append_span(builder, start, start + n);
}

char* expand_variables(const char* text) {
    if (text == nullptr) return nullptr;
    string_builder expansion;
    const char* segment = text;
    bool inside = false;  // between two percent signs
    for (const char* p = text;; ++p) {
        if (*p == '%') {
            if (inside)
                append_variable(&expansion, std::string(segment, p));
            else
                append_span(&expansion, segment, p);
            inside = !inside;
            segment = p + 1;
        } else if (*p == '\0') {
            // Also the rest behind an unmatched sign, which is dropped.
            append_span(&expansion, segment, p);
            break;
        }
    }
    if (expansion.length == 0) {
        string_builder_free(&expansion);
        return nullptr;
    }
    // The builder's own heap text is the result: a class path of many
    // archives is not copied once more.
    return expansion.text;
}

int class_path_entry_kind(const char* entry) {
    if (std::strchr(entry, '%') != nullptr) return 0;
    switch (os::file_type(entry)) {
    case os::path_type::missing:
        return -1;
    case os::path_type::directory:
        return 1;
    default:
        return 0;
    }
}

// Depth first, as a recursion would go, but on a stack of our own: the
// archives of a subdirectory come where it stands in its parent's listing,
// and no depth of tree can exhaust the thread's stack.
bool collect_archives(string_builder* builder, char* directory) {
    std::size_t length = std::strlen(directory);
    if (length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/')) directory[length - 1] = '\0';

    const char separator = os::path_separator();
    const char list_separator = os::class_path_separator();
    std::vector<scan_level> levels(1);
    levels[0].directory = directory;
    auto close_all = [&levels] {
        for (scan_level& level : levels) os::list_close(level.listing);
    };
    os::directory_entry entry;
    // The archives' pieces, in order, handed to the builder in large parts:
    // appended one by one, the builder would grow by small steps for each.
    std::string pending;
    constexpr std::size_t pending_limit = 64 * 1024;
    while (!levels.empty()) {
        scan_level& level = levels.back();
        int step;
        if (!level.opened) {
            level.opened = true;
            os::handle parent = levels.size() > 1 ? levels[levels.size() - 2].listing : nullptr;
            step = os::list_first_below(parent, level.directory.c_str(), &level.listing, &entry);
            if (step < 0) {
                show_error_with_reason("%s", INTERNAL_ERROR_RC000001);
                close_all();
                return false;
            }
        } else {
            step = os::list_next(level.listing, &entry);
            if (step < 0) {
                show_error_with_reason("%s", INTERNAL_ERROR_RC000002);
                close_all();
                return false;
            }
        }
        if (step == 0) {
            os::list_close(level.listing);
            levels.pop_back();
            continue;
        }
        if (entry.is_directory) {
            if (entry.name != "." && entry.name != "..") {
                scan_level below;
                below.directory = level.directory + separator + entry.name;
                below.linked = level.linked || entry.is_link;
                // A tree without links asks nothing more of the system.
                if (!below.linked || enters_linked(levels, below)) levels.push_back(std::move(below));
            }
        } else if (is_archive_name(entry.name)) {
            pending.append(level.directory).append(1, separator).append(entry.name).append(1, list_separator);
            if (pending.size() >= pending_limit) {
                string_builder_append_span(builder, pending.data(), pending.size());
                pending.clear();
            }
        }
    }
    string_builder_append_span(builder, pending.data(), pending.size());
    return true;
}

bool build_class_path_option() {
    // The class path list is built in place behind the option's head, and a
    // text without percent signs is its own expansion: a list of many
    // archives is then copied only once more, into the item.
    string_builder option;
    string_builder_append(&option, config.jvm_options.c_str());

    std::string& items = config.class_path;
    if (items.find_first_not_of(';') != std::string::npos) {
        string_builder_append(&option, " \"-Djava.class.path=");
        const char list_separator[2] = {os::class_path_separator(), '\0'};
        bool scanned = true;
        char* cursor = nullptr;
        for (char* entry = next_token(&items[0], ";", &cursor); entry != nullptr;
             entry = next_token(&items[0], ";", &cursor)) {
            int kind = class_path_entry_kind(entry);
            string_builder_append(&option, entry);
            string_builder_append(&option, list_separator);
            if (kind == 1 && !collect_archives(&option, entry)) {
                scanned = false;
                break;
            }
        }
        // The walk wrote terminators into the item: it now reads as its
        // first entry.
        items.resize(std::strlen(items.c_str()));
        if (!scanned) {
            string_builder_free(&option);
            return false;
        }
        option.text[--option.length] = '\0';  // the list's last separator
        string_builder_append(&option, "\"");
    }

    const std::size_t length = static_cast<std::size_t>(option.length);
    if (length == 0 || std::memchr(option.text, '%', length) == nullptr) {
        config.jvm_options.assign(option.text != nullptr ? option.text : "", length);
    } else {
        char* expanded = expand_variables(option.text);
        config.jvm_options = expanded != nullptr ? expanded : "";
        std::free(expanded);
    }
    string_builder_free(&option);
    return true;
}
