/*
 * Sets up System.out and System.err and the launcher's system properties through JNI. Mode 1 sends
 * a stream to a file. Mode 2 sends it to capture: the output pipe, or the console on Windows 9x.
 * Each redirection builds a PrintStream over a FileOutputStream and passes it to System.setOut or
 * setErr. On every failing JNI step the pending exception is printed and cleared, and a message is
 * shown.
 */
#include "launcher/java_streams.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/class_path.h"
#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/messages.h"
#include "launcher/output_capture.h"
#include "os/dirs.h"
#include "os/files.h"
#include "os/java_support.h"

namespace {

// Windows' device name for the console's output; a stream opened on it writes to the console.
constexpr const char* console_output = "CONOUT$";
// Read areas of the property block, as GetCurrentDirectoryA and
// GetModuleFileNameA fill them.
constexpr std::size_t property_text_size = 261;

// True when either stream uses `mode`.
bool has_mode(std::int32_t mode) { return config.stdout_mode == mode || config.stderr_mode == mode; }

// A JNI step's failure: the pending exception is printed and cleared first.
bool failed(JNIEnv* env, const void* result) { return check_java_exception(env) || result == nullptr; }

}  // namespace

// Works in three rounds: the console, then mode-1 files, then mode-2 capture. A capture that
// cannot be set up only sets both modes to 0. False comes from a failed console or file
// redirection, or from a pipe reader that will not start.
bool set_up_java_streams(JNIEnv* env) {
    const bool windowed = config.launch_kind == launch_kind_windowed;
    const bool capturing = windowed || config.service_mode;

    // Both streams get the same name, so redirect_standard_streams opens one stream for both.
    if (windowed && config.stdout_mode == 0 && config.stderr_mode == 0 && config.show_console) {
        if (!redirect_standard_streams(env, console_output, "setOut", console_output, "setErr")) return false;
    }

    std::string out_name, err_name;
    const char* out_method = nullptr;
    const char* err_method = nullptr;
    // A stream without mode 1 keeps a null method, and its empty name is never opened. With
    // neither stream in mode 1, the call below returns true at once.
    if (config.stdout_mode == 1) {
        out_name = prepare_output_file(config.stdout_file.c_str());
        out_method = "setOut";
    }
    if (config.stderr_mode == 1) {
        err_name = prepare_output_file(config.stderr_file.c_str());
        err_method = "setErr";
    }
    if (!redirect_standard_streams(env, out_name.c_str(), out_method, err_name.c_str(), err_method)) return false;

    if (!capturing) return true;
    // Without a pipe, both modes fall to 0, so the redirection below calls no method and no reader
    // starts.
    if (!config.windows_9x && has_mode(2) && !create_output_pipe()) {
        config.stdout_mode = 0;
        config.stderr_mode = 0;
    }

    // A failure here only costs the capture: its messages are not wanted.
    messages_enabled = false;
    const char* target = config.windows_9x ? console_output : output_buffer.pipe_name;
    if (!redirect_standard_streams(env, target, config.stdout_mode == 2 ? "setOut" : nullptr, target,
                                   config.stderr_mode == 2 ? "setErr" : nullptr)) {
        // The pipe is closed and marked invalid, and both modes fall to 0, so no reader is started
        // on it.
        if (output_buffer.pipe_handle != os::invalid_handle()) os::close_pipe(output_buffer.pipe_handle);
        output_buffer.pipe_handle = os::invalid_handle();
        config.stdout_mode = 0;
        config.stderr_mode = 0;
    }
    messages_enabled = true;

    // Unlike the capture failures above, a reader that will not start ends the setup with an
    // error.
    if (!config.windows_9x && has_mode(2) && !start_pipe_reader()) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC000015);
        return false;
    }
    return true;
}

