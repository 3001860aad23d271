// `jvm`: loads a jvm.dll by path and drives it through the invocation and
// JNI calls the launcher makes, without the launcher's own code:
//
//   jvm -dll PATH [-o OPTION]... [-hooks] [-console] [-out NAME] [-err NAME]
//       [-prop NAME=VALUE]... [-stop ARGS] [-attach-version HEX] CLASS [ARG]...
//
// `-o @hooks` places the vfprintf, abort and exit hooks among the options,
// `-hooks` after them. An output NAME of PIPE is a named pipe of the probe's
// own, whose contents are printed at the end; `-console` allocates a
// console first (for CONOUT$). `-stop` calls main once more
// from an attached thread with the words of ARGS, while the first call runs.
#include <jni.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/probe/probe.h"

namespace {

using create_vm = jint(JNICALL*)(JavaVM**, void**, void*);

// Thread id recorded first thing in probe_jvm, so exit_hook can tell whether the VM called exit on
// the thread that created it or on another.
DWORD main_thread_id;
// Filled by JNI_CreateJavaVM in probe_jvm before any stopper thread starts, and read by
// stop_thread to attach itself.
JavaVM* vm;

// Formats into a fixed 4096-byte buffer, so longer output is cut off in the printed line, while
// vsnprintf's return, the full untruncated length, goes back to the VM; escaping keeps each report
// on one output line.
jint JNICALL vfprintf_hook(FILE*, const char* format, va_list args) {
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, format, args);
    probe_print("vfprintf", probe_escaped(text));
    return n;
}

// Reports the status and thread, then std::exit with that status, so the probe's exit code is the
// Java exit status and static destructors still run.
void JNICALL exit_hook(jint status) {
    probe_print("exit_hook", std::to_string(status));
    probe_print("exit_hook_thread", GetCurrentThreadId() == main_thread_id ? "caller" : "other");
    std::exit(status);
}

// ExitProcess with 70 ends at once, without atexit handlers or static destructors; probe_print has
// already flushed the line.
void JNICALL abort_hook() {
    probe_print("abort_hook", "1");
    ExitProcess(70);
}

// The first conversion, with length -1, counts the terminator too, so "abc" gives n = 4 and a Java
// string of n - 1 = 3 units; the cast relies on wchar_t and jchar both being 16-bit on Windows.
jstring java_string(JNIEnv* env, const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::vector<jchar> units(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, reinterpret_cast<wchar_t*>(units.data()), n);
    return env->NewString(units.data(), n - 1);
}

// Prints and clears a pending exception, as the launcher does after every call.
bool exception(JNIEnv* env, const char* step) {
    // Clearing after ExceptionDescribe is needed because further JNI calls are not allowed with an
    // exception pending; true tells the caller to stop.
    if (!env->ExceptionCheck()) return false;
    probe_print("exception", step);
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

// Builds new FileOutputStream(name, false), wraps it in a PrintStream and passes that to
// System.setOut or System.setErr, as method names; false at the first step that throws or yields
// null, and method doubles as the step label.
bool redirect(JNIEnv* env, const char* name, const char* method) {
    jstring jname = java_string(env, name);
    jclass fos = env->FindClass("java/io/FileOutputStream");
    jmethodID fos_init = env->GetMethodID(fos, "<init>", "(Ljava/lang/String;Z)V");
    // An append flag of false writes from the start of the file; for the PIPE name this opens the
    // client end of the probe's pipe.
    jobject file = env->NewObject(fos, fos_init, jname, JNI_FALSE);
    if (exception(env, "FileOutputStream") || !file) return false;
    jclass ps = env->FindClass("java/io/PrintStream");
    jmethodID ps_init = env->GetMethodID(ps, "<init>", "(Ljava/io/OutputStream;)V");
    jobject stream = env->NewObject(ps, ps_init, file);
    if (exception(env, "PrintStream") || !stream) return false;
    jclass system = env->FindClass("java/lang/System");
    jmethodID set = env->GetStaticMethodID(system, method, "(Ljava/io/PrintStream;)V");
    env->CallStaticVoidMethod(system, set, stream);
    return !exception(env, method);
}

// Finds the static main(String[]) of class_name, builds the argument array and calls it; each step
// is checked in turn, so true means main returned without an exception.
bool call_main(JNIEnv* env, const char* class_name, const std::vector<std::string>& args) {
    jclass cls = env->FindClass(class_name);
    if (exception(env, "FindClass") || !cls) return false;
    jmethodID main = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
    if (exception(env, "GetStaticMethodID") || !main) return false;
    jclass string_class = env->FindClass("java/lang/String");
    // Elements start out null and are filled one by one below.
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(args.size()), string_class, nullptr);
    if (exception(env, "NewObjectArray") || !array) return false;
    for (size_t i = 0; i < args.size(); ++i) {
        env->SetObjectArrayElement(array, static_cast<jsize>(i), java_string(env, args[i]));
        if (exception(env, "SetObjectArrayElement")) return false;
    }
    // Blocks until main returns; with -stop this is the first call, during which stop_thread makes
    // the second.
    env->CallStaticVoidMethod(cls, main, array);
    return !exception(env, "main");
}

