// A small in-memory JVM for the native tests of the code that drives JNI:
// it records every call as a line, hands out strings, arrays and objects,
// and fails the test on a JNI call made while an exception is pending.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "launcher/jvm.h"

// JNI function pointers carry no user data, so every static callback reaches the instance through
// current(). That means only one fake_jni may be alive at a time. The constructor fills the
// function tables and publishes env_ and vm_ through java_vm; the destructor withdraws them.
// Handles given to the code under test are object* or method* cast to JNI types.
class fake_jni {
public:
    struct object {
        std::string kind;  // "class", "String", "String[]", "FileOutputStream", "PrintStream"
        std::string text;  // class name, string contents (UTF-8 of the units), file name
        // The UTF-16 units exactly as passed to NewString; text holds their readable() form.
        std::u16string units;
        std::vector<object*> elements;
        object* inner = nullptr;  // a PrintStream's FileOutputStream
    };
    struct method {
        std::string owner, name, signature;
    };

    // One line per call, in call order. Some lines get argument details appended, such as a file
    // name with append or truncate, or an exit status.
    std::vector<std::string> calls;
    // Each failure set makes the matching call record its line, leave an exception pending and,
    // where it returns a handle, return null.
    std::set<std::string> missing_classes;
    std::set<std::string> missing_methods;        // "Class.name"
    std::set<std::string> unopenable_files;       // FileOutputStream throws
    std::set<std::string> throwing_static_calls;  // "Class.name" throws
    std::set<std::string> refused_properties;     // setProperty of these throws
    // One entry per main invocation, holding the text of each array element.
    std::vector<std::vector<std::string>> main_calls;
    std::vector<std::string> properties;  // "name=value" in order
    object* system_out = nullptr;
    object* system_err = nullptr;
    // A non-OK value is returned from AttachCurrentThread after the args are recorded; no env is
    // handed out and attached is not counted.
    jint attach_result = JNI_OK;
    JavaVMAttachArgs last_attach{};
    std::string last_attach_name;
    int attached = 0;
    int detached = 0;
    int described = 0;
    std::function<void()> on_destroy;  // while DestroyJavaVM waits
    // After each call is noted (an attach too), on the calling thread: a
    // test holds a thread inside the runtime there.
    std::function<void(const std::string& call)> on_call;

    // current() is set first so that callbacks made during the test find this instance.
    // attached_env_ gets its function table only on a successful attach.
    fake_jni() {
        current() = this;
        table_.FindClass = find_class;
        table_.GetStaticMethodID = get_static_method;
        table_.GetMethodID = get_method;
        table_.NewObjectV = new_object;
        table_.CallStaticVoidMethodV = call_static_void;
        table_.CallStaticObjectMethodV = call_static_object;
        table_.NewString = new_string;
        table_.NewObjectArray = new_object_array;
        table_.SetObjectArrayElement = set_element;
        table_.ExceptionCheck = exception_check;
        table_.ExceptionDescribe = exception_describe;
        table_.ExceptionClear = exception_clear;
        env_.functions = &table_;
        invoke_.AttachCurrentThread = attach;
        invoke_.DetachCurrentThread = detach;
        invoke_.DestroyJavaVM = destroy;
        vm_.functions = &invoke_;
        java_vm.vm = &vm_;
        java_vm.env = &env_;
        mark_java_vm_running();
    }
    // The steps run in the reverse order of the constructor, so the launcher no longer sees a
    // running VM or its pointers once current() is cleared.
    ~fake_jni() {
        reset_java_vm_lifetime();
        java_vm.vm = nullptr;
        java_vm.env = nullptr;
        current() = nullptr;
    }
    // env_ and vm_ point into this object's own tables, so a copy would share or dangle them.
    fake_jni(const fake_jni&) = delete;
    fake_jni& operator=(const fake_jni&) = delete;

    JNIEnv* env() { return &env_; }
    JNIEnv* attached_env() { return &attached_env_; }

