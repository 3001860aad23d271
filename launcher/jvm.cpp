#include "launcher/jvm.h"

#include <cstdlib>
#include <cstring>

#include "launcher/class_path.h"
#include "launcher/config.h"
#include "launcher/console_setup.h"
#include "launcher/messages.h"
#include "launcher/output_capture.h"
#include "launcher/runtime_search.h"
#include "launcher/startup.h"
#include "launcher/text.h"
#include "os/library.h"
#include "os/pipe.h"

java_vm_state java_vm;

namespace {

// Entering, leaving and the end of the teardown are one step each under the
// lock, so that no thread enters a JVM that has ended, the runtime is never
// unloaded under a thread inside its code, and each thread inside when the
// JVM ends is counted out exactly once: by the end, or on its way out. No
// call into the runtime is made under the lock.
struct lifetime_record {
    os::lock_area lock;
    jvm_lifetime state = jvm_lifetime::not_yet;
    int threads_inside = 0;
    bool unload_when_empty = false;
    lifetime_record() { os::initialize_lock(&lock); }
};
lifetime_record lifetime;

class lifetime_guard {
public:
    lifetime_guard() { os::enter_lock(&lifetime.lock); }
    ~lifetime_guard() { os::leave_lock(&lifetime.lock); }
    lifetime_guard(const lifetime_guard&) = delete;
    lifetime_guard& operator=(const lifetime_guard&) = delete;
};

// The hook signatures as the runtime calls them; assigning the hooks
// through these makes a wrong calling convention a compile error.
using vfprintf_hook_function = jint(JNICALL*)(FILE* stream, const char* format, va_list args);
using abort_hook_function = void(JNICALL*)();
using exit_hook_function = void(JNICALL*)(jint status);

// Handed to the runtime, which may keep pointers into it for its lifetime.
jvm_option_array jvm_options_in_use;

bool hooks_wanted() { return config.launch_kind == launch_kind_windowed || config.service_mode; }

JavaVMOption hook_option(const char* name, void* hook) {
    JavaVMOption option;
    option.optionString = const_cast<char*>(name);
    option.extraInfo = hook;
    return option;
}

}  // namespace

namespace {

bool relative_runtime_path(const char* runtime_path, char separator) {
    return runtime_path[0] != separator && runtime_path[0] != '\0' && runtime_path[1] != '\0' &&
           runtime_path[1] != ':';
}

}  // namespace

std::string runtime_load_path(const char* remembered, const char* runtime_path, char separator) {
    std::string path;
    if (relative_runtime_path(runtime_path, separator)) {
        path = remembered;
        path += separator;
    }
    path += runtime_path;
    return path;
}

std::string runtime_directory(const char* remembered, const char* runtime_path, char separator) {
    std::string directory = runtime_load_path(remembered, runtime_path, separator);
    for (char& c : directory)
        if (c == '/') c = separator;
    for (int level = 0; level < 2; ++level) {
        directory += separator;
        directory += "..";
    }
    directory += separator;
    return directory;
}

jvm_option_array build_jvm_options(const char* text, bool with_hooks) {
    argument_list words = split_arguments(text, false);
    jvm_option_array array;
    jint hooks = with_hooks ? 3 : 0;
    jint count = words.count + hooks;
    // One entry at least, so that an empty array is still a valid pointer.
    array.options = static_cast<JavaVMOption*>(std::calloc(count > 0 ? count : 1, sizeof(JavaVMOption)));
    if (array.options == nullptr) return array;
    // The runtime reads its options in order and a hook sees only what comes
    // after it: first, so that its complaint about a bad option is captured.
    if (with_hooks) {
        vfprintf_hook_function vfprintf_hook = jvm_vfprintf_hook;
        abort_hook_function abort_hook = jvm_abort_hook;
        exit_hook_function exit_hook = jvm_exit_hook;
        array.options[0] = hook_option("vfprintf", reinterpret_cast<void*>(vfprintf_hook));
        array.options[1] = hook_option("abort", reinterpret_cast<void*>(abort_hook));
        array.options[2] = hook_option("exit", reinterpret_cast<void*>(exit_hook));
    }
    for (jint i = 0; i < words.count; ++i) array.options[hooks + i] = hook_option(words.items[i], nullptr);
    array.count = count;
    return array;
}

