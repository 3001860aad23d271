// A stand-in for a Java runtime's jvm.dll, for the end-to-end tests under
// Wine where no Windows Java runtime can be installed. It implements the
// invocation entry points and the JNI calls the launcher makes, over a tiny
// object model, plus a few built-in test classes. Never shipped.
//
// Checked against HotSpot (OpenJDK 17) with the same cases natively
// (tests/native/test_java_host.py); the same outcome for the launcher in
// every case. Where the two differ, nothing the launcher relies on does:
// - HotSpot lists the hook options among its input arguments and takes
//   -Djava.class.path as its class path, out of that list; the stand-in
//   records every option as standin.vm.option.N.
// - HotSpot runs the application's shutdown hooks before the exit hook; the
//   stand-in has none. Both run the exit hook on a thread of their own
//   (HotSpot's "VM Thread"), and the caller of System.exit never returns.
// - A stack trace line names the source file and line in HotSpot and
//   "Unknown Source" here; the heading goes through the vfprintf hook in
//   both, without a line end.
// - HotSpot's unnamed threads count from Thread-0 over every thread Java
//   made without a name (a Java thread made earlier shifts the number).
#pragma once

#define _JNI_IMPLEMENTATION_
#include <jni.h>
#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace standin {

struct class_info;

// Every Java object handed out; JNI references are plain pointers to these
// and are never freed (a test process lives for seconds).
struct object : _jobject {
    class_info* cls = nullptr;
    explicit object(class_info* c) : cls(c) {}
    virtual ~object() = default;
};

struct string_object : object {
    std::wstring text;
    string_object(std::wstring t);
};

struct array_object : object {
    class_info* element_class;
    std::vector<object*> elements;
    array_object(class_info* element, jsize length);
};

struct file_stream_object : object {
    HANDLE handle = INVALID_HANDLE_VALUE;
    file_stream_object();
};

struct print_stream_object : object {
    file_stream_object* out = nullptr;
    print_stream_object();
    // False when the stream's file refused the bytes.
    bool print(const std::wstring& text);
    bool println(const std::wstring& text) { return print(text + L"\r\n"); }
};

struct throwable_object : object {
    std::wstring message;
    std::string where;  // "class.method" for the stack line
    throwable_object(class_info* c, std::wstring m, std::string w)
        : object(c), message(std::move(m)), where(std::move(w)) {}
};

struct thread_env;
using method_body = jvalue (*)(thread_env* env, object* self, const jvalue* args);

struct method {
    class_info* owner;
    std::string name;
    std::string signature;
    bool is_static;
    method_body body;
};

struct class_info : object {
    std::string name;  // with '/', as FindClass takes it
    std::vector<method> methods;
    object* (*make)() = nullptr;  // for NewObject; null: not instantiable
    class_info(std::string n) : object(nullptr), name(std::move(n)) {}
    std::string java_name() const;  // with '.'
    const method* find(const char* method, const char* signature, bool is_static) const;
};

// The JNIEnv of one attached thread, with that thread's own state.
struct thread_env : JNIEnv_ {
    DWORD thread_id;
    std::wstring name;
    bool daemon = false;
    throwable_object* pending = nullptr;
};

// --- vm.cpp ---
thread_env* current_env();  // null when the calling thread is not attached
// `counted`: a thread that start_java_thread has already counted.
thread_env* attach(const std::wstring& name, bool daemon, bool counted = false);
void detach(thread_env* env);
std::wstring next_thread_name();
[[noreturn]] void fatal(const char* format, ...);
// Prints through the vfprintf hook when one is installed, else to stderr.
void runtime_print(const char* format, ...);
void call_exit(jint status);
void call_abort();
std::wstring get_property(const std::wstring& name, bool* found);
// Writes the file `release` + `marker`, then waits until `release` exists.
void hold_until(const std::wstring& release, const wchar_t* marker);
std::wstring set_property(const std::wstring& name, const std::wstring& value, bool* had);
print_stream_object* system_out();
print_stream_object* system_err();
void set_system_out(print_stream_object* stream);
void set_system_err(print_stream_object* stream);
// Starts a Java thread (non-daemon) running body(argument).
void start_java_thread(void (*body)(void*), void* argument);

// --- classes.cpp ---
class_info* find_class(const char* name);
class_info* string_class();
const char* class_name(object* o);
void init_classes();
void throw_new(thread_env* env, const char* class_name, const std::wstring& message, const char* where);

// --- jni_env.cpp ---
extern const JNINativeInterface_ jni_functions;
extern const JNIInvokeInterface_ invoke_functions;

// Texts between Java and the ANSI code page.
std::string to_ansi(const std::wstring& text);
std::wstring from_ansi(const std::string& text);

}  // namespace standin