    static std::string readable(const std::u16string& units) {
        std::string out;
        for (char16_t u : units) {
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else {
                out += "\\u" + std::to_string(static_cast<unsigned>(u));
            }
        }
        return out;
    }

private:
    JNINativeInterface_ table_{};
    JNIEnv_ env_{};
    JNIEnv_ attached_env_{};
    JNIInvokeInterface_ invoke_{};
    JavaVM_ vm_{};
    // Deques keep existing elements in place when more are appended, so handles given out earlier
    // stay valid for the whole test.
    std::deque<object> objects_;
    std::deque<method> methods_;
    // Set by any injected failure and cleared only by ExceptionClear; ExceptionDescribe leaves it
    // set.
    bool pending_ = false;

    static fake_jni*& current() {
        static fake_jni* instance = nullptr;
        return instance;
    }
    static fake_jni& self(JNIEnv* env) {
        fake_jni& f = *current();
        EXPECT_TRUE(env == &f.env_ || env == &f.attached_env_) << "unknown JNIEnv";
        return f;
    }
    // Every call but the three exception calls refuses a pending exception.
    static fake_jni& enter(JNIEnv* env, const std::string& line) {
        fake_jni& f = self(env);
        EXPECT_FALSE(f.pending_) << "JNI call with an exception pending: " << line;
        f.calls.push_back(line);
        if (f.on_call) f.on_call(line);
        return f;
    }
    object* make(std::string kind, std::string text = "") {
        objects_.push_back(object{std::move(kind), std::move(text), {}, {}, nullptr});
        return &objects_.back();
    }
    static object* as_object(void* p) { return static_cast<object*>(p); }

