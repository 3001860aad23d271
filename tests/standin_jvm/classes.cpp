// The classes the stand-in knows: the few of the Java library that the
// launcher uses, the exceptions they throw, and the test classes.
#include <atomic>
#include <cstdio>
#include <map>

#include "tests/standin_jvm/standin.h"

namespace standin {
namespace {

// Registry of every known class, keyed by its slash-separated name such as "java/lang/String".
// define writes into it and replaces any earlier entry of the same name. find_class reads from it.
// throw_new adds exception classes on demand, so the map grows with each new exception name that
// is thrown.
std::map<std::string, class_info*> classes;
// These three pointers are set only by init_classes. The constructors of string_object,
// file_stream_object and print_stream_object tag each new object with one of them, so init_classes
// must run before any such object is made.
class_info* file_output_stream_class;
class_info* print_stream_class;
class_info* string_class_info;

// A zeroed jvalue. Void methods return it, as do methods that have just thrown; a caller reading
// its l member sees null.
jvalue nothing() { return jvalue{}; }
// Wraps an object pointer as a jvalue with only l set; every other member stays zero.
jvalue reference(object* o) {
    jvalue v{};
    v.l = o;
    return v;
}

// An argument of the expected kind, or null; any other kind is a fault of
// the caller that a test must notice.
template <typename T>
T* as(jobject o, const char* what) {
    // Null passes through as null, so each caller decides whether null is acceptable or a Java
    // exception.
    if (!o) return nullptr;
    // A wrong class is fatal rather than a Java exception, because the launcher, not the Java
    // code, would have made the mistake.
    T* t = dynamic_cast<T*>(static_cast<object*>(o));
    if (!t) fatal("%s: argument of the wrong class %s", what, class_name(static_cast<object*>(o)));
    return t;
}

// Each method's owner is set to the new class, which lets as_method in the JNI table check that a
// method id belongs to the class it is called on. The class is stored under its name and is never
// freed.
class_info* define(const char* name, std::vector<method> methods = {}) {
    auto* c = new class_info(name);
    for (method& m : methods) m.owner = c;
    c->methods = std::move(methods);
    classes[name] = c;
    return c;
}

// A null string reads as "null", the text Java prints for a null reference.
std::wstring text_of(string_object* s) { return s ? s->text : L"null"; }

// Reads the String[] that a main method receives in args[0]. A null array gives an empty list, and
// a null element gives "null".
std::vector<std::wstring> arguments(const jvalue* args) {
    std::vector<std::wstring> result;
    auto* array = as<array_object>(args[0].l, "main");
    if (!array) return result;
    for (object* element : array->elements) result.push_back(text_of(as<string_object>(element, "main")));
    return result;
}

// Prints one line through whatever System.out currently is; with none set, the line is dropped.
void out_line(const std::wstring& text) {
    if (print_stream_object* out = system_out()) out->println(text);
}

// --- java/lang/System ---

jvalue system_set_out(thread_env*, object*, const jvalue* args) {
    // A null stream passes null on to set_system_out.
    set_system_out(as<print_stream_object>(args[0].l, "System.setOut"));
    return nothing();
}

jvalue system_set_err(thread_env*, object*, const jvalue* args) {
    set_system_err(as<print_stream_object>(args[0].l, "System.setErr"));
    return nothing();
}

// Null is tested before empty, so a null key always reports NullPointerException. It returns false
// with the exception pending, and the caller must return at once.
bool check_key(thread_env* env, string_object* key, const char* where) {
    if (!key) {
        throw_new(env, "java/lang/NullPointerException", L"key can't be null", where);
        return false;
    }
    if (key->text.empty()) {
        throw_new(env, "java/lang/IllegalArgumentException", L"key can't be empty", where);
        return false;
    }
    return true;
}

// The key is checked before the value, so a null key with a null value reports the key's
// exception. The result is the previous value as a new string, or null when the key had none.
jvalue system_set_property(thread_env* env, object*, const jvalue* args) {
    auto* key = as<string_object>(args[0].l, "System.setProperty");
    auto* value = as<string_object>(args[1].l, "System.setProperty");
    if (!check_key(env, key, "java.lang.System.setProperty")) return nothing();
    if (!value) {
        throw_new(env, "java/lang/NullPointerException", L"", "java.lang.System.setProperty");
        return nothing();
    }
    bool had;
    std::wstring previous = set_property(key->text, value->text, &had);
    return reference(had ? new string_object(previous) : nullptr);
}

// A missing property yields a null reference, not an exception.
jvalue system_get_property(thread_env* env, object*, const jvalue* args) {
    auto* key = as<string_object>(args[0].l, "System.getProperty");
    if (!check_key(env, key, "java.lang.System.getProperty")) return nothing();
    bool found;
    std::wstring value = get_property(key->text, &found);
    return reference(found ? new string_object(value) : nullptr);
}

jvalue system_exit(thread_env*, object*, const jvalue* args) {
    call_exit(args[0].i);
    return nothing();
}

// --- java/io ---

std::wstring last_error_text() {
    // Text of the system message for the current last error, with trailing newlines, carriage
    // returns, periods and spaces stripped so it reads well inside parentheses. It must run before
    // any other call changes the last error, as it does right after CreateFileA fails below.
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    return from_ansi(s);
}

// Body of FileOutputStream(String, boolean). The object itself was already made by the class's
// make function; this only opens the file and stores the handle. A failed open leaves
// FileNotFoundException pending with a message of the form "NAME (reason)".
jvalue file_output_stream_init(thread_env* env, object* self, const jvalue* args) {
    auto* name = as<string_object>(args[0].l, "FileOutputStream(String, boolean)");
    bool append = args[1].z != JNI_FALSE;
    if (!name) {
        throw_new(env, "java/lang/NullPointerException", L"", "java.io.FileOutputStream.<init>");
        return nothing();
    }
    // "-Dstandin.open.log=F": every name opened is a line of F.
    bool logged;
    // The name is logged before the open is attempted, so names that fail to open appear in the
    // log too. Each name goes on its own CRLF-ended line, and a log that cannot be opened is
    // ignored.
    std::wstring log = get_property(L"standin.open.log", &logged);
    if (logged) {
        HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string line = to_ansi(name->text) + "\r\n";
        DWORD written = 0;
        if (f != INVALID_HANDLE_VALUE) WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    // As the Java library does on Windows: shared for reading and writing,
    // truncated unless appending.
    HANDLE h = CreateFileA(to_ansi(name->text).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure no handle is stored, and new_object returns null because an exception is pending.
    if (h == INVALID_HANDLE_VALUE) {
        throw_new(env, "java/io/FileNotFoundException", name->text + L" (" + last_error_text() + L")",
                  "java.io.FileOutputStream.<init>");
        return nothing();
    }
    // OPEN_ALWAYS keeps the existing content; moving the pointer to the end once makes the first
    // write append to it.
    if (append) SetFilePointer(h, 0, nullptr, FILE_END);
    // self was made by make<file_stream_object>, the only make registered for FileOutputStream.
    static_cast<file_stream_object*>(self)->handle = h;
    return nothing();
}

// Body of PrintStream(OutputStream). Only a FileOutputStream is accepted, and any other stream
// class is fatal through as<>. A null stream throws NullPointerException with "Null output
// stream".
jvalue print_stream_init(thread_env* env, object* self, const jvalue* args) {
    auto* out = as<file_stream_object>(args[0].l, "PrintStream(OutputStream)");
    if (!out) {
        throw_new(env, "java/lang/NullPointerException", L"Null output stream", "java.io.PrintStream.<init>");
        return nothing();
    }
    static_cast<print_stream_object*>(self)->out = out;
    return nothing();
}

// --- test classes ---

jvalue print_args_main(thread_env*, object*, const jvalue* args) {
    // The count comes first: for arguments a and b it prints "args=2", then "a", then "b".
    std::vector<std::wstring> a = arguments(args);
    out_line(L"args=" + std::to_wstring(a.size()));
    for (const std::wstring& s : a) out_line(s);
    return nothing();
}

// Each argument is looked up by calling system_get_property directly, not through JNI, using a key
// string that lives on this stack frame. An unset name such as x prints "x=null". An empty name
// leaves IllegalArgumentException pending and ends the loop, so the exception reaches the
// launcher.
jvalue print_properties_main(thread_env* env, object*, const jvalue* args) {
    for (const std::wstring& name : arguments(args)) {
        string_object key(name);
        jvalue key_arg = reference(&key);
        auto* value = static_cast<string_object*>(system_get_property(env, nullptr, &key_arg).l);
        if (env->pending) return nothing();
        out_line(name + L"=" + text_of(value));
    }
    return nothing();
}

// For each argument, prints one line to System.out and one to System.err, so a test can see how
// the two streams were joined.
jvalue print_both_main(thread_env*, object*, const jvalue* args) {
    for (const std::wstring& s : arguments(args)) {
        out_line(L"out:" + s);
        if (print_stream_object* err = system_err()) err->println(L"err:" + s);
    }
    return nothing();
}

// The exception's message is the first argument, or "test exception" when there is none; it is
// left pending for the launcher to report.
jvalue throw_main(thread_env* env, object*, const jvalue* args) {
    std::vector<std::wstring> a = arguments(args);
    throw_new(env, "java/lang/IllegalStateException", a.empty() ? L"test exception" : a[0], "tessaly.test.Throw.main");
    return nothing();
}

// The exit status travels through the thread's pointer-sized argument.
void exit_thread(void* status) { call_exit(static_cast<jint>(reinterpret_cast<INT_PTR>(status))); }

// Parses like Java's Integer.parseInt at its edges. No argument throws
// ArrayIndexOutOfBoundsException; "3x" throws NumberFormatException because end stops at 'x'; "-3"
// gives status -3. wcstol also accepts leading whitespace.
jvalue exit_main(thread_env* env, object*, const jvalue* args) {
    std::vector<std::wstring> a = arguments(args);
    if (a.empty()) {
        throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", L"Index 0 out of bounds for length 0",
                  "tessaly.test.Exit.main");
        return nothing();
    }
    wchar_t* end = nullptr;
    long status = wcstol(a[0].c_str(), &end, 10);
    if (a[0].empty() || *end != L'\0') {
        throw_new(env, "java/lang/NumberFormatException", L"For input string: \"" + a[0] + L"\"",
                  "tessaly.test.Exit.main");
        return nothing();
    }
    // With "thread" as the second argument, the exit comes from another thread while main sleeps,
    // so only call_exit can end the program.
    if (a.size() > 1 && a[1] == L"thread") {
        // From a thread of its own, which main waits for.
        start_java_thread(exit_thread, reinterpret_cast<void*>(static_cast<INT_PTR>(status)));
        for (;;) Sleep(INFINITE);
    }
    call_exit(static_cast<jint>(status));
    return nothing();
}

// Prints its line after the given delay in milliseconds, well after main has returned.
void linger_thread(void* delay) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(delay)));
    out_line(L"linger thread done");
}

