// Java runtime discovery: finds the jvm.dll to load by the methods that the
// `jre_search_order` item names, and leaves behind the Java home it last read
// from the registry.
#pragma once

#include <cstddef>

// The Java home of the last registry version that passed the version
// filter; empty when no registry method reached one. Never cleared after the
// search. One byte more than its 260 characters, so it always ends.
constexpr std::size_t java_home_size = 260;
extern char registry_java_home[java_home_size + 1];

// The relative jvm.dll path that methods "2" to "4" put in force for the rest
// of the search; null until one of them runs. Written with backslashes.
extern const char* default_jvm_subpath;

// The registry keys of the installed runtimes and kits, under
// HKEY_LOCAL_MACHINE: three runtime keys, then three kit keys.
constexpr int java_registry_key_count = 6;
extern const char* const java_registry_keys[java_registry_key_count];

// Areas of the registry pass: a key path followed by a backslash and a
// version name, and a version name.
constexpr std::size_t key_path_size = 256;
constexpr std::size_t version_name_size = 256;

// Runs the methods of `jre_search_order`; true with the jvm.dll path in
// `result` (an area of `size` characters) when one of them finds a file.
// Reports nothing except method "5"'s information message.
bool find_java_runtime(char* result, std::size_t size);

// Method "0": the first existing entry of `jvm_path_list`, which the walk
// leaves cut at its first separator.
bool find_jvm_in_path_list(char* result, std::size_t size);

// One pass over `key_count` keys of java_registry_keys from `first_key`.
bool find_jvm_in_registry(char* result, std::size_t size, int first_key, int key_count);

// The version filter and the candidates of one version below the key whose
// path `key_path` (an area of key_path_size characters) holds.
bool check_registry_java_version(char* key_path, const char* version, char* result, std::size_t size);

// 0 when `path` names a file that opens for reading, 1 otherwise.
int file_is_missing(const char* path);
