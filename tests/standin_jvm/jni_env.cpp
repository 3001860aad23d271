// The JNIEnv function table: the calls the launcher makes, with the checks
// that make a misuse fail loudly in a test instead of passing unseen.
#include <cstring>
#include <utility>

#include "tests/standin_jvm/standin.h"

namespace standin {

// Sizes the result first and converts second, using the current ANSI code page. Empty text returns
// early because a zero-length conversion fails and returns 0. Characters the code page lacks are
// replaced with its default character.
std::string to_ansi(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], n, nullptr, nullptr);
    return result;
}

// Mirror of to_ansi: the first call sizes the result, the second converts; empty input returns
// early for the same reason.
std::wstring from_ansi(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], n);
    return result;
}

namespace {

// The calling thread's environment; a JNIEnv used on another thread, or
// any call but the exception ones while an exception is pending, is a
// fault of the caller.
thread_env* checked(JNIEnv* e, const char* function, bool exception_call = false) {
    // The checks run in order: null environment, wrong thread, then pending exception; each
    // failure is fatal.
    auto* env = static_cast<thread_env*>(e);
    if (!env) fatal("%s: null JNIEnv", function);
    // Both the stored thread id and the thread's current environment must match, so an environment
    // that is no longer current on its own thread is caught as well.
    if (env->thread_id != GetCurrentThreadId() || current_env() != env)
        fatal("%s: JNIEnv used on a thread other than its own, or after detaching", function);
    // Only ExceptionCheck, ExceptionOccurred, ExceptionDescribe, ExceptionClear, DeleteLocalRef
    // and GetVersion pass exception_call as true.
    if (env->pending && !exception_call)
        fatal("%s called with an exception pending (%s)", function, env->pending->cls->name.c_str());
    return env;
}

// A jclass is the class_info itself seen as an object; any other object is fatal.
class_info* as_class(jclass c, const char* function) {
    auto* cls = dynamic_cast<class_info*>(static_cast<object*>(static_cast<jobject>(c)));
    if (!cls) fatal("%s: not a class", function);
    return cls;
}

// A jmethodID is the method pointer itself. The method's staticness and owner must match the call.
// The return kind is the character after ')', with arrays counted as objects:
// "([Ljava/lang/String;)V" gives 'V', and a method returning "[B" would give 'L'.
const method* as_method(jmethodID id, class_info* cls, bool is_static, char returns, const char* function) {
    auto* m = reinterpret_cast<const method*>(id);
    if (!m) fatal("%s: null method id", function);
    if (m->is_static != is_static || m->owner != cls)
        fatal("%s: method %s%s does not belong to class %s as called", function, m->name.c_str(),
              m->signature.c_str(), cls->name.c_str());
    char actual = m->signature[m->signature.find(')') + 1];
    if (actual == '[') actual = 'L';
    if (actual != returns)
        fatal("%s: method %s%s called for the wrong return type", function, m->name.c_str(), m->signature.c_str());
    return m;
}

// The arguments of a variadic call, read by the method's signature with
// C's promotions.
std::vector<jvalue> read_arguments(const method* m, va_list args) {
    // Walks the signature from just after '('. Types narrower than int arrive promoted to int, and
    // float arrives as double. For "([Ljava/lang/String;)V", i moves from '[' to 'L', jumps to
    // ';', reads one jobject, and then meets ')'. A primitive array such as "[I" stops on the 'I'
    // and likewise reads one jobject.
    std::vector<jvalue> values;
    const std::string& s = m->signature;
    for (std::size_t i = 1; s[i] != ')'; ++i) {
        jvalue v{};
        switch (s[i]) {
            case 'Z': v.z = static_cast<jboolean>(va_arg(args, int)); break;
            case 'B': v.b = static_cast<jbyte>(va_arg(args, int)); break;
            case 'C': v.c = static_cast<jchar>(va_arg(args, int)); break;
            case 'S': v.s = static_cast<jshort>(va_arg(args, int)); break;
            case 'I': v.i = va_arg(args, jint); break;
            case 'J': v.j = va_arg(args, jlong); break;
            case 'F': v.f = static_cast<jfloat>(va_arg(args, double)); break;
            case 'D': v.d = va_arg(args, double); break;
            default:
                while (s[i] == '[') ++i;
                if (s[i] == 'L') i = s.find(';', i);
                v.l = va_arg(args, jobject);
                break;
        }
        values.push_back(v);
    }
    return values;
}

// The hold applies only to names outside "java/", so library classes load at once. An unknown
// class leaves NoClassDefFoundError pending and returns null.
jclass JNICALL find_class_call(JNIEnv* e, const char* name) {
    thread_env* env = checked(e, "FindClass");
    if (!name) fatal("FindClass: null name");
    // "-Dstandin.load.hold=F": loading an application's class (its static
    // initialisers) takes until F exists; F.loading says it has begun.
    if (std::strncmp(name, "java/", 5) != 0) {
        bool hold;
        std::wstring release = get_property(L"standin.load.hold", &hold);
        if (hold) hold_until(release, L".loading");
    }
    class_info* cls = find_class(name);
    if (!cls) throw_new(env, "java/lang/NoClassDefFoundError", from_ansi(name), "java.lang.ClassLoader.loadClass");
    return reinterpret_cast<jclass>(static_cast<jobject>(cls));
}

// A missing method leaves NoSuchMethodError pending and returns a null id.
jmethodID lookup(JNIEnv* e, jclass c, const char* name, const char* signature, bool is_static, const char* function) {
    thread_env* env = checked(e, function);
    class_info* cls = as_class(c, function);
    if (!name || !signature) fatal("%s: null name or signature", function);
    const method* m = cls->find(name, signature, is_static);
    if (!m) throw_new(env, "java/lang/NoSuchMethodError", from_ansi(name), "java.lang.Class.getMethod");
    return reinterpret_cast<jmethodID>(const_cast<method*>(m));
}

jmethodID JNICALL get_method_id(JNIEnv* e, jclass c, const char* name, const char* signature) {
    return lookup(e, c, name, signature, false, "GetMethodID");
}

jmethodID JNICALL get_static_method_id(JNIEnv* e, jclass c, const char* name, const char* signature) {
    return lookup(e, c, name, signature, true, "GetStaticMethodID");
}

// The object is made before the constructor body runs. If the body throws, null is returned and
// the object is dropped without being freed.
jobject new_object(JNIEnv* e, jclass c, jmethodID id, const jvalue* args, const char* function) {
    thread_env* env = checked(e, function);
    class_info* cls = as_class(c, function);
    const method* m = as_method(id, cls, false, 'V', function);
    if (m->name != "<init>" || !cls->make) fatal("%s: %s is no constructor of an instantiable class", function, m->name.c_str());
    object* o = cls->make();
    m->body(env, o, args);
    return env->pending ? nullptr : o;
}

jobject JNICALL new_object_a(JNIEnv* e, jclass c, jmethodID id, const jvalue* args) {
    return new_object(e, c, id, args, "NewObjectA");
}

// The signature comes from the method id before new_object checks it, so a null id must be caught
// here first.
jobject JNICALL new_object_v(JNIEnv* e, jclass c, jmethodID id, va_list args) {
    const method* m = reinterpret_cast<const method*>(id);
    if (!m) fatal("NewObjectV: null method id");
    std::vector<jvalue> values = read_arguments(m, args);
    return new_object(e, c, id, values.data(), "NewObjectV");
}

jobject JNICALL new_object_variadic(JNIEnv* e, jclass c, jmethodID id, ...) {
    va_list args;
    va_start(args, id);
    jobject o = new_object_v(e, c, id, args);
    va_end(args);
    return o;
}

// A static method's body receives its owner class as self.
jvalue call_static(JNIEnv* e, jclass c, jmethodID id, const jvalue* args, char returns, const char* function) {
    thread_env* env = checked(e, function);
    const method* m = as_method(id, as_class(c, function), true, returns, function);
    return m->body(env, m->owner, args);
}

jvalue call_static_v(JNIEnv* e, jclass c, jmethodID id, va_list args, char returns, const char* function) {
    const method* m = reinterpret_cast<const method*>(id);
    if (!m) fatal("%s: null method id", function);
    std::vector<jvalue> values = read_arguments(m, args);
    return call_static(e, c, id, values.data(), returns, function);
}

void JNICALL call_static_void_a(JNIEnv* e, jclass c, jmethodID id, const jvalue* args) {
    call_static(e, c, id, args, 'V', "CallStaticVoidMethodA");
}

void JNICALL call_static_void_v(JNIEnv* e, jclass c, jmethodID id, va_list args) {
    call_static_v(e, c, id, args, 'V', "CallStaticVoidMethodV");
}

void JNICALL call_static_void(JNIEnv* e, jclass c, jmethodID id, ...) {
    va_list args;
    va_start(args, id);
    call_static_v(e, c, id, args, 'V', "CallStaticVoidMethod");
    va_end(args);
}

// 'L' covers array results too, since as_method maps '[' to 'L'.
jobject JNICALL call_static_object_a(JNIEnv* e, jclass c, jmethodID id, const jvalue* args) {
    return call_static(e, c, id, args, 'L', "CallStaticObjectMethodA").l;
}

jobject JNICALL call_static_object_v(JNIEnv* e, jclass c, jmethodID id, va_list args) {
    return call_static_v(e, c, id, args, 'L', "CallStaticObjectMethodV").l;
}

jobject JNICALL call_static_object(JNIEnv* e, jclass c, jmethodID id, ...) {
    va_list args;
    va_start(args, id);
    jobject o = call_static_v(e, c, id, args, 'L', "CallStaticObjectMethod").l;
    va_end(args);
    return o;
}

// Copies UTF-16 units one by one into wchar_t, which is 16 bits on Windows. A zero length with
// null text gives an empty string; a negative length, or null text with a positive length, throws
// NullPointerException.
jstring JNICALL new_string(JNIEnv* e, const jchar* unicode, jsize length) {
    thread_env* env = checked(e, "NewString");
    if (length < 0 || (length > 0 && !unicode)) {
        throw_new(env, "java/lang/NullPointerException", L"", "java.lang.String.<init>");
        return nullptr;
    }
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    for (jsize i = 0; i < length; ++i) text[static_cast<std::size_t>(i)] = static_cast<wchar_t>(unicode[i]);
    return reinterpret_cast<jstring>(static_cast<jobject>(new string_object(std::move(text))));
}

array_object* as_array(jobject a, const char* function) {
    auto* array = dynamic_cast<array_object*>(static_cast<object*>(a));
    if (!array) fatal("%s: not an object array", function);
    return array;
}

// A negative length throws NegativeArraySizeException. initial is stored in every slot as is,
// without the class test that SetObjectArrayElement makes.
jobjectArray JNICALL new_object_array(JNIEnv* e, jsize length, jclass c, jobject initial) {
    thread_env* env = checked(e, "NewObjectArray");
    class_info* element = as_class(c, "NewObjectArray");
    if (length < 0) {
        throw_new(env, "java/lang/NegativeArraySizeException", std::to_wstring(length), "java.lang.reflect.Array.newInstance");
        return nullptr;
    }
    auto* array = new array_object(element, length);
    for (object*& slot : array->elements) slot = static_cast<object*>(initial);
    return reinterpret_cast<jobjectArray>(static_cast<jobject>(array));
}

// The class must match exactly, so a subclass is refused with ArrayStoreException; null can always
// be stored.
void JNICALL set_object_array_element(JNIEnv* e, jobjectArray a, jsize index, jobject value) {
    thread_env* env = checked(e, "SetObjectArrayElement");
    array_object* array = as_array(a, "SetObjectArrayElement");
    if (index < 0 || static_cast<std::size_t>(index) >= array->elements.size()) {
        throw_new(env, "java/lang/ArrayIndexOutOfBoundsException",
                  L"Index " + std::to_wstring(index) + L" out of bounds for length " +
                      std::to_wstring(array->elements.size()),
                  "java.lang.reflect.Array.set");
        return;
    }
    auto* o = static_cast<object*>(value);
    if (o && o->cls != array->element_class) {
        throw_new(env, "java/lang/ArrayStoreException", from_ansi(class_name(o)), "java.lang.reflect.Array.set");
        return;
    }
    array->elements[static_cast<std::size_t>(index)] = o;
}

// The exception's message is the index alone.
jobject JNICALL get_object_array_element(JNIEnv* e, jobjectArray a, jsize index) {
    thread_env* env = checked(e, "GetObjectArrayElement");
    array_object* array = as_array(a, "GetObjectArrayElement");
    if (index < 0 || static_cast<std::size_t>(index) >= array->elements.size()) {
        throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", std::to_wstring(index), "java.lang.reflect.Array.get");
        return nullptr;
    }
    return array->elements[static_cast<std::size_t>(index)];
}

// A pending exception is fatal here, since exception_call is left false.
jsize JNICALL get_array_length(JNIEnv* e, jarray a) {
    checked(e, "GetArrayLength");
    return static_cast<jsize>(as_array(a, "GetArrayLength")->elements.size());
}

jboolean JNICALL exception_check(JNIEnv* e) {
    return checked(e, "ExceptionCheck", true)->pending ? JNI_TRUE : JNI_FALSE;
}

// Returns the pending throwable without clearing it.
jthrowable JNICALL exception_occurred(JNIEnv* e) {
    return reinterpret_cast<jthrowable>(static_cast<jobject>(checked(e, "ExceptionOccurred", true)->pending));
}

// As HotSpot: the heading through the runtime's own channel, the trace
// through System.err wherever it points now; the exception is cleared.
void JNICALL exception_describe(JNIEnv* e) {
    // The pending exception is taken and cleared before anything is printed. For Throw.main with
    // no arguments, the heading is `Exception in thread "main" ` followed by the trace
    // "java.lang.IllegalStateException: test exception", then a tab and "at
    // tessaly.test.Throw.main(Unknown Source)". An empty message leaves out the colon.
    thread_env* env = checked(e, "ExceptionDescribe", true);
    throwable_object* t = std::exchange(env->pending, nullptr);
    if (!t) return;
    runtime_print("Exception in thread \"%s\" ", to_ansi(env->name).c_str());
    std::wstring trace = from_ansi(t->cls->java_name());
    if (!t->message.empty()) trace += L": " + t->message;
    trace += L"\r\n\tat " + from_ansi(t->where) + L"(Unknown Source)";
    if (print_stream_object* err = system_err()) err->println(trace);
}

// Drops the pending throwable without freeing it.
void JNICALL exception_clear(JNIEnv* e) { checked(e, "ExceptionClear", true)->pending = nullptr; }

// Local references are not tracked; only the environment is checked.
void JNICALL delete_local_ref(JNIEnv* e, jobject) { checked(e, "DeleteLocalRef", true); }

jint JNICALL get_version(JNIEnv* e) {
    checked(e, "GetVersion", true);
    return JNI_VERSION_10;
}

// Every other slot reports which one was called, so a test notices.
template <std::size_t N>
void JNICALL unexpected_call() {
    // The slot index in the message identifies the function that was called.
    fatal("unexpected call of JNIEnv function table slot %u", static_cast<unsigned>(N));
}

// The table holds only function pointers, so its size divided by a pointer's size gives the slot
// count.
constexpr std::size_t slot_count = sizeof(JNINativeInterface_) / sizeof(void*);

template <std::size_t... N>
void fill_unexpected(JNINativeInterface_* table, std::index_sequence<N...>) {
    // One stub per slot, the static_assert confirms the sizes agree, and the copy fills every
    // slot, the reserved ones included.
    void (JNICALL *stubs[])() = {unexpected_call<N>...};
    static_assert(sizeof(stubs) == sizeof(JNINativeInterface_), "one stub per slot");
    std::memcpy(table, stubs, sizeof(stubs));
}

// Every slot is first made fatal, then the supported ones are overwritten; any slot not assigned
// here stays fatal.
JNINativeInterface_ make_table() {
    JNINativeInterface_ t;
    fill_unexpected(&t, std::make_index_sequence<slot_count>());
    t.GetVersion = get_version;
    t.FindClass = find_class_call;
    t.GetMethodID = get_method_id;
    t.GetStaticMethodID = get_static_method_id;
    t.NewObject = new_object_variadic;
    t.NewObjectV = new_object_v;
    t.NewObjectA = new_object_a;
    t.CallStaticVoidMethod = call_static_void;
    t.CallStaticVoidMethodV = call_static_void_v;
    t.CallStaticVoidMethodA = call_static_void_a;
    t.CallStaticObjectMethod = call_static_object;
    t.CallStaticObjectMethodV = call_static_object_v;
    t.CallStaticObjectMethodA = call_static_object_a;
    t.NewString = new_string;
    t.NewObjectArray = new_object_array;
    t.SetObjectArrayElement = set_object_array_element;
    t.GetObjectArrayElement = get_object_array_element;
    t.GetArrayLength = get_array_length;
    t.ExceptionCheck = exception_check;
    t.ExceptionOccurred = exception_occurred;
    t.ExceptionDescribe = exception_describe;
    t.ExceptionClear = exception_clear;
    t.DeleteLocalRef = delete_local_ref;
    return t;
}

}  // namespace

// Built once during static initialisation.
const JNINativeInterface_ jni_functions = make_table();

}  // namespace standin