jvalue linger_main(thread_env*, object*, const jvalue* args) {
    std::vector<std::wstring> a = arguments(args);
    // The delay defaults to 1000 ms; text that is not a number gives 0.
    unsigned long delay = a.empty() ? 1000 : wcstoul(a[0].c_str(), nullptr, 10);
    start_java_thread(linger_thread, reinterpret_cast<void*>(static_cast<UINT_PTR>(delay)));
    out_line(L"linger main done");
    return nothing();
}

// Counts WaitForStop.main calls across threads; standin_waiting_for_stop reads it from outside.
// stop_arrived is a manual-reset event made in init_classes, and once set it stays set.
std::atomic<int> wait_calls{0};
HANDLE stop_arrived;

// The first call waits; the next one, the stop call, lets it go.
jvalue wait_for_stop_main(thread_env* env, object*, const jvalue* args) {
    std::vector<std::wstring> a = arguments(args);
    std::wstring joined;
    for (const std::wstring& s : a) joined += (joined.empty() ? L"" : L" ") + s;
    // The post-increment gives 0 to exactly one caller, the first.
    if (wait_calls++ == 0) {
        out_line(L"waiting for stop");
        WaitForSingleObject(stop_arrived, INFINITE);
        out_line(L"stopped");
    } else {
        out_line(L"stop call in thread " + env->name + L" args=" + joined);
        SetEvent(stop_arrived);
    }
    return nothing();
}

