// Security descriptors of the objects that only this account may use: the
// extraction folder in the temporary directory and the output pipe. Win32
// only; every call is one that Windows 2000 has.
#pragma once

#include <windows.h>

namespace os::win32 {

// A descriptor whose DACL is protected (nothing inherited from above) and
// allows all access to the process token's user only, or for a folder to
// the token's user, SYSTEM and the Administrators group, with entries that
// pass down to what is made inside.
class private_descriptor {
public:
    enum kind { folder, pipe };
    explicit private_descriptor(kind of);
    ~private_descriptor();
    private_descriptor(const private_descriptor&) = delete;
    private_descriptor& operator=(const private_descriptor&) = delete;

    // False when it could not be built; the last error says why.
    bool valid() const { return valid_; }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    SECURITY_DESCRIPTOR* descriptor() { return &descriptor_; }
    // Whether `sid` is one of the accounts that the DACL names.
    bool names(PSID sid) const;
    // Whether `dacl` lets in nobody but those accounts (a null DACL lets
    // in everyone).
    bool admits_only_these(const ACL* dacl) const;

private:
    bool build(kind of);

    bool valid_ = false;
    alignas(TOKEN_USER) unsigned char user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    PSID sids_[3] = {};
    int count_ = 0;
    PSID system_ = nullptr;
    PSID administrators_ = nullptr;
    alignas(DWORD) unsigned char dacl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

}  // namespace os::win32
