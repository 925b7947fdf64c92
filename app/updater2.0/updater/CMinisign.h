#pragma once

#include <array>
#include <cstddef>
#include <string>

// The public-key and signature files that Debian's minisign writes, parsed strictly with a
// limit on every length, and the two Ed25519 checks of a signature. Stateless; any thread.
class CMinisign
{
public:
    // Longest files accepted, comments included.
    static constexpr size_t MAX_KEY_FILE = 1024;
    static constexpr size_t MAX_SIGNATURE_FILE = 4096;

    typedef std::array<unsigned char, 8> KeyId;

    struct PublicKey
    {
        KeyId id;
        std::array<unsigned char, 32> key;
    };

    struct Signature
    {
        // "ED": the signature is over the data's BLAKE2b-512 hash; "Ed" (legacy): over the data.
        bool prehashed;
        KeyId keyId;
        std::array<unsigned char, 64> signature;
        std::string trustedComment;
        // Over the signature followed by the trusted comment.
        std::array<unsigned char, 64> globalSignature;
    };

    // Makes the cryptographic library ready; false when it cannot be used.
    static bool Init();

    // An "untrusted comment:" line, then the key: "Ed", its id and 32 bytes, in base64.
    static bool ParsePublicKey(const std::string& text, PublicKey& key);

    // An "untrusted comment:" line, the signature ("Ed" or "ED", the key id and 64 bytes) in
    // base64, a "trusted comment: " line and the global signature in base64.
    static bool ParseSignature(const std::string& text, Signature& signature);

    // True when signature's own signature is key's over data.
    static bool VerifiesData(const PublicKey& key, const Signature& signature,
                             const std::string& data);

    // True when the global signature is key's over the signature and its trusted comment.
    static bool VerifiesComment(const PublicKey& key, const Signature& signature);
};
