// JVM host command:
//   `jvm_host [--kind=N] [--service] [--mutex=NAME] [CLASS [ARG]...]`
//       loads the configuration, fixes the launch kind (default 0) and
//       service mode, takes the named mutex into instance_mutex, prints
//       `cwd_before`, calls create_java_vm and prints `created`,
//       `windows_9x`, `jvm_path_list`, `jvm_options`, `cwd_after`,
//       `dll_directory_after` and `entry_points`.
//       When the JVM exists and a CLASS is given, calls its main with the
//       ARGs (as `main_ok`), then destroy_java_vm and prints `destroyed=1`.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/config.h"
#include "launcher/jvm.h"
#include "tests/probe/probe.h"

namespace {

std::string current_directory() {
    char directory[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof directory, directory);
    return directory;
}

bool call_main(JNIEnv* env, const char* class_name, int count, char** args) {
    jclass cls = env->FindClass(class_name);
    if (check_java_exception(env) || cls == nullptr) return false;
    jmethodID main = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
    if (check_java_exception(env) || main == nullptr) return false;
    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray array = env->NewObjectArray(count, string_class, nullptr);
    if (check_java_exception(env) || array == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        jchar units[1024];
        jsize n = 0;
        for (; args[i][n] != '\0' && n < 1024; ++n) units[n] = static_cast<unsigned char>(args[i][n]);
        env->SetObjectArrayElement(array, i, env->NewString(units, n));
        if (check_java_exception(env)) return false;
    }
    env->CallStaticVoidMethod(cls, main, array);
    return !check_java_exception(env);
}

int probe_jvm_host(int argc, char** argv) {
    int kind = launch_kind_console;
    bool service = false;
    const char* mutex_name = nullptr;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strncmp(argv[i], "--kind=", 7) == 0) kind = std::atoi(argv[i] + 7);
        else if (std::strcmp(argv[i], "--service") == 0) service = true;
        else if (std::strncmp(argv[i], "--mutex=", 8) == 0) mutex_name = argv[i] + 8;
    }
    config.launch_kind = kind;
    load_configuration();
    config.service_mode = service;
    if (mutex_name != nullptr) config.instance_mutex = CreateMutexA(nullptr, TRUE, mutex_name);

    probe_print("cwd_before", current_directory());
    bool created = create_java_vm();
    probe_print("created", created ? "1" : "0");
    probe_print("windows_9x", config.windows_9x ? "1" : "0");
    probe_print("jvm_path_list", config.jvm_path_list);
    probe_print("jvm_options", config.jvm_options);
    probe_print("cwd_after", current_directory());
    char dll_directory[MAX_PATH + 1] = "";
    GetDllDirectoryA(sizeof dll_directory, dll_directory);
    probe_print("dll_directory_after", dll_directory);
    probe_print("entry_points", java_vm.create_vm_proc != nullptr && java_vm.default_args_proc != nullptr ? "1" : "0");
    if (!created) return 1;
    if (i < argc) probe_print("main_ok", call_main(java_vm.env, argv[i], argc - i - 1, argv + i + 1) ? "1" : "0");
    destroy_java_vm();
    probe_print("destroyed", "1");
    return 0;
}

probe_registration registration("jvm_host", probe_jvm_host);

}  // namespace
