// The class path option of the JVM and the expansion of percent-sign
// variables in the JVM options and the output file names.
#pragma once

#include "launcher/text.h"

// Appends "-Djava.class.path=" with every `class_path` entry as written and
// the archives found under each entry that is a directory, then expands
// variables in the whole option text, which replaces `jvm_options`. False
// after a reported scan failure, with `jvm_options` unchanged.
bool build_class_path_option();

// A new heap text (the caller frees it) with every %NAME% replaced: NAME
// JAVA_HOME by registry_java_home, any other name by the environment's
// value without its enclosing quotes. Null when the expansion is empty.
char* expand_variables(const char* text);

// Appends `value` (null appends nothing) without one enclosing pair of
// double quotes; each end's quote goes when present.
void append_unquoted(string_builder* builder, const char* value);

// 0 for an entry holding a percent sign (not looked up) or naming a file,
// 1 for a directory, -1 for an entry that does not exist.
int class_path_entry_kind(const char* entry);

// Appends every .jar and .zip file under `directory`, at any depth, in
// listing order, each followed by the class path separator. Links are
// taken as what they lead to: a linked archive is listed by its own name, a
// linked directory is scanned where it stands, except one that is already
// on the way down from `directory` (a loop, which ends there without a
// word) or whose target is gone. A trailing slash or backslash of
// `directory` is cut off in the text itself. False after a reported
// listing failure.
bool collect_archives(string_builder* builder, char* directory);
