/*
 * Reads minisign-format public keys and signatures and verifies Ed25519 signatures with libsodium.
 * Each text is split into a fixed number of lines and its base64 lines are decoded to exact sizes.
 * The two-byte algorithm tag is checked before any bytes are copied out. VerifiesData checks the
 * signature over the data, or over a BLAKE2b hash of it when prehashed; VerifiesComment checks the
 * global signature over the signature bytes followed by the trusted comment. Init must succeed
 * before any verification.
 */
#include "CMinisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace
{
const char UNTRUSTED_PREFIX[] = "untrusted comment: ";
const char TRUSTED_PREFIX[] = "trusted comment: ";
const size_t ALGORITHM_SIZE = 2;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The lines of text without their "\n" (or "\r\n"); a final line end is optional, and text
// may hold nothing after the expected lines but that.
bool SplitLines(const std::string& text, size_t maximum, size_t count,
                std::vector<std::string>& lines)
{
    // Oversized text, or text with any NUL byte, fails before splitting.
    if (text.size() > maximum || text.find('\0') != std::string::npos)
        return false;
    size_t at = 0;
    while (at < text.size() && lines.size() < count)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    // With count 2, "a\nb\n" and "a\nb" pass, "a\nb\nc" fails for its leftover text, and "a\n"
    // fails for too few lines.
    return lines.size() == count && at >= text.size();
}

// Decodes base64 that must fill exactly size bytes, with nothing left over.
bool DecodeExactly(const std::string& text, unsigned char* out, size_t size)
{
    size_t length = 0;
    const char* end = nullptr;
    // The null ignore set means no characters are skipped, and end must reach the text's last
    // character, so trailing or short input fails.
    return !text.empty() &&
           sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == size && end == text.data() + text.size();
}
} // namespace

bool CMinisign::Init()
{
    return sodium_init() >= 0;
}

bool CMinisign::ParsePublicKey(const std::string& text, PublicKey& key)
{
    std::vector<std::string> lines;
    if (!SplitLines(text, MAX_KEY_FILE, 2, lines) || !StartsWith(lines[0], UNTRUSTED_PREFIX))
        return false;
    unsigned char raw[ALGORITHM_SIZE + sizeof key.id + sizeof key.key];
    // Only the tag "Ed" is accepted. The decoded bytes are the 2 tag bytes, then the key id, then
    // the key.
    if (!DecodeExactly(lines[1], raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd')
        return false;
    std::memcpy(key.id.data(), raw + ALGORITHM_SIZE, key.id.size());
    std::memcpy(key.key.data(), raw + ALGORITHM_SIZE + key.id.size(), key.key.size());
    return true;
}

bool CMinisign::ParseSignature(const std::string& text, Signature& signature)
{
    std::vector<std::string> lines;
    if (!SplitLines(text, MAX_SIGNATURE_FILE, 4, lines) ||
        !StartsWith(lines[0], UNTRUSTED_PREFIX) || !StartsWith(lines[2], TRUSTED_PREFIX))
        return false;
    unsigned char raw[ALGORITHM_SIZE + sizeof signature.keyId + sizeof signature.signature];
    // "Ed" signs the data itself and "ED" signs a hash of it; the global signature line must also
    // decode to its exact size.
    if (!DecodeExactly(lines[1], raw, sizeof raw) || raw[0] != 'E' ||
        (raw[1] != 'd' && raw[1] != 'D') ||
        !DecodeExactly(lines[3], signature.globalSignature.data(),
                       signature.globalSignature.size()))
        return false;
    signature.prehashed = raw[1] == 'D';
    std::memcpy(signature.keyId.data(), raw + ALGORITHM_SIZE, signature.keyId.size());
    std::memcpy(signature.signature.data(), raw + ALGORITHM_SIZE + signature.keyId.size(),
                signature.signature.size());
    // The trusted comment is kept without its prefix, since the global signature covers only the
    // text after it.
    signature.trustedComment = lines[2].substr(std::strlen(TRUSTED_PREFIX));
    return true;
}

bool CMinisign::VerifiesData(const PublicKey& key, const Signature& signature,
                             const std::string& data)
{
    const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
    size_t length = data.size();
    unsigned char hash[crypto_generichash_BYTES_MAX];
    if (signature.prehashed)
    {
        // crypto_generichash is BLAKE2b, and its full 64-byte output is the message checked.
        crypto_generichash(hash, sizeof hash, message, length, nullptr, 0);
        message = hash;
        length = sizeof hash;
    }
    return crypto_sign_verify_detached(signature.signature.data(), message, length,
                                       key.key.data()) == 0;
}

bool CMinisign::VerifiesComment(const PublicKey& key, const Signature& signature)
{
    // The global signature covers the data signature's bytes followed by the comment, which ties
    // the comment to that signature.
    std::string message(signature.signature.begin(), signature.signature.end());
    message += signature.trustedComment;
    return crypto_sign_verify_detached(signature.globalSignature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.key.data()) == 0;
}