// Sets the properties in order; the first one that cannot be set ends the call with false. The
// read area holds 261 bytes, a MAX_PATH path and its terminator.
bool set_launcher_properties(JNIEnv* env) {
    char text[property_text_size];
    if (!os::get_current_directory(text, sizeof text)) {
        show_message_with_reason(msg_access_error, "CURRENT_DIR");
        return false;
    }
    if (!set_system_property(env, "user.dir", text)) return false;

    if (!os::executable_path(text, sizeof text)) {
        show_message_with_reason(msg_access_error, "CURRENT_EXE");
        return false;
    }
    if (!set_system_property(env, "kestrin.exe.path", text)) return false;

    struct folder {
        const char* property;
        int csidl;
    };
    static const folder folders[] = {
        {"kestrin.csidl.appdata", os::csidl_appdata},
        {"kestrin.csidl.local.appdata", os::csidl_local_appdata},
        {"kestrin.csidl.personal", os::csidl_personal},
    };
    // Without a lookup, none of the three folder properties is set. A folder whose path is not
    // found is skipped.
    if (os::handle lookup = os::find_special_folder_lookup()) {
        for (const folder& f : folders) {
            char path[max_path + 1];
            if (!os::special_folder_path(lookup, f.csidl, path, sizeof path)) continue;
            if (!set_system_property(env, f.property, path)) return false;
        }
    }

    // Its result does not stop the function.
    if (config.has_extract_directory)
        set_system_property(env, "kestrin.extract.path", config.extract_directory.c_str());

    if (config.service_mode) {
        if (!set_system_property(env, "kestrin.service.name", config.service_name.c_str())) return false;
        if (!set_system_property(env, "kestrin.service.description", config.service_description.c_str()))
            return false;
        // Manual start is written as "0", any other start as "1".
        if (!set_system_property(env, "kestrin.service.starttype", config.service_manual_start ? "0" : "1"))
            return false;
    }
    return true;
}

std::string prepare_output_file(const char* name) {
    char* expanded = expand_variables(name);
    // Nothing left after expansion: an empty name, which no file stream
    // opens, so the redirection fails with its message.
    std::string text = expanded != nullptr ? expanded : "";
    // The expanded text is this function's to free once it is copied.
    std::free(expanded);
    // Outermost first: each directory needs its parent. A leading
    // backslash does not end a directory name.
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Each backslash after the first character ends a prefix that is checked. For
        // C:\logs\app\out.txt the prefixes are C: (i 2), C:\logs (i 7) and C:\logs\app (i 11).
        // Forward slashes end no prefix, and a directory that cannot be made is not reported here.
        if (text[i] != '\\') continue;
        std::string directory = text.substr(0, i);
        if (os::file_type(directory.c_str()) == os::path_type::missing) os::create_directory(directory.c_str());
    }
    return text;
}

// A null method leaves that stream as it is; with both methods null, no JNI call is made. Streams
// redirected to the same name share one PrintStream, so the file is not opened and emptied a
// second time.
bool redirect_standard_streams(JNIEnv* env, const char* out_name, const char* out_method, const char* err_name,
                               const char* err_method) {
    if (out_method == nullptr && err_method == nullptr) return true;
    jclass system = env->FindClass("java/lang/System");
    if (failed(env, system)) {
        show_message_error(msg_class_not_found, "java/lang/System");
        return false;
    }
    jobject stream = nullptr;
    if (out_method != nullptr) {
        stream = open_print_stream(out_name);
        if (stream == nullptr) return false;
        if (!set_system_stream(env, system, stream, out_method)) return false;
    }
    if (err_method == nullptr) return true;
    if (stream == nullptr || std::strcmp(out_name, err_name) != 0) {
        stream = open_print_stream(err_name);
        if (stream == nullptr) return false;
    }
    return set_system_stream(env, system, stream, err_method);
}

