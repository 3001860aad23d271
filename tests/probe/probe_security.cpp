// The security descriptors that the launcher gives, read back by handle:
//   `security PATH`   the owner and DACL of the file or folder PATH (opened
//                     without following a link);
//   `pipe_security`   the DACL of an output pipe made, under a name of this
//                     run's own, by the launcher's own pipe creation.
// Both print `token_user` (the process token's user), `owner` (files only),
// `protected` (1 when the DACL inherits nothing) and `aces`: each entry as
// TYPE;FLAGS;MASK;SID (type and flags in decimal, the mask in hex),
// joined by commas; `error` when a step fails.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "os/pipe.h"
#include "tests/probe/probe.h"

namespace {

std::string sid_text(PSID sid) {
    char* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidA(sid, &text)) return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

void print_token_user() {
    HANDLE token = nullptr;
    unsigned char buffer[256];
    DWORD needed = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed))
        probe_print("token_user", sid_text(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
    if (token != nullptr) CloseHandle(token);
}

int print_descriptor(HANDLE object, SE_OBJECT_TYPE type, bool with_owner) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_INFORMATION wanted = DACL_SECURITY_INFORMATION | (with_owner ? OWNER_SECURITY_INFORMATION : 0);
    DWORD error = GetSecurityInfo(object, type, wanted, with_owner ? &owner : nullptr, nullptr, &dacl, nullptr,
                                  &descriptor);
    if (error != ERROR_SUCCESS) {
        probe_print("error", "GetSecurityInfo " + std::to_string(error));
        return 1;
    }
    print_token_user();
    if (with_owner) probe_print("owner", sid_text(owner));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    probe_print("protected", (control & SE_DACL_PROTECTED) != 0 ? "1" : "0");
    std::string aces = dacl == nullptr ? "<null>" : "";
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) break;
        auto* header = static_cast<ACE_HEADER*>(ace);
        char head[64];
        std::snprintf(head, sizeof head, "%u;%u;%lx;", header->AceType, header->AceFlags,
                      static_cast<unsigned long>(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask));
        if (!aces.empty()) aces += ",";
        aces += head;
        bool has_sid = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE;
        aces += has_sid ? sid_text(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart) : "?";
    }
    probe_print("aces", aces);
    LocalFree(descriptor);
    return 0;
}

int probe_security(int argc, char** argv) {
    if (argc != 2) return 2;
    HANDLE object = CreateFileA(argv[1], READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (object == INVALID_HANDLE_VALUE) {
        probe_print("error", "CreateFileA " + std::to_string(GetLastError()));
        return 1;
    }
    int status = print_descriptor(object, SE_FILE_OBJECT, true);
    CloseHandle(object);
    return status;
}

int probe_pipe_security(int, char**) {
    char name[96];
    std::snprintf(name, sizeof name, "%stessaly-probe-%lu-%lu", os::pipe_name_prefix(),
                  static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(GetTickCount()));
    os::handle pipe = os::create_named_pipe(name);
    if (pipe == os::invalid_handle()) {
        probe_print("error", "create_named_pipe " + std::to_string(GetLastError()));
        return 1;
    }
    int status = print_descriptor(static_cast<HANDLE>(pipe), SE_KERNEL_OBJECT, false);
    os::close_pipe(pipe);
    return status;
}

probe_registration security_registration("security", probe_security);
probe_registration pipe_security_registration("pipe_security", probe_pipe_security);

}  // namespace
