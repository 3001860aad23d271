// The invocation side: JNI_CreateJavaVM with its options and hooks, the
// attached threads, DestroyJavaVM, properties and the standard streams.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/standin_jvm/standin.h"

namespace standin {
namespace {

using vfprintf_hook = jint(JNICALL*)(FILE*, const char*, va_list);
using exit_hook = void(JNICALL*)(jint);
using abort_hook = void(JNICALL*)(void);

struct vm_state {
    // Only the table's address is taken here, so the later dynamic initialization of
    // invoke_functions does not matter for the order in which these two globals are set up.
    JavaVM_ vm{&invoke_functions};
    bool created = false;
    bool destroyed = false;
    vfprintf_hook vfprintf = nullptr;
    exit_hook exit = nullptr;
    abort_hook abort = nullptr;
    // Initialized by JNI_CreateJavaVM before its first set_property; it guards the thread count,
    // the thread number, the properties and the two streams.
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE threads_changed;
    // Attached non-daemon threads plus started Java threads not yet finished; DestroyJavaVM waits
    // for this to fall to its own share.
    int non_daemon_threads = 0;
    // Suffix of the next unnamed thread, from 0 upward, shared by Java threads and threads
    // attached without a name.
    int thread_number = 0;
    std::map<std::wstring, std::wstring> properties;
    print_stream_object* out = nullptr;
    print_stream_object* err = nullptr;
};

vm_state vm;
// The calling thread's env; null until it attaches and again after it detaches.
thread_local thread_env* this_thread = nullptr;

struct locked {
    locked() { EnterCriticalSection(&vm.lock); }
    ~locked() { LeaveCriticalSection(&vm.lock); }
};

// The hook gets stderr and the caller's arguments unchanged; without it the text is flushed at
// once so it is not held in the stderr buffer.
void runtime_vprint(const char* format, va_list args) {
    if (vm.vfprintf) {
        vm.vfprintf(stderr, format, args);
    } else {
        std::vfprintf(stderr, format, args);
        std::fflush(stderr);
    }
}

// The standard handle is stored as GetStdHandle returns it, even when the process has none.
print_stream_object* stream_on(DWORD std_handle) {
    auto* file = new file_stream_object();
    file->handle = GetStdHandle(std_handle);
    auto* stream = new print_stream_object();
    stream->out = file;
    return stream;
}

// The versions creation and attachment accept; JNI 1.1 is accepted only by GetEnv.
bool supported_version(jint version) {
    return version == JNI_VERSION_1_2 || version == JNI_VERSION_1_4 || version == JNI_VERSION_1_6 ||
           version == JNI_VERSION_1_8 || version == JNI_VERSION_9 || version == JNI_VERSION_10;
}

// Parses the size of -Xmx/-Xms/-Xss: digits with an optional k, m or g.
bool parse_size(const char* text, unsigned long long* size) {
    // Empty or sign-led text fails: "-Xmx" and "-Xmx-1" are both invalid.
    if (*text < '0' || *text > '9') return false;
    unsigned long long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Stops the digits before n * 10 can wrap.
        if (n > (1ULL << 50)) return false;
        n = n * 10 + static_cast<unsigned>(*text - '0');
    }
    // A suffix scales by a power of two: "512m" gives 512 << 20 = 536870912 bytes, "64" gives 64
    // bytes.
    switch (*text) {
        case '\0': break;
        case 'k': case 'K': n <<= 10; ++text; break;
        case 'm': case 'M': n <<= 20; ++text; break;
        case 'g': case 'G': n <<= 30; ++text; break;
        default: return false;
    }
    // Anything after the suffix fails, so "1kb" and "1x" are rejected.
    if (*text != '\0') return false;
    *size = n;
    return true;
}

// The status travels as a pointer-sized integer; if the exit hook returns, the process still ends
// with the same status.
DWORD WINAPI exit_thread(void* status) {
    vm.exit(static_cast<jint>(reinterpret_cast<INT_PTR>(status)));
    ExitProcess(static_cast<UINT>(reinterpret_cast<INT_PTR>(status)));
}

struct java_thread_start {
    void (*body)(void*);
    void* argument;
    std::wstring name;
};

// Attaches with counted true because start_java_thread has already counted it; the detach after
// the body takes that count back and wakes DestroyJavaVM.
DWORD WINAPI java_thread(void* p) {
    auto* start = static_cast<java_thread_start*>(p);
    thread_env* env = attach(start->name, false, true);
    start->body(start->argument);
    detach(env);
    delete start;
    return 0;
}

}  // namespace

