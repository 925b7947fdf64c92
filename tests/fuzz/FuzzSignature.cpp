#include "CMinisign.h"
#include "CTrustedKeys.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <string>

// The input read as a signature file, as a public-key file and as a trusted comment; a
// signature that parses is also checked against a fixed key, which must never accept it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CMinisign::Init();
    if (!ready)
        std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMinisign::PublicKey key;
    if (CMinisign::ParsePublicKey(text, key) && size > CMinisign::MAX_KEY_FILE)
        std::abort();
    CMinisign::Signature signature;
    if (CMinisign::ParseSignature(text, signature))
    {
        if (size > CMinisign::MAX_SIGNATURE_FILE ||
            signature.trustedComment.size() > CMinisign::MAX_SIGNATURE_FILE)
            std::abort();
        CMinisign::PublicKey fixed = {};
        fixed.key.fill(0x5a);
        if (CMinisign::VerifiesData(fixed, signature, "data") &&
            CMinisign::VerifiesComment(fixed, signature))
            std::abort();
    }
    unsigned long long serial = 0;
    long long expires = 0;
    if (CTrustedKeys::ParseComment(text, serial, expires) && expires < 0)
        std::abort();
    return 0;
}