// Handed to stop_thread by address; it lives on probe_jvm's stack, which stays valid because
// probe_jvm waits for the thread before returning.
struct stop_call {
    HMODULE library;
    // JNI version passed to AttachCurrentThread, from -attach-version or 0x00010005 by default.
    jint version;
    std::string class_name;
    std::vector<std::string> args;
};

// Attaches to the global vm, prints the attach code and gives up on failure; otherwise waits until
// the library reports its first call running, calls main with the stop words, then detaches and
// prints that code.
DWORD WINAPI stop_thread(void* p) {
    auto* stop = static_cast<stop_call*>(p);
    JavaVMAttachArgs attach_args;
    attach_args.version = stop->version;
    attach_args.name = const_cast<char*>("Kestrin stopper thread");
    attach_args.group = nullptr;
    JNIEnv* env = nullptr;
    jint rc = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &attach_args);
    probe_print("stop_attach", std::to_string(rc));
    if (rc != JNI_OK) return 1;
    // Attaching before the wait lets the attach result print even while the first main is still
    // starting.
    probe_wait_for_first_call(stop->library);
    call_main(env, stop->class_name.c_str(), stop->args);
    probe_print("stop_detach", std::to_string(vm->DetachCurrentThread()));
    return 0;
}

// Splits on spaces only, skipping runs of them: "  a  bc " gives start 2, end 3, "a", then start
// 5, end 7, "bc", then npos; an empty text gives no words, so main gets an empty array.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        size_t end = text.find(' ', start);
        result.push_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

