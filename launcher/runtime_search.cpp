/*
 * Searches for a jvm.dll by running, in the order the jre_search_order text gives, methods over
 * configured paths, registry keys of runtimes and kits, and the JAVA_HOME variable. Registry
 * methods try each key's CurrentVersion, then every version subkey, filter versions against the
 * configured minimum, and try the version's RuntimeLib, then its JavaHome joined with the
 * configured path text, then JavaHome joined with default_jvm_subpath. default_jvm_subpath and
 * registry_java_home are globals that persist between methods; a candidate counts only when
 * file_is_missing reports that it opens.
 */
#include "launcher/runtime_search.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/config.h"
#include "launcher/messages.h"
#include "launcher/text.h"
#include "os/dirs.h"
#include "os/registry.h"

char registry_java_home[java_home_size + 1];
const char* default_jvm_subpath = nullptr;

const char* const java_registry_keys[java_registry_key_count] = {
    "Software\\JavaSoft\\Java Runtime Environment",
    "Software\\IBM\\Java2 Runtime Environment",
    "Software\\JRockit\\Java Runtime Environment",
    "Software\\JavaSoft\\Java Development Kit",
    "Software\\IBM\\Java Development Kit",
    "Software\\JRockit\\Java Development Kit",
};

namespace {

const char* const client_subpath = "jre\\bin\\client\\jvm.dll";
const char* const jrockit_subpath = "jre\\bin\\jrockit\\jvm.dll";
const char* const server_subpath = "jre\\bin\\server\\jvm.dll";
const char* const classic_subpath = "jre\\bin\\classic\\jvm.dll";

constexpr os::registry_root java_root = os::registry_root::local_machine;

// Closes the key on scope exit, also when the enumeration below returns early; copying is deleted
// so the key is closed once, and callers test get() for a failed open.
class registry_key {
public:
    explicit registry_key(const char* path) : key_(os::registry_open_key(java_root, path)) {}
    ~registry_key() { os::registry_close_key(key_); }
    registry_key(const registry_key&) = delete;
    registry_key& operator=(const registry_key&) = delete;
    os::handle get() const { return key_; }

private:
    os::handle key_;
};

// Reads string value `name` of `key_path` (at most `read_size` bytes) into an
// area of `area_size` bytes cleared first. A read that fails, gives another
// type, or leaves the area without a terminator leaves it empty: the bytes
// of such a read are no path.
void read_path_value(const char* key_path, const char* name, char* area, std::size_t area_size,
                     std::size_t read_size) {
    // Clearing first means a short successful read is terminated by the zeros past its end.
    std::memset(area, 0, area_size);
    int read = os::registry_read_string(java_root, key_path, name, area, static_cast<std::uint32_t>(read_size));
    // The terminator search covers the whole area, so a read that filled every byte is rejected.
    if (read != 0 || std::memchr(area, '\0', area_size) == nullptr) std::memset(area, 0, area_size);
}

// result := home, a separator and `tail`; false when that does not fit the
// area, since a cut candidate could name another file. A fixed sub-path is
// turned into the OS's form; configuration texts stay as written.
bool build_candidate(char* result, std::size_t size, const char* home, const char* tail, bool fixed_subpath) {
    std::size_t home_length = std::strlen(home);
    std::size_t tail_length = std::strlen(tail);
    // The two extra bytes are the separator and the terminator: a home of 4 characters and a tail
    // of 5 need 11 bytes.
    if (home_length + 1 + tail_length + 1 > size) return false;
    std::memcpy(result, home, home_length);
    result[home_length] = os::path_separator();
    std::memcpy(result + home_length + 1, tail, tail_length + 1);
    if (fixed_subpath) os::to_native_separators(result + home_length + 1);
    return true;
}

bool copy_if_fits(char* result, std::size_t size, const char* path) {
    std::size_t length = std::strlen(path);
    if (length + 1 > size) return false;
    std::memcpy(result, path, length + 1);
    return true;
}

// The character's code minus that of '0'; past the name's end the
// terminator's code stands in, so that a short name fails the filter.
int version_digit(const char* version, std::size_t index) {
    // Stops at the terminator so a short name is never read past its end; for version "1", index 2
    // yields -48, which fails any minor of 0 or more.
    for (std::size_t i = 0; i < index; ++i)
        if (version[i] == '\0') return -'0';
    return static_cast<unsigned char>(version[index]) - '0';
}

// Method "5".
bool find_jvm_in_java_home(char* result, std::size_t size) {
    const char* value = std::getenv("JAVA_HOME");
    if (value == nullptr) return false;
    std::string candidate;
    // Quotation marks are dropped wherever they appear, so a quoted JAVA_HOME yields the bare path
    // before the sub-path is appended.
    for (const char* p = value; *p != '\0'; ++p)
        if (*p != '"') candidate += *p;
    std::string subpath = "\\jre\\bin\\client\\jvm.dll";
    os::to_native_separators(&subpath[0]);
    candidate += subpath;
    // The candidate is shown before it is checked, whether or not the file exists.
    show_info("%s", candidate.c_str());
    return file_is_missing(candidate.c_str()) == 0 && copy_if_fits(result, size, candidate.c_str());
}

}  // namespace

int file_is_missing(const char* path) { return os::file_opens_for_reading(path) ? 0 : 1; }

