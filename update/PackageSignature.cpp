/*
 * Decides whether a downloaded package may be accepted, by a signed text statement that gives its
 * kind, name, size, SHA-256 and sequence number. VerifyPackage is the way in: it has
 * ParseStatement split the text strictly, SignatureVerifies check the signature over the bytes
 * before the signature line, then compares the fields with what the caller expects, and last has
 * FileMatches hash the file itself. The first test that fails ends the check and leaves its reason
 * in why. Both hashes go through Sha256, which serves for one digest and reports a missing
 * provider as a failed Add or Finish.
 */
#include "PackageSignature.h"

#include "BuildSettings.h"
#include "Handles.h"
#include "OzError.h"
#include "Text.h"
#include "UpdateRules.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Digest = std::array<uint8_t, 32>;
using Signature = std::array<uint8_t, 64>;

AlgorithmHandle OpenAlgorithm(const wchar_t* name)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, name, nullptr, 0)))
        return AlgorithmHandle();
    return AlgorithmHandle(algorithm);
}

// SHA-256 through CNG, fed in pieces. Members are released in reverse order:
// the hash before the memory it lives in, both before the provider.
class Sha256 {
public:
    Sha256()
        : m_algorithm(OpenAlgorithm(BCRYPT_SHA256_ALGORITHM))
    {
        // The hash object's memory is given explicitly: Vista does not allocate it itself.
        DWORD objectSize = 0;
        ULONG written = 0;
        if (!m_algorithm
            || !BCRYPT_SUCCESS(BCryptGetProperty(m_algorithm.Get(), BCRYPT_OBJECT_LENGTH,
                reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &written, 0)))
            return;
        // CNG keeps the hash's state in this buffer until the hash is destroyed, so it must not be
        // resized or moved once the hash is created.
        m_object.resize(objectSize);
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (BCRYPT_SUCCESS(BCryptCreateHash(m_algorithm.Get(), &hash, m_object.data(), objectSize, nullptr, 0, 0)))
            m_hash.Reset(hash);
    }

    bool Add(const void* data, size_t size)
    {
        // The cast only satisfies CNG's parameter type; hashing does not write to the data. When
        // the constructor could not set up the hash, the empty handle makes this return false.
        return m_hash
            && BCRYPT_SUCCESS(BCryptHashData(
                m_hash.Get(), static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0));
    }

    std::optional<Digest> Finish()
    {
        Digest digest;
        if (!m_hash
            || !BCRYPT_SUCCESS(BCryptFinishHash(m_hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0)))
            return std::nullopt;
        return digest;
    }

private:
    AlgorithmHandle m_algorithm;
    std::vector<uint8_t> m_object;
    HashHandle m_hash;
};

// The statement's lines as the publishing tool writes them:
//   Ozvik package statement 1
//   kind: engine | program
//   name: <plain file name>
//   size: <decimal>
//   sha256: <64 lowercase hex digits>
//   sequence: <decimal, 1 or more>
//   signature: <128 lowercase hex digits, r then s>
// each ending in one line feed, in this order, each once, printable ASCII only.
constexpr char kFirstLine[] = "Ozvik package statement 1";
// The order matters twice: it is the order of the lines in a statement, and each index is the case
// number in SetField. Change both together.
constexpr const char* kFieldNames[] = {"kind", "name", "size", "sha256", "sequence", "signature"};
constexpr size_t kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

struct Statement {
    // Kept as the raw text, first line and line feeds included, because the signature covers exact
    // bytes and not the parsed values.
    std::string signedPart; // every byte before the signature line
    std::string kind;
    std::string name;
    uint64_t size = 0;
    Digest sha256{};
    uint64_t sequence = 0;
    Signature signature{};
};

// Reads exactly N bytes from 2 * N lowercase hex digits; another length or an uppercase digit is
// refused. "4f" becomes 4 << 4 | 15 = 79. On failure the array may be partly filled, which does no
// harm as ParseStatement then returns no statement.
template <size_t N> bool ParseHex(std::string_view text, std::array<uint8_t, N>& bytes)
{
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() != 2 * N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool SetField(Statement& statement, size_t field, std::string_view value)
{
    switch (field) {
    case 0:
        statement.kind = value;
        return value == "engine" || value == "program";
    case 1:
        statement.name = value;
        return IsPlainFileName(statement.name);
    case 2: {
        const std::optional<uint64_t> size = ParseDecimal(value);
        statement.size = size.value_or(0);
        return size.has_value();
    }
    case 3:
        return ParseHex(value, statement.sha256);
    case 4: {
        const std::optional<uint64_t> sequence = ParseDecimal(value);
        statement.sequence = sequence.value_or(0);
        // One test refuses both text that is no number and the number 0.
        return sequence.value_or(0) > 0;
    }
    default:
        return ParseHex(value, statement.signature);
    }
}

std::optional<Statement> ParseStatement(const std::string& text, std::string& why)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fall under the first
        // comparison; where it is unsigned, the second catches them. A carriage return is refused
        // as well.
        if ((c < 0x20 || c > 0x7E) && c != '\n') {
            why = "statement: a character other than printable ASCII or line feed";
            return std::nullopt;
        }
    }
    if (text.empty() || text.back() != '\n') {
        why = "statement: does not end with a line feed";
        return std::nullopt;
    }
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // The lines are views into text, not copies, since the start of the signed part's end is
        // worked out from their addresses below. The find always succeeds because the text is
        // known to end in a line feed.
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    if (lines[0] != kFirstLine) {
        why = "statement: the first line is not \"" + std::string(kFirstLine) + "\"";
        return std::nullopt;
    }
    if (lines.size() != 1 + kFieldCount) {
        why = "statement: " + std::to_string(lines.size()) + " lines, not " + std::to_string(1 + kFieldCount);
        return std::nullopt;
    }
    Statement statement;
    for (size_t field = 0; field < kFieldCount; ++field) {
        const std::string_view line = lines[1 + field];
        const std::string prefix = std::string(kFieldNames[field]) + ": ";
        if (line.substr(0, prefix.size()) != prefix) {
            why = "statement: line " + std::to_string(field + 2) + " is not the " + kFieldNames[field] + " field";
            return std::nullopt;
        }
        if (!SetField(statement, field, line.substr(prefix.size()))) {
            why = "statement: the " + std::string(kFieldNames[field]) + " field is not well formed";
            return std::nullopt;
        }
    }
    // The last line is the signature, so its offset in the text is the number of signed bytes. The
    // line feed just before it is among them.
    statement.signedPart = text.substr(0, static_cast<size_t>(lines.back().data() - text.data()));
    return statement;
}