// Reads every archive on the class path as the runtime would open it
// (shared for reading and writing) and prints its size and hash, or
// the error that the open or a read met; first the class path itself.
// The hash is zlib's CRC-32, which a test can check at once.
jvalue hash_class_path_main(thread_env*, object*, const jvalue*) {
    // Entries are split on ';'. The loop runs while start is at most the length, so a trailing
    // empty entry is visited and skipped; "a.jar;b" hashes a.jar and skips b, and an empty class
    // path visits a single empty entry.
    bool found = false;
    std::wstring class_path = get_property(L"java.class.path", &found);
    out_line(L"classpath=" + class_path);
    std::size_t start = 0;
    while (start <= class_path.size()) {
        std::size_t end = class_path.find(L';', start);
        if (end == std::wstring::npos) end = class_path.size();
        std::wstring entry = class_path.substr(start, end - start);
        start = end + 1;
        // An archive has more than four characters, no wildcard, and ends in ".jar" in any case; a
        // bare ".jar" is skipped.
        bool archive = entry.size() > 4 && entry.find(L'*') == std::wstring::npos &&
                       _wcsicmp(entry.c_str() + entry.size() - 4, L".jar") == 0;
        if (!archive) continue;
        HANDLE file = CreateFileA(to_ansi(entry).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            out_line(L"jar=" + entry + L" error=" + std::to_wstring(GetLastError()));
            continue;
        }
        // Builds the byte-wise lookup table for the CRC, once for each archive.
        unsigned long table[256];
        for (unsigned long i = 0; i < 256; ++i) {
            unsigned long c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320ul ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        unsigned long crc = 0xFFFFFFFFul;
        unsigned long long size = 0;
        // Static, so the 64 KiB buffer is not placed on the stack.
        static unsigned char buffer[1 << 16];
        DWORD n = 0;
        BOOL ok;
        // The loop ends at end of file, where a read succeeds with n == 0, or at a failed read. In
        // the second case the error replaces size and crc in the output.
        while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr)) && n > 0) {
            for (DWORD i = 0; i < n; ++i) crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
            size += n;
        }
        DWORD error = ok ? 0 : GetLastError();
        CloseHandle(file);
        wchar_t hex[9];
        // The CRC is printed as eight lowercase hex digits, after the final inversion of the
        // register.
        swprintf(hex, 9, L"%08lx", (crc ^ 0xFFFFFFFFul) & 0xFFFFFFFFul);
        out_line(L"jar=" + entry + (ok ? L" size=" + std::to_wstring(size) + L" crc=" + hex
                                       : L" error=" + std::to_wstring(error)));
    }
    return nothing();
}