// A step that takes as long as a test wants: it writes F + `marker`, which
// holds the process id, then waits until F exists.
void hold_until(const std::wstring& release, const wchar_t* marker) {
    // With release "C:\t\go" and marker ".creating" it writes C:\t\go.creating holding the process
    // id as decimal digits.
    HANDLE file = CreateFileW((release + marker).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fatal("cannot write the marker %ls (%lu)", marker, GetLastError());
    std::string id = std::to_string(GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
    CloseHandle(file);
    // Polls every 10 ms; the limit counts sleeps, not elapsed time, and gives up after about two
    // minutes of them.
    for (int waited = 0; GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 10) {
        if (waited > 120000) fatal("held for two minutes at %ls", marker);
        Sleep(10);
    }
}

// Writes straight to stderr, past the vfprintf hook, and aborts without calling the abort hook.
[[noreturn]] void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "standin jvm: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    va_end(args);
    std::abort();
}

void runtime_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    runtime_vprint(format, args);
    va_end(args);
}

thread_env* current_env() { return this_thread; }

std::wstring next_thread_name() {
    // Under the lock so that threads named at once still get distinct numbers: Thread-0, then
    // Thread-1.
    locked l;
    return L"Thread-" + std::to_wstring(vm.thread_number++);
}

thread_env* attach(const std::wstring& name, bool daemon, bool counted) {
    // An already attached thread keeps its env; the name and daemon flag given here are then
    // ignored and nothing is counted.
    if (this_thread) return this_thread;
    auto* env = new thread_env();
    env->functions = &jni_functions;
    env->thread_id = GetCurrentThreadId();
    env->name = name;
    env->daemon = daemon;
    this_thread = env;
    locked l;
    // A counted thread was added by start_java_thread, so adding it again would keep DestroyJavaVM
    // waiting forever.
    if (!daemon && !counted) ++vm.non_daemon_threads;
    return env;
}

void detach(thread_env* env) {
    {
        locked l;
        // Decrements for every non-daemon thread, balancing either attach or start_java_thread;
        // the env itself is kept.
        if (!env->daemon) --vm.non_daemon_threads;
        WakeAllConditionVariable(&vm.threads_changed);
    }
    // Clears the slot only when the env belongs to the calling thread.
    if (this_thread == env) this_thread = nullptr;
}

void start_java_thread(void (*body)(void*), void* argument) {
    auto* start = new java_thread_start{body, argument, next_thread_name()};
    {
        // Counted before it runs, so that DestroyJavaVM cannot miss it.
        locked l;
        ++vm.non_daemon_threads;
    }
    // The handle is closed at once; nothing joins the thread, whose end is seen only through the
    // count.
    HANDLE thread = CreateThread(nullptr, 0, java_thread, start, 0, nullptr);
    if (!thread) fatal("cannot start a thread (%lu)", GetLastError());
    CloseHandle(thread);
}

void call_exit(jint status) {
    // Without an exit hook the process ends here with the status.
    if (!vm.exit) ExitProcess(static_cast<UINT>(status));
    // As in HotSpot, the hook runs on another thread and the caller of
    // System.exit never comes back.
    HANDLE thread = CreateThread(nullptr, 0, exit_thread, reinterpret_cast<void*>(static_cast<INT_PTR>(status)), 0,
                                 nullptr);
    if (!thread) fatal("cannot start the exit thread (%lu)", GetLastError());
    // The caller of System.exit sleeps until the exit thread ends the process.
    for (;;) Sleep(INFINITE);
}

void call_abort() {
    // If the hook returns, std::abort still ends the process.
    if (vm.abort) vm.abort();
    std::abort();
}

std::wstring get_property(const std::wstring& name, bool* found) {
    locked l;
    auto it = vm.properties.find(name);
    *found = it != vm.properties.end();
    return *found ? it->second : std::wstring();
}

std::wstring set_property(const std::wstring& name, const std::wstring& value, bool* had) {
    locked l;
    auto it = vm.properties.find(name);
    *had = it != vm.properties.end();
    // Returns the old value and overwrites it; had is false for a new name.
    std::wstring previous = *had ? it->second : std::wstring();
    vm.properties[name] = value;
    return previous;
}