// Builds new PrintStream(new FileOutputStream(name, false)) on the env held in java_vm. A step
// that fails shows its message and gives null. This PrintStream constructor does not flush
// automatically.
jobject open_print_stream(const char* name) {
    JNIEnv* env = java_vm.env;
    jstring java_name = new_java_string(env, name);
    if (failed(env, java_name)) {
        show_message_error(msg_cannot_instantiate, "java/lang/String");
        return nullptr;
    }
    jclass file_class = env->FindClass("java/io/FileOutputStream");
    if (failed(env, file_class)) {
        show_message_error(msg_class_not_found, "java/io/FileOutputStream");
        return nullptr;
    }
    jmethodID file_init = env->GetMethodID(file_class, "<init>", "(Ljava/lang/String;Z)V");
    if (failed(env, file_init)) {
        show_message_error(msg_method_not_found, "java/io/FileOutputStream(String, boolean)");
        return nullptr;
    }
    // Not appending: an existing file starts empty.
    jobject file = env->NewObject(file_class, file_init, java_name, JNI_FALSE);
    if (failed(env, file)) {
        show_message_error(msg_cannot_instantiate, "java/io/FileOutputStream");
        return nullptr;
    }
    jclass print_class = env->FindClass("java/io/PrintStream");
    if (failed(env, print_class)) {
        show_message_error(msg_class_not_found, "java/io/PrintStream");
        return nullptr;
    }
    jmethodID print_init = env->GetMethodID(print_class, "<init>", "(Ljava/io/OutputStream;)V");
    if (failed(env, print_init)) {
        show_message_error(msg_method_not_found, "java/io/PrintStream(java/io/OutputStream)");
        return nullptr;
    }
    jobject stream = env->NewObject(print_class, print_init, file);
    if (failed(env, stream)) {
        show_message_error(msg_cannot_instantiate, "java/io/PrintStream");
        return nullptr;
    }
    return stream;
}

// Calls System.setOut or System.setErr, as `method` names it, with the stream.
bool set_system_stream(JNIEnv* env, jclass system, jobject stream, const char* method) {
    jmethodID setter = env->GetStaticMethodID(system, method, "(Ljava/io/PrintStream;)V");
    if (failed(env, setter)) {
        show_message_error(msg_method_not_found, method);
        return false;
    }
    env->CallStaticVoidMethod(system, setter, stream);
    if (check_java_exception(env)) {
        show_message_error(msg_cannot_invoke, method);
        return false;
    }
    return true;
}

// Both texts go through new_java_string, so they are read in the ANSI code page. System is looked
// up anew on each call.
bool set_system_property(JNIEnv* env, const char* name, const char* value) {
    jstring java_name = new_java_string(env, name);
    if (failed(env, java_name)) {
        show_message_error(msg_cannot_instantiate, "java/lang/String");
        return false;
    }
    jstring java_value = new_java_string(env, value);
    if (failed(env, java_value)) {
        show_message_error(msg_cannot_instantiate, "java/lang/String");
        return false;
    }
    jclass system = env->FindClass("java/lang/System");
    if (failed(env, system)) {
        show_message_error(msg_class_not_found, "java/lang/System");
        return false;
    }
    jmethodID set_property =
        env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (failed(env, set_property)) {
        show_message_error(msg_method_not_found, "setProperty");
        return false;
    }
    // The previous value is of no use here.
    env->CallStaticObjectMethod(system, set_property, java_name, java_value);
    if (check_java_exception(env)) {
        show_message_error(msg_cannot_invoke, "setProperty");
        return false;
    }
    return true;
}

jstring new_java_string(JNIEnv* env, const char* text) {
    // A text that does not convert gives no string (and no exception).
    if (text == nullptr) return nullptr;
    // The first pass, with no buffer, gives the count n including the terminator, which n - 1
    // leaves out. For "abc" n is 4 and the Java string has 3 units; an empty text gives n 1 and an
    // empty string.
    int n = os::ansi_to_utf16(text, nullptr, 0);
    if (n <= 0) return nullptr;
    std::vector<jchar> units(static_cast<std::size_t>(n));
    static_assert(sizeof(jchar) == sizeof(std::uint16_t), "UTF-16 units");
    if (os::ansi_to_utf16(text, reinterpret_cast<std::uint16_t*>(units.data()), n) != n) return nullptr;
    return env->NewString(units.data(), n - 1);
}