// Same scheme as wait_calls and stop_arrived, kept separate so WaitForStop and Service do not
// share state.
std::atomic<int> service_calls{0};
HANDLE service_stop_arrived;

// A service application: the first call prints its arguments and the
// service properties and waits for the stop call; the stop call lets it go,
// unless its first argument is "ignore", and then throws when it is "throw".
jvalue service_main(thread_env* env, object*, const jvalue* args) {
    std::vector<std::wstring> a = arguments(args);
    std::wstring joined;
    // Each argument is bracketed, so empty arguments stay visible: a and "" give "[a][]".
    for (const std::wstring& s : a) joined += L"[" + s + L"]";
    if (service_calls++ == 0) {
        out_line(L"main args=" + joined);
        for (const wchar_t* name : {L"kestrin.service.name", L"kestrin.service.description",
                                    L"kestrin.service.starttype"}) {
            bool found;
            std::wstring value = get_property(name, &found);
            out_line(std::wstring(name) + L"=" + (found ? value : L"null"));
        }
        out_line(L"waiting for stop");
        WaitForSingleObject(service_stop_arrived, INFINITE);
        out_line(L"stopped");
        return nothing();
    }
    out_line(L"stop call in thread " + env->name + L" args=" + joined);
    std::wstring first = a.empty() ? L"" : a[0];
    // "ignore" leaves the first call waiting. "throw" releases it and then leaves
    // IllegalStateException pending for the stop call's caller.
    if (first != L"ignore") SetEvent(service_stop_arrived);
    if (first == L"throw") throw_new(env, "java/lang/IllegalStateException", L"stop refused", "tessaly.test.Service.main");
    return nothing();
}

