// The Java virtual machine inside the launcher's process: its creation from
// the runtime that the search found, its hooks, and its teardown.
#pragma once

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "os/os.h"

using create_java_vm_function = jint(JNICALL*)(JavaVM** vm, void** env, void* args);
using default_java_vm_args_function = jint(JNICALL*)(void* args);

struct java_vm_state {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;  // the creating thread's only
    os::handle jvm_library = nullptr;
    create_java_vm_function create_vm_proc = nullptr;
    default_java_vm_args_function default_args_proc = nullptr;  // required, never called
};

extern java_vm_state java_vm;

// True when the JVM exists and the calling thread is its first thread;
// false after the failure was reported.
bool create_java_vm();
// On the creating thread, after the main class ran: waits for the
// application's non-daemon threads, then unloads the runtime. Returns the
// number of threads that were still inside the JVM when it ended: the
// runtime froze them there, or they come out with nothing left to do; it
// stays loaded until the last has left.
int destroy_java_vm();
// True when a Java exception was pending; it has been printed and cleared.
bool check_java_exception(JNIEnv* env);

// The JVM's lifetime as threads other than its creator see it. A stopper
// thread may enter it while it runs and while destroy_java_vm waits for the
// application's threads (a stop is what may end them); once DestroyJavaVM
// has returned nobody enters, and the runtime is unloaded only after the
// last thread inside it has left. A thread counts as inside from the start
// of its attach until its detach has returned.
enum class jvm_lifetime { not_yet, running, ending, gone };
jvm_lifetime java_vm_lifetime();
// Published by create_java_vm once the JVM exists (and by the tests' JVMs).
void mark_java_vm_running();
// not_yet: there is no JVM to enter; gone: it has ended, or ended while the
// thread tried to attach; refused: the runtime refused to attach it while,
// by our own record, the JVM still ran or waited for the application.
enum class jvm_entry { attached, refused, not_yet, gone };
// Attaches the calling thread with `args`; an attached thread counts as
// inside until leave_java_vm.
jvm_entry enter_java_vm(JNIEnv** env, JavaVMAttachArgs* args);
// Detaches a thread that enter_java_vm attached.
void leave_java_vm();
// Whether the JVM ended while the calling thread was inside it, as its last
// enter_java_vm or leave_java_vm found: whatever its call did no longer
// counts.
bool java_vm_ended_with_this_thread_inside();
// The lifetime back to its start, for the tests.
void reset_java_vm_lifetime();

// Steps of create_java_vm, apart for the tests.
// The directory made current (and the DLL directory) while the runtime at
// `runtime_path` is loaded: a relative path joined to `remembered`, every
// '/' turned into `separator`, then two levels up. Written with '\\' on
// Windows it names the runtime's bin directory.
std::string runtime_directory(const char* remembered, const char* runtime_path, char separator);
// What is loaded: a relative runtime path joined to `remembered` (slashes
// kept), since the runtime's directory is current during the load.
std::string runtime_load_path(const char* remembered, const char* runtime_path, char separator);
// When `with_hooks`, the vfprintf, abort and exit hook options, then the
// words of `text`. A new heap array that lives as long as the JVM.
struct jvm_option_array {
    JavaVMOption* options = nullptr;
    jint count = 0;
};
jvm_option_array build_jvm_options(const char* text, bool with_hooks);

// The hooks that the windowed kind and service mode hand the JVM.
jint JNICALL jvm_vfprintf_hook(FILE* stream, const char* format, va_list args);
void JNICALL jvm_abort_hook();
void JNICALL jvm_exit_hook(jint status);
