#include "os/win32/security.h"

namespace os::win32 {

private_descriptor::private_descriptor(kind of) {
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    DWORD error = ERROR_SUCCESS;
    valid_ = build(of);
    if (!valid_) error = GetLastError();
    SetLastError(valid_ ? ERROR_SUCCESS : error);
}

private_descriptor::~private_descriptor() {
    if (system_ != nullptr) FreeSid(system_);
    if (administrators_ != nullptr) FreeSid(administrators_);
}

bool private_descriptor::build(kind of) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD needed = 0;
    BOOL got = GetTokenInformation(token, TokenUser, user_, sizeof user_, &needed);
    DWORD error = GetLastError();
    CloseHandle(token);
    if (!got) {
        SetLastError(error);
        return false;
    }
    sids_[count_++] = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
    if (of == folder) {
        // A service's files are made by SYSTEM, or owned by the
        // Administrators when an administrator's process makes them.
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_) ||
            !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                      &administrators_))
            return false;
        sids_[count_++] = system_;
        sids_[count_++] = administrators_;
    }
    ACL* dacl = reinterpret_cast<ACL*>(dacl_);
    if (!InitializeAcl(dacl, sizeof dacl_, ACL_REVISION)) return false;
    DWORD inherited_by = of == folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    for (int i = 0; i < count_; ++i)
        if (!AddAccessAllowedAceEx(dacl, ACL_REVISION, inherited_by, FILE_ALL_ACCESS, sids_[i])) return false;
    return InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

bool private_descriptor::names(PSID sid) const {
    for (int i = 0; i < count_; ++i)
        if (EqualSid(sid, sids_[i])) return true;
    return false;
}

bool private_descriptor::admits_only_these(const ACL* dacl) const {
    if (dacl == nullptr) return false;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(dacl) + sizeof(ACL);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(dacl) + dacl->AclSize;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        if (end - at < static_cast<long>(sizeof(ACE_HEADER))) return false;
        const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(at);
        if (header->AceSize < sizeof(ACE_HEADER) || header->AceSize > end - at) return false;
        // A denial lets nobody in. An allowing entry of any kind but the
        // plain one is not looked into: it counts against.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            if (header->AceSize < sizeof(ACCESS_ALLOWED_ACE)) return false;
            PSID sid = const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(at)->SidStart);
            if (!names(sid)) return false;
        } else if (header->AceType != ACCESS_DENIED_ACE_TYPE) {
            return false;
        }
        at += header->AceSize;
    }
    return true;
}

}  // namespace os::win32