    static jclass JNICALL find_class(JNIEnv* env, const char* name) {
        fake_jni& f = enter(env, std::string("FindClass ") + name);
        if (f.missing_classes.count(name) != 0) {
            f.pending_ = true;
            return nullptr;
        }
        return reinterpret_cast<jclass>(f.make("class", name));
    }
    // The owner is the text of the class object, so cls must come from find_class. missing_methods
    // keys use that same name, for example "java/lang/System.exit".
    static jmethodID lookup(JNIEnv* env, const char* what, jclass cls, const char* name, const char* signature) {
        std::string owner = as_object(cls)->text;
        fake_jni& f = enter(env, std::string(what) + " " + owner + "." + name + " " + signature);
        if (f.missing_methods.count(owner + "." + name) != 0) {
            f.pending_ = true;
            return nullptr;
        }
        f.methods_.push_back(method{owner, name, signature});
        return reinterpret_cast<jmethodID>(&f.methods_.back());
    }
    static jmethodID JNICALL get_static_method(JNIEnv* env, jclass cls, const char* name, const char* signature) {
        return lookup(env, "GetStaticMethodID", cls, name, signature);
    }
    static jmethodID JNICALL get_method(JNIEnv* env, jclass cls, const char* name, const char* signature) {
        return lookup(env, "GetMethodID", cls, name, signature);
    }
    // Arguments are read in constructor order. A FileOutputStream takes a String and a boolean,
    // read as int because of varargs promotion. Any other class is treated as a PrintStream taking
    // one object, its stream.
    static jobject JNICALL new_object(JNIEnv* env, jclass, jmethodID id, va_list args) {
        auto* m = reinterpret_cast<method*>(id);
        fake_jni& f = enter(env, "NewObject " + m->owner);
        if (m->owner == "java/io/FileOutputStream") {
            object* name = as_object(va_arg(args, jobject));
            int append = va_arg(args, int);
            f.calls.back() += " " + name->text + (append ? " append" : " truncate");
            if (f.unopenable_files.count(name->text) != 0) {
                f.pending_ = true;
                return nullptr;
            }
            return reinterpret_cast<jobject>(f.make("FileOutputStream", name->text));
        }
        object* stream = f.make("PrintStream");
        stream->inner = as_object(va_arg(args, jobject));
        return reinterpret_cast<jobject>(stream);
    }
    // The argument read depends only on the method name. The throw is injected after the effect,
    // so a throwing main still appears in main_calls and a throwing setOut still replaces
    // system_out.
    static void JNICALL call_static_void(JNIEnv* env, jclass, jmethodID id, va_list args) {
        auto* m = reinterpret_cast<method*>(id);
        fake_jni& f = enter(env, "CallStaticVoidMethod " + m->owner + "." + m->name);
        if (m->name == "main") {
            std::vector<std::string> received;
            for (object* element : as_object(va_arg(args, jobject))->elements) received.push_back(element->text);
            f.main_calls.push_back(received);
        } else if (m->name == "setOut") {
            f.system_out = as_object(va_arg(args, jobject));
        } else if (m->name == "setErr") {
            f.system_err = as_object(va_arg(args, jobject));
        } else if (m->name == "exit") {
            f.calls.back() += " " + std::to_string(va_arg(args, jint));
        }
        if (f.throwing_static_calls.count(m->owner + "." + m->name) != 0) f.pending_ = true;
    }
    // Treated as setProperty(String, String) whatever the method. The pair is stored before any
    // refusal, so refused properties still appear in properties. It always returns null.
    static jobject JNICALL call_static_object(JNIEnv* env, jclass, jmethodID id, va_list args) {
        auto* m = reinterpret_cast<method*>(id);
        fake_jni& f = enter(env, "CallStaticObjectMethod " + m->owner + "." + m->name);
        object* name = as_object(va_arg(args, jobject));
        object* value = as_object(va_arg(args, jobject));
        f.properties.push_back(name->text + "=" + value->text);
        if (f.throwing_static_calls.count(m->owner + "." + m->name) != 0 || f.refused_properties.count(name->text) != 0)
            f.pending_ = true;
        return nullptr;
    }
    static jstring JNICALL new_string(JNIEnv* env, const jchar* units, jsize length) {
        fake_jni& f = enter(env, "NewString");
        object* s = f.make("String");
        s->units.assign(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
        s->text = readable(s->units);
        return reinterpret_cast<jstring>(s);
    }
    // Every element starts as initial, which may be null. kind is "String[]" whatever the element
    // class.
    static jobjectArray JNICALL new_object_array(JNIEnv* env, jsize length, jclass cls, jobject initial) {
        fake_jni& f = enter(env, "NewObjectArray " + std::to_string(length) + " " + as_object(cls)->text);
        object* array = f.make("String[]");
        array->elements.assign(static_cast<std::size_t>(length), as_object(initial));
        return reinterpret_cast<jobjectArray>(array);
    }
    static void JNICALL set_element(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
        enter(env, "SetObjectArrayElement " + std::to_string(index));
        // at() throws std::out_of_range for an index outside the array instead of writing past it.
        as_object(array)->elements.at(static_cast<std::size_t>(index)) = as_object(value);
    }
    // ExceptionCheck bypasses enter, so it is neither recorded nor refused while an exception is
    // pending.
    static jboolean JNICALL exception_check(JNIEnv* env) { return self(env).pending_ ? JNI_TRUE : JNI_FALSE; }
    static void JNICALL exception_describe(JNIEnv* env) {
        fake_jni& f = self(env);
        f.calls.push_back("ExceptionDescribe");
        ++f.described;
    }
    static void JNICALL exception_clear(JNIEnv* env) { self(env).pending_ = false; }
    // There is no JNIEnv yet, so this uses current() directly. on_call runs before attach_result
    // is consulted, so a hook sees failing attaches too. args must not be null, and a null thread
    // name is stored as "(null)".
    static jint JNICALL attach(JavaVM*, void** penv, void* args) {
        fake_jni& f = *current();
        f.calls.push_back("AttachCurrentThread");
        if (f.on_call) f.on_call("AttachCurrentThread");
        f.last_attach = *static_cast<JavaVMAttachArgs*>(args);
        f.last_attach_name = f.last_attach.name != nullptr ? f.last_attach.name : "(null)";
        if (f.attach_result != JNI_OK) return f.attach_result;
        f.attached_env_.functions = &f.table_;
        *penv = &f.attached_env_;
        ++f.attached;
        return JNI_OK;
    }
    static jint JNICALL detach(JavaVM*) {
        fake_jni& f = *current();
        f.calls.push_back("DetachCurrentThread");
        ++f.detached;
        return JNI_OK;
    }
    // on_destroy runs inside the call, so a test can act while the launcher is blocked in
    // DestroyJavaVM.
    static jint JNICALL destroy(JavaVM*) {
        fake_jni& f = *current();
        f.calls.push_back("DestroyJavaVM");
        if (f.on_destroy) f.on_destroy();
        return JNI_OK;
    }
};