// Read and written under the lock so a stream swapped on another thread is seen whole.
print_stream_object* system_out() { locked l; return vm.out; }
print_stream_object* system_err() { locked l; return vm.err; }
void set_system_out(print_stream_object* stream) { locked l; vm.out = stream; }
void set_system_err(print_stream_object* stream) { locked l; vm.err = stream; }

// --- the JavaVM operations ---

namespace {

jint JNICALL destroy_java_vm(JavaVM*) {
    // A second DestroyJavaVM fails.
    if (vm.destroyed) return JNI_ERR;
    thread_env* env = this_thread ? this_thread : attach(L"DestroyJavaVM", false);
    EnterCriticalSection(&vm.lock);
    while (vm.non_daemon_threads > (env->daemon ? 0 : 1)) SleepConditionVariableCS(&vm.threads_changed, &vm.lock, INFINITE);
    vm.destroyed = true;
    LeaveCriticalSection(&vm.lock);
    detach(env);
    return JNI_OK;
}

jint JNICALL attach_current_thread(JavaVM*, void** penv, void* args) {
    // As HotSpot: a destroyed runtime takes no thread.
    if (vm.destroyed) return JNI_ERR;
    // A thread already attached gets its existing env back, always as a non-daemon.
    if (!this_thread) {
        auto* attach_args = static_cast<JavaVMAttachArgs*>(args);
        // The name counts only with a JNI version the runtime supports.
        std::wstring name = attach_args && supported_version(attach_args->version) && attach_args->name
                                ? from_ansi(attach_args->name)
                                : next_thread_name();
        attach(name, false);
    }
    *penv = static_cast<JNIEnv*>(this_thread);
    return JNI_OK;
}

jint JNICALL detach_current_thread(JavaVM*) {
    if (!this_thread) return JNI_EDETACHED;
    detach(this_thread);
    return JNI_OK;
}

jint JNICALL get_env(JavaVM*, void** penv, jint version) {
    if (!this_thread) {
        *penv = nullptr;
        return JNI_EDETACHED;
    }
    // Unlike creation and attachment, GetEnv also accepts JNI 1.1.
    if (!supported_version(version) && version != JNI_VERSION_1_1) return JNI_EVERSION;
    *penv = static_cast<JNIEnv*>(this_thread);
    return JNI_OK;
}

template <std::size_t N>
void JNICALL unexpected_invoke_call() {
    // Each slot gets its own instantiation so the message names the slot that was called.
    fatal("unexpected call of JavaVM function table slot %u", static_cast<unsigned>(N));
}

// All eight slots, the reserved ones included, start as stubs; only four are replaced, so
// AttachCurrentThreadAsDaemon ends in fatal.
JNIInvokeInterface_ make_invoke_functions() {
    JNIInvokeInterface_ table{};
    void (JNICALL *stubs[])() = {unexpected_invoke_call<0>, unexpected_invoke_call<1>, unexpected_invoke_call<2>,
                                 unexpected_invoke_call<3>, unexpected_invoke_call<4>, unexpected_invoke_call<5>,
                                 unexpected_invoke_call<6>, unexpected_invoke_call<7>};
    static_assert(sizeof(table) == sizeof(stubs), "one stub per slot");
    std::memcpy(&table, stubs, sizeof(table));
    table.DestroyJavaVM = destroy_java_vm;
    table.AttachCurrentThread = attach_current_thread;
    table.DetachCurrentThread = detach_current_thread;
    table.GetEnv = get_env;
    return table;
}

// Reads the options in order, as HotSpot does: a hook sees only what
// happens after it. Returns JNI_OK or the failure to hand back.
jint read_options(const JavaVMInitArgs* args, unsigned long long* max_heap) {
    for (jint i = 0; i < args->nOptions; ++i) {
        const JavaVMOption& option = args->options[i];
        const char* text = option.optionString;
        if (!text) {
            runtime_print("Option %d has no text\n", static_cast<int>(i));
            return JNI_EINVAL;
        }
        std::string s = text;
        bool had;
        // Each option is recorded first, even one that then fails.
        set_property(L"standin.vm.option." + std::to_wstring(i), from_ansi(s), &had);
        if (s == "vfprintf") {
            vm.vfprintf = reinterpret_cast<vfprintf_hook>(option.extraInfo);
        } else if (s == "exit") {
            vm.exit = reinterpret_cast<exit_hook>(option.extraInfo);
        } else if (s == "abort") {
            vm.abort = reinterpret_cast<abort_hook>(option.extraInfo);
        } else if (s.compare(0, 2, "-D") == 0 && s.size() > 2) {
            // "-Dfoo=a=b" gives foo = "a=b"; "-Dfoo" gives foo = ""; a bare "-D" falls through as
            // unrecognized.
            std::size_t eq = s.find('=');
            std::string name = s.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            std::string value = eq == std::string::npos ? std::string() : s.substr(eq + 1);
            set_property(from_ansi(name), from_ansi(value), &had);
        } else if (s.compare(0, 4, "-Xmx") == 0 || s.compare(0, 4, "-Xms") == 0 || s.compare(0, 4, "-Xss") == 0) {
            unsigned long long size;
            // A bad size fails whatever ignoreUnrecognized says.
            if (!parse_size(text + 4, &size)) {
                runtime_print("Invalid %s size: %s\n",
                              s[3] == 'x' ? "maximum heap" : s[3] == 'm' ? "initial heap" : "thread stack", text);
                return JNI_EINVAL;
            }
            // Only the maximum heap is kept, and a later -Xmx replaces an earlier one.
            if (s[3] == 'x') *max_heap = size;
        } else if (!args->ignoreUnrecognized) {
            runtime_print("Unrecognized option: %s\n", text);
            return JNI_ERR;
        }
    }
    return JNI_OK;
}

}  // namespace

