/*
 * Runs the configured main class through JNI, either on the thread that created the JVM or on a
 * newly attached stopper thread, and offers a second stop path that calls System.exit.
 * run_main_class picks the environment, then call_main sets up streams and properties, finds the
 * class and its static main, builds the String array from combine_arguments and calls main,
 * reporting each failure by message. An attached stopper thread is detached after its call, and
 * stop_via_system_exit attaches, calls and detaches in the same way.
 */
#include "launcher/run_main.h"

#include "launcher/cleanup.h"
#include "launcher/config.h"
#include "launcher/java_streams.h"
#include "launcher/jvm.h"
#include "launcher/messages.h"
#include "launcher/output_capture.h"
#include "launcher/startup.h"
#include "launcher/text.h"
#include "os/java_support.h"

namespace {

constexpr const char* main_method_text = "main(java/lang/String[])";
constexpr const char* exit_method_text = "exit(int)";

enum class stopper_entry { attached, failed, jvm_gone };

// A stopper thread's own environment. Failed: message 1712, nothing
// attached. A JVM already gone leaves nothing to stop and nothing to say.
stopper_entry attach_stopper_thread(JNIEnv** env) {
    JavaVMAttachArgs attach_args;
    attach_args.version = static_cast<jint>(config.min_java_version_number);
    attach_args.name = const_cast<char*>("Kestrin stopper thread");
    attach_args.group = nullptr;
    // Refused and not-yet entries both fall through to the same error message; only a JVM that is
    // already gone becomes the quiet jvm_gone outcome, which the callers treat as success.
    switch (enter_java_vm(env, &attach_args)) {
        case jvm_entry::attached: return stopper_entry::attached;
        case jvm_entry::gone: return stopper_entry::jvm_gone;
        case jvm_entry::refused:
        case jvm_entry::not_yet: break;
    }
    show_message_error(msg_cannot_attach);
    return stopper_entry::failed;
}

// The text goes through "%s" so that a percent sign in the message or its argument is printed as
// written rather than read as a directive; this path adds the captured output as details, unlike
// show_message_error used for the array steps.
void report_fatal(std::uint32_t id, const char* argument) {
    report_fatal_with_details("%s", message_text(id, argument).c_str());
}

// The static items, then the given ones (or the application arguments when
// none are given).
struct main_arguments {
    argument_list fixed;
    std::int32_t given_count = 0;
    char** given = nullptr;

    // With two fixed items and one given, size is 3 and index 2 maps to given[0]; indexes below
    // fixed.count never touch given.
    std::int32_t size() const { return fixed.count + given_count; }
    const char* operator[](std::int32_t i) const { return i < fixed.count ? fixed.items[i] : given[i - fixed.count]; }
};

main_arguments combine_arguments(std::int32_t count, char** arguments) {
    main_arguments result;
    if (!config.static_arguments.empty()) result.fixed = split_arguments(config.static_arguments.c_str(), false);
    // Given arguments win only when there is at least one and the array exists; otherwise the
    // configured application arguments are split and used instead, so the two sources are never
    // mixed, while the static items come first in either case.
    if (count > 0 && arguments != nullptr) {
        result.given_count = count;
        result.given = arguments;
    } else {
        argument_list app = split_arguments(config.app_arguments.c_str(), false);
        result.given_count = app.count;
        result.given = app.items;
    }
    return result;
}

enum class main_call { failed, left_uncalled, returned };

// The steps both calls share once their environment is known: properties,
// the main class and its `main`, the argument array and the call.
main_call call_main(JNIEnv* env, std::int32_t count, char** arguments, bool stopper, bool (*may_call_main)()) {
    // A stopper thread skips the stream setup, which only the creating thread does; the launcher
    // properties are set on both.
    if (!stopper && !set_up_java_streams(env)) return main_call::failed;
    if (!set_launcher_properties(env)) return main_call::failed;

    jclass main_class = env->FindClass(config.main_class.c_str());
    // Each JNI step is followed by the exception check and a null test, and either one ends the
    // call with a message and main_call::failed.
    if (check_java_exception(env) || main_class == nullptr) {
        report_fatal(msg_class_not_found, config.main_class.c_str());
        return main_call::failed;
    }
    jmethodID main = env->GetStaticMethodID(main_class, "main", "([Ljava/lang/String;)V");
    if (check_java_exception(env) || main == nullptr) {
        report_fatal(msg_method_not_found, main_method_text);
        return main_call::failed;
    }

    main_arguments items = combine_arguments(count, arguments);
    jclass string_class = env->FindClass("java/lang/String");
    if (check_java_exception(env) || string_class == nullptr) {
        show_message_error(msg_cannot_instantiate, "java/lang/String[]");
        return main_call::failed;
    }
    // One slot per combined item, fixed ones first; every slot is filled in the loop below before
    // main can see the array.
    jobjectArray array = env->NewObjectArray(items.size(), string_class, nullptr);
    if (check_java_exception(env) || array == nullptr) {
        show_message_error(msg_cannot_instantiate, "java/lang/String[]");
        return main_call::failed;
    }
    for (std::int32_t i = 0; i < items.size(); ++i) {
        jstring element = new_java_string(env, items[i]);
        if (check_java_exception(env) || element == nullptr) {
            show_message_error(msg_cannot_instantiate, "java/lang/String");
            return main_call::failed;
        }
        // A failure at item i reports that item's own text and returns at once, so main is not
        // called.
        env->SetObjectArrayElement(array, i, element);
        if (check_java_exception(env)) {
            show_message_error(msg_cannot_assign_argument, items[i]);
            return main_call::failed;
        }
    }

    // Loading the class above may have taken long (its static initialisers
    // ran): a stop that came meanwhile is answered by not calling main.
    if (may_call_main != nullptr && !may_call_main()) return main_call::left_uncalled;
    // Only an exception left pending after main counts as a failure here; a normal return gives
    // main_call::returned.
    env->CallStaticVoidMethod(main_class, main, array);
    if (check_java_exception(env)) {
        report_fatal(msg_cannot_invoke, main_method_text);
        return main_call::failed;
    }
    return main_call::returned;
}

}  // namespace