// Two threads print a line every 10 ms until their stream refuses one (the
// capture pipe closed) or 30 s have passed; main throws once both print.
HANDLE printing_started[2];

// System.out is fetched again for each line, so a later setOut takes effect. 3000 lines at 10 ms
// apart bound the run to about 30 s. The event is set after each printed line; it is manual-reset,
// so setting it again does nothing.
void printer_thread(void* number) {
    UINT_PTR n = reinterpret_cast<UINT_PTR>(number);
    for (int i = 0; i < 3000; ++i) {
        print_stream_object* out = system_out();
        if (!out || !out->println(L"printer " + std::to_wstring(n) + L" line " + std::to_wstring(i))) return;
        SetEvent(printing_started[n]);
        Sleep(10);
    }
}

jvalue throw_while_printing_main(thread_env* env, object*, const jvalue* args) {
    for (UINT_PTR n = 0; n < 2; ++n) {
        printing_started[n] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        start_java_thread(printer_thread, reinterpret_cast<void*>(n));
    }
    // Waits until both threads have printed at least once, then throws as Throw.main does with the
    // same arguments, so the exception is reported while the threads are still printing.
    WaitForMultipleObjects(2, printing_started, TRUE, INFINITE);
    return throw_main(env, nullptr, args);
}

jvalue abort_main(thread_env*, object*, const jvalue*) {
    call_abort();
    return nothing();
}

// Factory stored in class_info::make; new_object instantiates only classes that have one.
template <typename T>
object* make() { return new T(); }

}  // namespace

// "java/lang/String" becomes "java.lang.String"; ExceptionDescribe uses this form in its trace.
std::string class_info::java_name() const {
    std::string s = name;
    for (char& c : s)
        if (c == '/') c = '.';
    return s;
}

// Requires an exact match of name, signature and staticness; the first match wins, and null means
// none.
const method* class_info::find(const char* method_name, const char* signature, bool is_static) const {
    for (const method& m : methods)
        if (m.name == method_name && m.signature == signature && m.is_static == is_static) return &m;
    return nullptr;
}

// Each constructor tags its object with the class pointer set in init_classes.
string_object::string_object(std::wstring t) : object(string_class_info), text(std::move(t)) {}
// An array has a null class, which class_name reports as "(an array)". All elements start null.
array_object::array_object(class_info* element, jsize length)
    : object(nullptr), element_class(element), elements(static_cast<std::size_t>(length), nullptr) {}
file_stream_object::file_stream_object() : object(file_output_stream_class) {}
print_stream_object::print_stream_object() : object(print_stream_class) {}