bool create_java_vm() {
    bool nt_family = true;
    if (!os::windows_version(&nt_family)) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC0000040);
        return false;
    }
    config.windows_9x = !nt_family;

    if (hooks_wanted() && !config.windows_9x) initialize_output_lock();
    if (!set_up_console()) return false;
    if (config.early_working_directory && !apply_working_directory(true)) return false;

    char runtime_path[max_path] = {};
    if (!find_java_runtime(runtime_path, sizeof runtime_path)) {
        show_message_error(msg_no_runtime);
        return false;
    }
    config.jvm_path_list = runtime_path;
    const char* path = config.jvm_path_list.c_str();

    char remembered[max_path + 1] = {};
    if (!os::get_current_directory(remembered, sizeof remembered)) {
        show_message_with_reason(msg_access_error, "CURRENT_DIR");
        return false;
    }

    // The runtime's own DLLs beside jvm.dll are found from its bin
    // directory. A directory text too long for the system is not entered
    // at all: a cut one would name some other directory.
    std::string directory = runtime_directory(remembered, path, os::path_separator());
    bool enter = directory.size() <= max_path;
    if (enter) {
        os::set_current_directory(directory.c_str());
        os::set_dll_directory(directory.c_str());
    }

    // The search found a relative path from the directory of before; while
    // the runtime's directory is current it would name something else.
    std::string load_path = runtime_load_path(remembered, path, os::path_separator());
    os::handle library = load_path.size() <= max_path ? os::load_library(load_path.c_str()) : nullptr;
    if (library == nullptr) {
        show_message_error(msg_cannot_load_jvm, path);
        return false;
    }
    java_vm.jvm_library = library;
    if (enter) {
        os::set_current_directory(remembered);
        os::set_dll_directory(nullptr);
    }

    java_vm.create_vm_proc =
        reinterpret_cast<create_java_vm_function>(os::library_entry_point(library, "JNI_CreateJavaVM"));
    java_vm.default_args_proc =
        reinterpret_cast<default_java_vm_args_function>(os::library_entry_point(library, "JNI_GetDefaultJavaVMInitArgs"));
    if (java_vm.create_vm_proc == nullptr || java_vm.default_args_proc == nullptr) {
        show_message_error(msg_no_jni_interfaces, path);
        return false;
    }

    if (!build_class_path_option()) return false;

    std::free(jvm_options_in_use.options);
    jvm_options_in_use = build_jvm_options(config.jvm_options.c_str(), hooks_wanted());

    JavaVMInitArgs init_args;
    init_args.version = JNI_VERSION_1_2;
    init_args.nOptions = jvm_options_in_use.count;
    init_args.options = jvm_options_in_use.options;
    init_args.ignoreUnrecognized = JNI_FALSE;
    jint result = java_vm.create_vm_proc(&java_vm.vm, reinterpret_cast<void**>(&java_vm.env), &init_args);
    if (result == JNI_OK) {
        mark_java_vm_running();
        return true;
    }
    report_fatal_with_details("%s", message_text(msg_cannot_create_jvm, path).c_str());
    return false;
}

int destroy_java_vm() {
    {
        lifetime_guard guard;
        lifetime.state = jvm_lifetime::ending;
    }
    if (java_vm.vm != nullptr) {
        java_vm.vm->DetachCurrentThread();
        // Waits for the application's non-daemon threads, a stopper attached
        // by then too. One that attached later (during the shutdown hooks)
        // is not waited for: one still in Java code at the runtime's final
        // stop is frozen there for good.
        java_vm.vm->DestroyJavaVM();
    }
    int left_inside;
    {
        lifetime_guard guard;
        lifetime.state = jvm_lifetime::gone;
        left_inside = lifetime.threads_inside;
        lifetime.unload_when_empty = left_inside != 0;
    }
    if (left_inside == 0 && java_vm.jvm_library != nullptr) os::free_library(java_vm.jvm_library);
    return left_inside;
}

jvm_lifetime java_vm_lifetime() {
    lifetime_guard guard;
    return lifetime.state;
}

void mark_java_vm_running() {
    lifetime_guard guard;
    lifetime.state = jvm_lifetime::running;
}

namespace {

// Whether the JVM's end counted the calling thread out: it ended while the
// thread was inside.
thread_local bool counted_out_here = false;

// The calling thread is no longer inside; true when the JVM had ended
// before it came out. The last one out of an ended JVM unloads it.
bool come_out() {
    bool ended;
    bool unload;
    {
        lifetime_guard guard;
        ended = lifetime.state == jvm_lifetime::gone;
        unload = --lifetime.threads_inside == 0 && lifetime.unload_when_empty;
        if (unload) lifetime.unload_when_empty = false;
    }
    if (unload && java_vm.jvm_library != nullptr) os::free_library(java_vm.jvm_library);
    counted_out_here = ended;
    return ended;
}

}  // namespace

jvm_entry enter_java_vm(JNIEnv** env, JavaVMAttachArgs* args) {
    *env = nullptr;
    counted_out_here = false;
    {
        lifetime_guard guard;
        if (lifetime.state == jvm_lifetime::not_yet) return jvm_entry::not_yet;
        if (lifetime.state == jvm_lifetime::gone) return jvm_entry::gone;
        // Inside from here on: an attach in the runtime's last moments may
        // never return, and the runtime stays loaded under it.
        ++lifetime.threads_inside;
    }
    // Not under the lock: the runtime may block the attach for good.
    if (java_vm.vm->AttachCurrentThread(reinterpret_cast<void**>(env), args) == JNI_OK && *env != nullptr)
        return jvm_entry::attached;
    *env = nullptr;
    // Only our own record says that the JVM has ended: while it runs, or
    // waits for the application's threads, a refusal is a failure.
    return come_out() ? jvm_entry::gone : jvm_entry::refused;
}

void leave_java_vm() {
    java_vm.vm->DetachCurrentThread();
    come_out();
}

bool java_vm_ended_with_this_thread_inside() { return counted_out_here; }

void reset_java_vm_lifetime() {
    lifetime_guard guard;
    lifetime.state = jvm_lifetime::not_yet;
    lifetime.threads_inside = 0;
    lifetime.unload_when_empty = false;
}

bool check_java_exception(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}