const JNIInvokeInterface_ invoke_functions = make_invoke_functions();

}  // namespace standin

using namespace standin;

extern "C" {

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    auto* init_args = static_cast<JavaVMInitArgs*>(args);
    // Only the version is checked; nothing in the structure is filled in.
    return supported_version(init_args->version) ? JNI_OK : JNI_EVERSION;
}

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    if (vm.created) {
        runtime_print("A second Java virtual machine in one process is not supported\n");
        return JNI_EEXIST;
    }
    auto* init_args = static_cast<JavaVMInitArgs*>(args);
    if (!init_args || !supported_version(init_args->version)) return JNI_EVERSION;
    if (init_args->nOptions < 0 || (init_args->nOptions > 0 && !init_args->options)) return JNI_EINVAL;
    // Set before the options are read and reset if they fail, so a failed creation can be retried.
    vm.created = true;
    InitializeCriticalSection(&vm.lock);
    InitializeConditionVariable(&vm.threads_changed);
    char directory[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof directory, directory);
    bool had;
    set_property(L"java.version", L"17-standin", &had);
    set_property(L"java.vm.name", L"Tessaly stand-in", &had);
    set_property(L"user.dir", from_ansi(directory), &had);
    char version[16];
    // JNI_VERSION_1_8 (0x00010008) is recorded as "0x00010008".
    std::snprintf(version, sizeof version, "0x%08lx", static_cast<unsigned long>(init_args->version));
    set_property(L"standin.vm.version", from_ansi(version), &had);

    // Default 256 MiB; "-Xmx1m" gives 1048576, below the 2 MiB floor, and the creation ends in
    // call_abort.
    unsigned long long max_heap = 256ULL << 20;
    jint result = read_options(init_args, &max_heap);
    if (result != JNI_OK) {
        vm.created = false;
        return result;
    }
    // "-Dstandin.create.hold=F": F.creating, then the wait for F.
    bool hold;
    std::wstring release = get_property(L"standin.create.hold", &hold);
    // Takes the property from the options just read, so a test can stall creation after the
    // options are read and before the classes are set up.
    if (hold) hold_until(release, L".creating");
    if (max_heap < (2ULL << 20)) {
        // HotSpot finds this while starting and never returns.
        runtime_print("Error occurred during initialization of VM\n");
        runtime_print("Too small maximum heap\n");
        call_abort();
    }
    init_classes();
    vm.out = stream_on(STD_OUTPUT_HANDLE);
    vm.err = stream_on(STD_ERROR_HANDLE);
    // The creating thread becomes "main", a non-daemon, and makes the count 1.
    thread_env* env = attach(L"main", false);
    *pvm = &vm.vm;
    *penv = static_cast<JNIEnv*>(env);
    return JNI_OK;
}

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count) {
    // Reports no VM once it has been destroyed; vms[0] is written only when the caller gave room
    // for it.
    jsize n = vm.created && !vm.destroyed ? 1 : 0;
    if (count) *count = n;
    if (n && size > 0 && vms) vms[0] = &vm.vm;
    return JNI_OK;
}

}  // extern "C"