// Converts the text to ANSI bytes and loops because WriteFile may write only part of them. A
// failed or zero-byte write returns false, which is how printer_thread notices a closed pipe. With
// no underlying stream, or empty text, nothing is written and true is returned.
bool print_stream_object::print(const std::wstring& text) {
    // Unbuffered, like FileOutputStream: nothing is lost at exit.
    std::string bytes = to_ansi(text);
    const char* p = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (out && left > 0) {
        DWORD written = 0;
        if (!WriteFile(out->handle, p, left, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

class_info* find_class(const char* name) {
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second;
}

class_info* string_class() { return string_class_info; }

// A null class marks an array.
const char* class_name(object* o) { return o->cls ? o->cls->name.c_str() : "(an array)"; }

// An unknown exception class is defined on the spot, without methods, so any name can be thrown.
// Any already pending exception is replaced, and the throwable is never freed.
void throw_new(thread_env* env, const char* class_name, const std::wstring& message, const char* where) {
    class_info* cls = find_class(class_name);
    if (!cls) cls = define(class_name);
    env->pending = new throwable_object(cls, message, where);
}

// Must run before the JNI table is used. String is defined first so that string_class_info is set
// before any string_object exists. Constructors are registered as non-static, matching what
// new_object checks.
void init_classes() {
    const bool is_static = true;
    const char* main_signature = "([Ljava/lang/String;)V";
    string_class_info = define("java/lang/String");
    define("java/lang/Object");
    define("java/lang/System", {
        {nullptr, "setOut", "(Ljava/io/PrintStream;)V", is_static, system_set_out},
        {nullptr, "setErr", "(Ljava/io/PrintStream;)V", is_static, system_set_err},
        {nullptr, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", is_static,
         system_set_property},
        {nullptr, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", is_static, system_get_property},
        {nullptr, "exit", "(I)V", is_static, system_exit},
    });
    define("java/io/OutputStream");
    // make is set only for FileOutputStream and PrintStream, so these two are the only classes
    // NewObject can instantiate; String, Object, OutputStream and the test classes cannot be
    // constructed.
    file_output_stream_class = define("java/io/FileOutputStream", {
        {nullptr, "<init>", "(Ljava/lang/String;Z)V", !is_static, file_output_stream_init},
    });
    file_output_stream_class->make = make<file_stream_object>;
    print_stream_class = define("java/io/PrintStream", {
        {nullptr, "<init>", "(Ljava/io/OutputStream;)V", !is_static, print_stream_init},
    });
    print_stream_class->make = make<print_stream_object>;
    define("tessaly/test/PrintArgs", {{nullptr, "main", main_signature, is_static, print_args_main}});
    define("tessaly/test/PrintProperties", {{nullptr, "main", main_signature, is_static, print_properties_main}});
    define("tessaly/test/PrintBoth", {{nullptr, "main", main_signature, is_static, print_both_main}});
    define("tessaly/test/Throw", {{nullptr, "main", main_signature, is_static, throw_main}});
    define("tessaly/test/Exit", {{nullptr, "main", main_signature, is_static, exit_main}});
    define("tessaly/test/Linger", {{nullptr, "main", main_signature, is_static, linger_main}});
    define("tessaly/test/WaitForStop", {{nullptr, "main", main_signature, is_static, wait_for_stop_main}});
    define("tessaly/test/ThrowWhilePrinting",
           {{nullptr, "main", main_signature, is_static, throw_while_printing_main}});
    define("tessaly/test/Abort", {{nullptr, "main", main_signature, is_static, abort_main}});
    define("tessaly/test/HashClassPath", {{nullptr, "main", main_signature, is_static, hash_class_path_main}});
    define("tessaly/test/Service", {{nullptr, "main", main_signature, is_static, service_main}});
    // Both events are manual-reset and start unset, so a single stop call releases a waiter for
    // good.
    service_stop_arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stop_arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace standin

// 1 once WaitForStop's first call has come: a stop call made before it
// would take the first call's place and wait for good.
extern "C" __declspec(dllexport) int standin_waiting_for_stop() { return standin::wait_calls.load() > 0; }