bool check_registry_java_version(char* key_path, const char* version, char* result, std::size_t size) {
    // A parsed minimum of 0x10006 gives major 1 and minor 6: "1.6" and "1.7" pass, "1.5" fails at
    // index 2; only the low four bits become the minor and only one digit is compared for each.
    std::uint32_t minimum = parse_hex_number(config.min_java_version);
    int major = static_cast<int>(minimum >> 16);
    int minor = static_cast<int>(minimum & 0xF);
    if (version_digit(version, 0) < major) return false;
    if (version_digit(version, 2) < minor) return false;

    std::size_t key_length = std::strlen(key_path);
    std::size_t version_length = std::strlen(version);
    // The version is appended in place, so key_path holds key\version afterwards and callers must
    // copy the base path back before the next version.
    if (key_length + 1 + version_length + 1 > key_path_size) return false;  // no such key can be named
    key_path[key_length] = '\\';
    std::memcpy(key_path + key_length + 1, version, version_length + 1);

    read_path_value(key_path, "JavaHome", registry_java_home, sizeof registry_java_home, java_home_size);
    // JavaHome is read even when RuntimeLib succeeds, so registry_java_home keeps the home of the
    // last version that passed the filter.
    read_path_value(key_path, "RuntimeLib", result, size, size);
    if (file_is_missing(result) == 0) return true;
    if (registry_java_home[0] == '\0') return false;
    // The whole jvm_path_list text is joined as one tail; once method "0" has run, it holds only
    // its first entry.
    if (!config.jvm_path_list.empty() &&
        build_candidate(result, size, registry_java_home, config.jvm_path_list.c_str(), false) &&
        file_is_missing(result) == 0)
        return true;
    // With default_jvm_subpath still null, because no method "2" to "4" has run, this last
    // candidate is skipped.
    return default_jvm_subpath != nullptr &&
           build_candidate(result, size, registry_java_home, default_jvm_subpath, true) &&
           file_is_missing(result) == 0;
}

bool find_jvm_in_registry(char* result, std::size_t size, int first_key, int key_count) {
    for (int index = first_key; index < first_key + key_count; ++index) {
        // Out-of-range indexes are skipped, so a count reaching past the table checks only the
        // keys that exist.
        if (index < 0 || index >= java_registry_key_count) continue;
        const char* key_name = java_registry_keys[index];
        char key_path[key_path_size];
        char version[version_name_size + 1];  // the last byte stays a terminator

        std::strcpy(key_path, key_name);
        std::memset(version, 0, sizeof version);
        // The CurrentVersion value is tried first; only when it is absent or yields no file are
        // the subkeys enumerated, which may try the same version again.
        if (os::registry_read_string(java_root, key_path, "CurrentVersion", version, version_name_size) == 0 &&
            check_registry_java_version(key_path, version, result, size))
            return true;

        registry_key key(key_name);
        if (key.get() == nullptr) continue;
        char name[version_name_size];
        for (std::uint32_t i = 0; os::registry_enum_key(key.get(), i, name, version_name_size); ++i) {
            // check_registry_java_version appended the previous name, so the base key path is
            // copied back before each one.
            std::strcpy(key_path, key_name);
            if (check_registry_java_version(key_path, name, result, size)) return true;
        }
    }
    return false;
}

bool find_jvm_in_path_list(char* result, std::size_t size) {
    std::string& list = config.jvm_path_list;
    if (list.empty()) return false;
    bool found = false;
    char* cursor = nullptr;
    for (char* entry = next_token(&list[0], ";", &cursor); entry != nullptr; entry = next_token(&list[0], ";", &cursor)) {
        if (file_is_missing(entry) == 0 && copy_if_fits(result, size, entry)) {
            found = true;
            break;
        }
    }
    // The walk wrote terminators into the item: from now on it reads as
    // the text before the first of them.
    list.resize(std::strlen(list.c_str()));
    return found;
}

bool find_java_runtime(char* result, std::size_t size) {
    if (result == nullptr || size == 0) return false;
    // Each character names one method, tried in turn until one finds a file; unknown characters
    // are skipped and repeats run again, so "15" tries the three runtime keys, then JAVA_HOME.
    for (std::size_t i = 0; i < config.jre_search_order.size(); ++i) {
        bool found = false;
        switch (config.jre_search_order[i]) {
        case '0':
            found = find_jvm_in_path_list(result, size);
            break;
        case '1':
            // Keys 0 to 2 are the runtime keys; default_jvm_subpath stays whatever an earlier
            // method set, or null if none did.
            found = find_jvm_in_registry(result, size, 0, 3);
            break;
        case '2':
            default_jvm_subpath = client_subpath;
            // Key 3, the first kit key, is tried with the client sub-path; only when it yields
            // nothing is key 5, the third kit key, tried with its own sub-path.
            found = find_jvm_in_registry(result, size, 3, 1);
            if (!found) {
                default_jvm_subpath = jrockit_subpath;
                found = find_jvm_in_registry(result, size, 5, 1);
            }
            break;
        case '3':
            default_jvm_subpath = server_subpath;
            found = find_jvm_in_registry(result, size, 3, 1);
            break;
        case '4':
            default_jvm_subpath = classic_subpath;
            // Keys 3 and 4, the first two kit keys, both with the classic sub-path.
            found = find_jvm_in_registry(result, size, 3, 2);
            break;
        case '5':
            found = find_jvm_in_java_home(result, size);
            break;
        default:
            break;
        }
        if (found) return true;
    }
    // Registry candidates may have been written into result, so a failed search empties it.
    result[0] = '\0';
    return false;
}