int probe_jvm(int argc, char** argv) {
    main_thread_id = GetCurrentThreadId();
    std::string dll, out_name, err_name, stop_args;
    bool stop = false;
    // Used only for the stopper's attach; -attach-version replaces it with a hex value, "10008"
    // becoming 0x00010008.
    jint attach_version = 0x00010005;
    // Option strings point into argv or literals, which outlive the VM creation that reads them.
    std::vector<JavaVMOption> options;
    std::vector<std::string> properties;
    // Both -hooks and -o @hooks push onto the same vector, so the hooks land at the position of
    // that flag among the -o options.
    auto add_hooks = [&options] {
        options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(vfprintf_hook)});
        options.push_back({const_cast<char*>("abort"), reinterpret_cast<void*>(abort_hook)});
        options.push_back({const_cast<char*>("exit"), reinterpret_cast<void*>(exit_hook)});
    };
    int i = 1;
    // Parsing ends at the first argument not starting with '-', which is taken as CLASS.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string flag = argv[i];
        if (flag == "-hooks") {
            add_hooks();
            continue;
        }
        if (flag == "-console") {
            // A console of its own, not the one Wine may have lent.
            FreeConsole();
            // Prints 1 when the console was allocated, otherwise the error code.
            probe_print("console", AllocConsole() ? "1" : std::to_string(GetLastError()));
            continue;
        }
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (flag == "-dll") dll = value;
        else if (flag == "-o" && std::strcmp(value, "@hooks") == 0) add_hooks();
        else if (flag == "-o") options.push_back({const_cast<char*>(value), nullptr});
        else if (flag == "-out") out_name = value;
        else if (flag == "-err") err_name = value;
        else if (flag == "-prop") properties.push_back(value);
        else if (flag == "-stop") stop = true, stop_args = value;
        else if (flag == "-attach-version") attach_version = static_cast<jint>(std::strtoul(value, nullptr, 16));
        else break;
    }
    if (dll.empty() || i >= argc) {
        std::fprintf(stderr, "usage: jvm -dll PATH [flags] CLASS [ARG]...\n");
        return 2;
    }
    const char* class_name = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);

    HMODULE library = LoadLibraryA(dll.c_str());
    if (!library) {
        probe_print("load_error", std::to_string(GetLastError()));
        return 1;
    }
    // The cast goes through void* to turn the FARPROC into the invocation signature.
    auto create = reinterpret_cast<create_vm>(reinterpret_cast<void*>(GetProcAddress(library, "JNI_CreateJavaVM")));
    bool has_default = GetProcAddress(library, "JNI_GetDefaultJavaVMInitArgs") != nullptr;
    // entry_points is 1 only when both exports exist, but only JNI_CreateJavaVM is needed to go
    // on.
    probe_print("entry_points", create && has_default ? "1" : "0");
    if (!create) return 1;

    JavaVMInitArgs init_args;
    init_args.version = JNI_VERSION_1_2;
    init_args.nOptions = static_cast<jint>(options.size());
    init_args.options = options.data();
    // With JNI_FALSE an option the VM does not recognise makes creation fail, and that code is
    // printed as create.
    init_args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    jint rc = create(&vm, reinterpret_cast<void**>(&env), &init_args);
    probe_print("create", std::to_string(rc));
    if (rc != JNI_OK) return 1;

    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Named by process id, so probes running side by side do not collide.
    std::string pipe_name = "\\\\.\\pipe\\tessaly-probe-" + std::to_string(GetCurrentProcessId());
    // The server end exists before redirect opens the name, since a client open needs an existing
    // pipe.
    if (out_name == "PIPE" || err_name == "PIPE") {
        pipe = CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                nullptr);
        if (out_name == "PIPE") out_name = pipe_name;
        if (err_name == "PIPE") err_name = pipe_name;
    }
    // Redirection comes after creation and before properties and main, so everything main prints
    // goes to the new streams.
    if (!out_name.empty()) probe_print("redirect_out", redirect(env, out_name.c_str(), "setOut") ? "1" : "0");
    if (!err_name.empty()) probe_print("redirect_err", redirect(env, err_name.c_str(), "setErr") ? "1" : "0");

    jclass system = env->FindClass("java/lang/System");
    jmethodID set_property =
        env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    for (const std::string& property : properties) {
        // Split at the first '=': "a=b=c" sets a to "b=c"; with no '=' the whole text is the name
        // and the value is empty.
        size_t eq = property.find('=');
        jstring name = java_string(env, property.substr(0, eq));
        jstring value = java_string(env, eq == std::string::npos ? "" : property.substr(eq + 1));
        jobject previous = env->CallStaticObjectMethod(system, set_property, name, value);
        // Reports only whether the property had a value before, and only when setProperty did not
        // throw.
        if (!exception(env, "setProperty")) probe_print("previous", previous ? "(a string)" : "(null)");
    }

    HANDLE stopper = nullptr;
    // Built even without -stop; only its address goes to the thread.
    stop_call stop_data{library, attach_version, class_name, words(stop_args)};
    // Started before the first call, so it can attach and wait for that call to begin.
    if (stop) stopper = CreateThread(nullptr, 0, stop_thread, &stop_data, 0, nullptr);

    probe_print("main_ok", call_main(env, class_name, args) ? "1" : "0");
    // Waiting here keeps stop_data alive and lets the second call finish before the VM is torn
    // down.
    if (stopper) WaitForSingleObject(stopper, INFINITE);
    probe_print("detach", std::to_string(vm->DetachCurrentThread()));
    probe_print("destroy", std::to_string(vm->DestroyJavaVM()));

    // Read after DestroyJavaVM, when the Java side has finished writing; only what PeekNamedPipe
    // reports available is read, so nothing blocks waiting for more.
    if (pipe != INVALID_HANDLE_VALUE) {
        std::string received;
        DWORD available = 0;
        while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::vector<char> buffer(available);
            DWORD got = 0;
            if (!ReadFile(pipe, buffer.data(), available, &got, nullptr) || got == 0) break;
            received.append(buffer.data(), got);
        }
        probe_print("pipe", probe_escaped(received));
    }
    return 0;
}

// Constructed during static initialisation, so "jvm" is in the command map before main runs.
probe_registration registration("jvm", probe_jvm);

}  // namespace