bool SignatureVerifies(const Statement& statement, const PublicKeyPoint& point, std::string& why)
{
    Sha256 hash;
    std::optional<Digest> digest;
    if (hash.Add(statement.signedPart.data(), statement.signedPart.size()))
        digest = hash.Finish();
    const AlgorithmHandle ecdsa = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!digest || !ecdsa) {
        why = "the system offers no SHA-256 or ECDSA P-256";
        return false;
    }
    // CNG takes a public key as a header followed by X and Y. The 32 in the header is the length
    // of one coordinate, not of the whole point.
    std::vector<uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + point.size());
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, point.data(), point.size());
    BCRYPT_KEY_HANDLE imported = nullptr;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(
            ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported, blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        why = "the publisher's key is not a P-256 point";
        return false;
    }
    const CngKeyHandle key(imported);
    // CNG asks for a pointer to non-const bytes, so a copy is passed. It takes r and s simply
    // joined, just as the statement holds them, with no DER wrapping.
    Signature signature = statement.signature;
    if (!BCRYPT_SUCCESS(BCryptVerifySignature(key.Get(), nullptr, digest->data(), static_cast<ULONG>(digest->size()),
            signature.data(), static_cast<ULONG>(signature.size()), 0))) {
        why = "the signature does not verify with the publisher's key";
        return false;
    }
    return true;
}

// The file's size and SHA-256 against the statement's, read in blocks from its start.
bool FileMatches(HANDLE file, const Statement& statement, std::string& why)
{
    LARGE_INTEGER size;
    // The handle belongs to the caller and may stand anywhere in the file, so it is moved to the
    // start; hashing from a later position would give another digest.
    if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        why = "the package file cannot be read: " + SystemErrorText(GetLastError());
        return false;
    }
    // A wrong size is found here without reading the file.
    if (static_cast<uint64_t>(size.QuadPart) != statement.size) {
        why = "the package file's size differs from the statement's";
        return false;
    }
    Sha256 hash;
    std::vector<uint8_t> block(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, nullptr)) {
            why = "the package file cannot be read: " + SystemErrorText(GetLastError());
            return false;
        }
        if (read == 0)
            break;
        total += read;
        if (!hash.Add(block.data(), read)) {
            why = "the system offers no SHA-256";
            return false;
        }
    }
    const std::optional<Digest> digest = hash.Finish();
    // The bytes actually read are counted too, as the size asked for at the start may no longer
    // hold if the file changed meanwhile.
    if (total != statement.size) {
        why = "the package file's size differs from the statement's";
        return false;
    }
    if (!digest || *digest != statement.sha256) {
        why = "the package file's SHA-256 differs from the statement's";
        return false;
    }
    return true;
}

} // namespace

const PublicKeyPoint& PublisherKey()
{
    // The copy is made once, on the first call, and lives until the program ends, so callers may
    // keep the reference.
    static const PublicKeyPoint key = [] {
        PublicKeyPoint point;
        std::memcpy(point.data(), kUpdatePublicKey, point.size());
        return point;
    }();
    return key;
}

PackageCheck VerifyPackage(const std::string& statement, HANDLE packageFile, const PackageKind& expectedKind,
    const std::string& expectedName, uint64_t lastSequence, const PublicKeyPoint& key)
{
    PackageCheck check;
    if (statement.size() > kMaxStatementSize) {
        check.why = "statement: longer than " + std::to_string(kMaxStatementSize) + " bytes";
        return check;
    }
    const std::optional<Statement> parsed = ParseStatement(statement, check.why);
    // The signature comes before the comparisons below, so they work only on fields the holder of
    // the key has signed. Hashing the file, the costliest step, is left for last.
    if (!parsed || !SignatureVerifies(*parsed, key, check.why))
        return check;
    if (parsed->kind != expectedKind.name) {
        check.why = "the statement's kind is " + parsed->kind + ", not " + expectedKind.name;
        return check;
    }
    if (parsed->name != expectedName) {
        check.why = "the statement names " + parsed->name + ", not " + expectedName;
        return check;
    }
    // An equal number is refused too: after 5 was accepted, 5 and 4 fail and 6 passes. So an older
    // package, though properly signed, cannot take the place of a newer one.
    if (parsed->sequence <= lastSequence) {
        check.why = "sequence " + std::to_string(parsed->sequence) + " is not above the last accepted "
            + std::to_string(lastSequence);
        return check;
    }
    if (!FileMatches(packageFile, *parsed, check.why))
        return check;
    check.ok = true;
    check.sequence = parsed->sequence;
    return check;
}
