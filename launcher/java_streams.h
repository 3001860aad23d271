// Java's output streams and the launcher's system properties.
#pragma once

#include <jni.h>

#include <string>

// The stream set-up of the normal call: console, files, the capture pipe.
bool set_up_java_streams(JNIEnv* env);
// "user.dir" and the launcher's own properties, read anew on each call.
bool set_launcher_properties(JNIEnv* env);

std::string prepare_output_file(const char* name);
bool redirect_standard_streams(JNIEnv* env, const char* out_name, const char* out_method, const char* err_name,
                               const char* err_method);
jobject open_print_stream(const char* name);
bool set_system_stream(JNIEnv* env, jclass system, jobject stream, const char* method);
bool set_system_property(JNIEnv* env, const char* name, const char* value);
jstring new_java_string(JNIEnv* env, const char* text);