bool run_main_class(std::int32_t count, char** arguments, bool stopper, bool (*may_call_main)()) {
    JNIEnv* env = nullptr;
    if (stopper) {
        switch (attach_stopper_thread(&env)) {
            case stopper_entry::attached: break;
            case stopper_entry::failed: return false;
            case stopper_entry::jvm_gone: return true;
        }
    } else {
        // When the working directory was not applied early it is applied here, before the main
        // class is loaded; a failure ends the run with false.
        if (!config.early_working_directory && !apply_working_directory(false)) return false;
        // The creating thread uses the environment kept when the JVM was made instead of
        // attaching.
        env = java_vm.env;
        // Added after the JVM's own handlers, so it answers a log-off first.
        if (config.service_mode || (config.launch_kind == launch_kind_windowed && config.windows_9x))
            os::add_console_ctrl_handler(console_ctrl_handler);
    }

    main_call outcome = call_main(env, count, arguments, stopper, may_call_main);
    // DestroyJavaVM would wait for an attached thread forever.
    if (stopper) leave_java_vm();
    // left_uncalled counts as success: a stop came before main and there is nothing to report.
    if (outcome == main_call::failed) return false;
    if (outcome == main_call::left_uncalled) return true;

    // Cleanup of extracted files is started only after main returned, for the console kind with
    // embedded files and deletion enabled; failures and left_uncalled never reach it.
    if (config.launch_kind == launch_kind_console && config.embedded_file_count > 0 && config.delete_extracted_files)
        spawn_cleanup_process();
    return true;
}

bool stop_via_system_exit() {
    JNIEnv* env = nullptr;
    switch (attach_stopper_thread(&env)) {
        case stopper_entry::attached: break;
        case stopper_entry::failed: return false;
        case stopper_entry::jvm_gone: return true;
    }
    // called stays false on every failure path, each of which has shown its own message, and
    // becomes true only when exit returned with no pending exception.
    bool called = false;
    jclass system = env->FindClass("java/lang/System");
    if (check_java_exception(env) || system == nullptr) {
        show_message_error(msg_class_not_found, "java/lang/System");
    } else {
        jmethodID exit = env->GetStaticMethodID(system, "exit", "(I)V");
        if (check_java_exception(env) || exit == nullptr) {
            show_message_error(msg_method_not_found, exit_method_text);
        } else {
            env->CallStaticVoidMethod(system, exit, static_cast<jint>(0));
            if (check_java_exception(env))
                show_message_error(msg_cannot_invoke, exit_method_text);
            else
                called = true;
        }
    }
    // Reached on every attached path, whether or not exit was found and called.
    leave_java_vm();
    return called;
}

// Every other event gets false.
bool console_ctrl_handler(std::uint32_t event) { return event == os::ctrl_logoff_event; }
