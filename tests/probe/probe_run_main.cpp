// `run_main`: the launcher's way of running the main class, against a
// jvm.dll loaded by path (the stand-in runtime of the tests):
//
//   run_main -dll PATH [-o OPTION]... [-kind N] [-service] [-stop ARGS]
//            [-exit-stop] [-occupy-pipe] [-captured] [ARG]...
//
// Like the launcher it remembers the start-up directory, enters its own
// directory and loads its configuration (the main class and the rest come
// from the stamped resources); then it creates the JVM with the vfprintf,
// abort and exit hooks of its own (printing `vfprintf`, `exit_hook`), sets
// `java_vm` and calls run_main_class with the ARGs (`run=1|0`). `-stop`
// makes a stop call with the words of ARGS from another thread once the
// first call runs (`stop_run=1|0`); `-exit-stop` calls stop_via_system_exit
// there instead. `-kind` and `-service` set the launch kind and service
// mode. `-occupy-pipe` takes the output pipe's name first, right before the
// launcher creates the pipe, so that it cannot (`occupied`, and `modes`
// after the run). `-captured` closes the output pipe after the run and
// prints what it captured (`captured`, escaped).
// Printed first: `extract_directory` when there is one.
#include <jni.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/output_capture.h"
#include "launcher/run_main.h"
#include "launcher/startup.h"
#include "launcher/text.h"
#include "tests/probe/probe.h"

namespace {

jint JNICALL vfprintf_hook(FILE*, const char* format, va_list args) {
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, format, args);
    probe_print("vfprintf", probe_escaped(text));
    return n;
}

void JNICALL exit_hook(jint status) {
    probe_print("exit_hook", std::to_string(status));
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(status));
}

void JNICALL abort_hook() {
    probe_print("abort_hook", "1");
    std::fflush(stdout);
    ExitProcess(70);
}

// An instance of the output pipe's name that allows no other: the
// launcher's CreateNamedPipeA then fails, under Wine too.
void occupy_pipe_name(const char* name) {
    HANDLE occupied = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr);
    probe_print("occupied", occupied != INVALID_HANDLE_VALUE ? "1" : "0");
}

struct stop_request {
    std::string words;
    bool via_exit;
};

DWORD WINAPI stop_thread(void* parameter) {
    auto* request = static_cast<stop_request*>(parameter);
    if (!probe_wait_for_first_call(java_vm.jvm_library)) return 0;
    if (request->via_exit) {
        bool stopped = stop_via_system_exit();
        probe_print("stop_run", stopped ? "1" : "0");
        return 0;
    }
    argument_list stop = split_arguments(request->words.c_str(), false);
    probe_print("stop_run", run_main_class(stop.count, stop.items, true) ? "1" : "0");
    return 0;
}

int probe_run_main(int argc, char** argv) {
    std::string dll;
    std::vector<std::string> option_texts;
    int kind = launch_kind_console;
    bool service = false;
    bool stop = false;
    bool occupy_pipe = false;
    bool print_captured = false;
    stop_request request{"", false};
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string flag = argv[i];
        if (flag == "-service") {
            service = true;
            continue;
        }
        if (flag == "-occupy-pipe") {
            occupy_pipe = true;
            continue;
        }
        if (flag == "-captured") {
            print_captured = true;
            continue;
        }
        if (flag == "-exit-stop") {
            stop = true;
            request.via_exit = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (flag == "-dll") dll = value;
        else if (flag == "-o") option_texts.push_back(value);
        else if (flag == "-kind") kind = std::atoi(value);
        else if (flag == "-stop") stop = true, request.words = value;
        else break;
    }
    if (dll.empty()) {
        std::fprintf(stderr, "usage: run_main -dll PATH [flags] [ARG]...\n");
        return 2;
    }

    config.launch_kind = launch_kind_console;
    if (!save_startup_directory() || !enter_executable_directory()) return 1;
    load_configuration();
    config.launch_kind = kind;
    config.service_mode = service;
    if (config.has_extract_directory) probe_print("extract_directory", config.extract_directory);
    // No console set-up: service mode would move standard output to a
    // console of its own, out of the test's reach.
    if (kind == launch_kind_windowed || service) initialize_output_lock();

    HMODULE library = LoadLibraryA(dll.c_str());
    if (library == nullptr) {
        probe_print("load_error", std::to_string(GetLastError()));
        return 1;
    }
    auto create = reinterpret_cast<create_java_vm_function>(
        reinterpret_cast<void*>(GetProcAddress(library, "JNI_CreateJavaVM")));
    if (create == nullptr) {
        std::fprintf(stderr, "no JNI_CreateJavaVM in %s\n", dll.c_str());
        return 1;
    }
    std::vector<JavaVMOption> options;
    for (std::string& text : option_texts) options.push_back({text.data(), nullptr});
    options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(vfprintf_hook)});
    options.push_back({const_cast<char*>("abort"), reinterpret_cast<void*>(abort_hook)});
    options.push_back({const_cast<char*>("exit"), reinterpret_cast<void*>(exit_hook)});
    JavaVMInitArgs init_args;
    init_args.version = JNI_VERSION_1_2;
    init_args.nOptions = static_cast<jint>(options.size());
    init_args.options = options.data();
    init_args.ignoreUnrecognized = JNI_FALSE;
    jint rc = create(&java_vm.vm, reinterpret_cast<void**>(&java_vm.env), &init_args);
    if (rc != JNI_OK) {
        probe_print("create", std::to_string(rc));
        return 1;
    }
    java_vm.jvm_library = library;
    // As create_java_vm publishes it, for the stop calls.
    mark_java_vm_running();

    if (occupy_pipe) set_pipe_creation_seam(occupy_pipe_name);
    HANDLE stopper = stop ? CreateThread(nullptr, 0, stop_thread, &request, 0, nullptr) : nullptr;
    bool ran = run_main_class(argc - i, argv + i, false);
    probe_print("run", ran ? "1" : "0");
    if (print_captured) {
        close_output_pipe();
        probe_print("captured", probe_escaped(std::string(output_buffer.captured_text,
                                                          static_cast<std::size_t>(output_buffer.captured_length))));
    }
    if (occupy_pipe) probe_print("modes", std::to_string(config.stdout_mode) + "," + std::to_string(config.stderr_mode));
    if (stopper != nullptr) WaitForSingleObject(stopper, INFINITE);
    java_vm.vm->DetachCurrentThread();
    probe_print("destroy", std::to_string(java_vm.vm->DestroyJavaVM()));
    return ran ? 0 : 3;
}

probe_registration registration("run_main", probe_run_main);

}  // namespace
